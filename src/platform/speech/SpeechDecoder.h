#pragma once

#include "platform/speech/RecognizerBackend.h"

#include <QtCore/QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

namespace vorlex {

// On-device recognition with pocketsphinx. One decoder thread owns one decoder: it loads the
// model as soon as the SpeechDecoder is made (which takes seconds) and then decodes one
// utterance after another with it. Nothing waits for the load: audio that comes meanwhile
// queues up and is decoded once the model is in. The thread resamples each utterance to the
// decoder's 16 kHz and posts a partial text when the hypothesis changes, checked every 250 ms
// of audio. The decoder's cepstral mean, which it adapts to the voice and the room as it
// listens, carries over from one utterance to the next of the same input, as a recogniser that
// keeps running does; a new input device or rate starts again from the model's. Output is
// lowercase English words without punctuation.
class SpeechDecoder : public RecognizerBackend, public std::enable_shared_from_this<SpeechDecoder> {
public:
    static constexpr double decodeRate = 16000;
    // The error codes of utterances: the model did not load; the audio could not be decoded.
    static constexpr int modelNotLoaded = 1101;
    static constexpr int decodeFailed = 1102;
    // Audio queued for the thread beyond this many samples is dropped: a decoder that fell
    // this far behind (minutes at any input rate) is not coming back in time.
    static constexpr size_t backlogLimit = 48000 * 120;

    // modelFolder holds "en-us" (the acoustic model), "en-us.lm.bin" and "cmudict-en-us.dict".
    static std::shared_ptr<SpeechDecoder> create(const QString& modelFolder);
    // One decoder per model folder for the whole process, made on first use.
    static std::shared_ptr<SpeechDecoder> shared(const QString& modelFolder);
    ~SpeechDecoder() override;

    const QString& modelFolder() const { return m_folder; }
    // False once the main thread has learnt that the model did not load.
    bool isAvailable() const override { return !m_failureSeen; }
    // Blocks until the load has ended; whether the model is in. For tools and benchmarks.
    bool waitUntilLoaded();

    void setInput(const QString& device) override;
    std::chrono::milliseconds backlog() const override;
    quint64 begin(double inputRate, Handler handler) override;
    void append(quint64 utterance, std::span<const float> samples) override;
    void endAudio(quint64 utterance) override;
    void cancel(quint64 utterance) override;

private:
    struct Begin {
        quint64 id;
        double rate;
        QString device;
        Handler handler;
    };
    struct Audio {
        quint64 id;
        std::vector<float> samples;
        double seconds;
    };
    struct End {
        quint64 id;
    };
    struct Cancel {
        quint64 id;
    };
    using Command = std::variant<Begin, Audio, End, Cancel>;
    struct Decoding;

    explicit SpeechDecoder(QString modelFolder);
    void startThread();
    void push(Command command);
    void run();
    void load();
    // After a block of audio lasting seconds took the thread took to decode.
    void measure(std::chrono::steady_clock::duration took, double seconds);

    QString m_folder;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Command> m_queue;
    size_t m_queuedSamples = 0;
    double m_queuedSeconds = 0;
    // The rate of the utterance begun last, which appended audio is at.
    double m_appendRate = 0;
    QString m_device;
    // Seconds the thread took per second of audio, smoothed; real time until measured.
    double m_decodeSpeed = 1;
    bool m_stopping = false;
    // Set by the thread under m_lock.
    bool m_loadEnded = false;
    bool m_loaded = false;
    quint64 m_nextId = 0;
    bool m_failureSeen = false;
    std::unique_ptr<Decoding> m_decoding;
    std::thread m_thread;
};

} // namespace vorlex
