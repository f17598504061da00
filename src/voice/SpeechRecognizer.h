#pragma once

#include "foundation/Clock.h"
#include "foundation/OneShot.h"
#include "platform/audio/AudioInput.h"
#include "platform/speech/RecognizerBackend.h"
#include "voice/TranscriptionEngine.h"

#include <QtCore/QObject>

#include <memory>
#include <mutex>
#include <optional>

namespace vorlex {

// What the capture thread reaches of the current recognition: the utterance that captured
// audio goes to, behind one lock.
class RequestBox {
public:
    struct Request {
        std::shared_ptr<RecognizerBackend> backend;
        quint64 utterance = 0;
    };

    void set(std::optional<Request> request);
    void append(std::span<const float> samples);
    // Tells the request that its audio has ended.
    void endAudio();

private:
    std::mutex m_lock;
    std::optional<Request> m_request;
};

// The dictation engine that is always there: captures the default input and recognises it on
// the device with pocketsphinx (SpeechDecoder). A recognition that fails before any text is
// restarted once. Main thread; the capture thread only feeds the request box and posts levels.
class SpeechRecognizer : public QObject, public TranscriptionEngine {
    Q_OBJECT

public:
    // Recognises with the installed model, found at every start and loaded on first need.
    explicit SpeechRecognizer(QObject* parent = nullptr);
    // Recognises with backend, whatever model is installed.
    explicit SpeechRecognizer(std::shared_ptr<RecognizerBackend> backend, QObject* parent = nullptr);
    ~SpeechRecognizer() override;

    QString engineName() const override { return QStringLiteral("SFSpeechRecognizer"); }
    QString latestTranscript() const override { return m_latestTranscript; }
    bool isLive() const override { return true; }
    std::optional<QString> lastErrorMessage() const override { return m_lastErrorMessage; }
    bool isCatchingUp() const override;
    void setOnPartial(std::function<void(const QString&)> callback) override { m_onPartial = std::move(callback); }
    void setOnLevel(std::function<void(float)> callback) override { m_onLevel = std::move(callback); }
    void setConcealsTranscript(bool conceal) override { m_concealsTranscript = conceal; }

    // Throws AppError: "error.speech.noRecognitionPermission" without an installed model,
    // "error.speech.localeUnavailable" for a language no model speaks, "error.speech.unavailable"
    // once the model failed to load, "error.speech.noMicInput" or "error.speech.engineStart".
    void start(const QString& localeIdentifier) override;
    QCoro::Task<QString> stop() override;
    void cancel() override;

    bool isRunning() const { return m_isRunning; }
    // How long a stop waits for the final text: 2 s, and as long again as the decoder needs for
    // the audio still queued at the speed it has had, up to 15 s.
    static std::chrono::milliseconds finalTimeout(std::chrono::milliseconds backlog);

    // The message a recognition error code ends a run with; nothing for the codes that end it
    // quietly.
    static std::optional<QString> errorMessage(int code);
    // Whether an installed model speaks the locale: exactly, else in the same language.
    static bool localeHasModel(const QString& localeIdentifier);

private:
    void startAudio();
    void startTask(bool onDevice);
    void handleResult(const RecognizerBackend::Event& event, qint64 generation, quint64 task);
    void deliverFinal(const QString& text, qint64 generation);
    void cleanup();
    void cancelTask();
    void levelArrived(qint64 generation, float level);
    void audioEnded(qint64 generation);

    // Set when the caller gave a backend; else the installed model's shared decoder.
    std::shared_ptr<RecognizerBackend> m_given;
    AudioInput m_engine;
    double m_inputRate = 0;
    QString m_inputDevice;
    std::shared_ptr<RequestBox> m_requestBox = std::make_shared<RequestBox>();
    // The utterance of the running recognition task; 0 for none.
    quint64 m_task = 0;
    // Tells a task's late events from the current one's; a cancelled task leaves 0 here.
    quint64 m_currentTask = 0;
    quint64 m_taskCounter = 0;
    std::shared_ptr<RecognizerBackend> m_recognizer;
    QString m_latestTranscript;
    std::optional<OneShot<QString>> m_continuation;
    std::unique_ptr<ClockTimer> m_timeoutTask;
    bool m_hasFinalResult = false;
    bool m_didFallBackToServer = false;
    bool m_isRunning = false;
    qint64 m_generation = 0;
    bool m_usedOnDevice = false;
    std::optional<QString> m_lastErrorMessage;
    std::function<void(const QString&)> m_onPartial;
    std::function<void(float)> m_onLevel;
    bool m_concealsTranscript = false;
};

} // namespace vorlex
