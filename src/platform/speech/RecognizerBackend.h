#pragma once

#include <QtCore/QString>

#include <chrono>
#include <functional>
#include <span>

namespace vorlex {

// What the classic dictation engine recognises with: utterances of float mono audio, fed as it
// is captured, that report partial texts, a final text at the end of their audio, or an error
// code. Events of one utterance come in order, on a thread of the backend's own.
class RecognizerBackend {
public:
    struct Event {
        enum class Kind { partial, final, error };
        Kind kind = Kind::partial;
        QString text;
        int code = 0;
    };
    using Handler = std::function<void(const Event&)>;

    virtual ~RecognizerBackend() = default;

    // False once the backend knows it cannot recognise anything. Main thread.
    virtual bool isAvailable() const = 0;
    // Names the input the next utterances come from. A backend that adapts to the voice and
    // the room keeps what it learnt from one utterance to the next of the same input, and
    // starts afresh when the input or its rate changes. Main thread.
    virtual void setInput(const QString& device) { (void)device; }
    // About how long decoding the audio still queued takes, from the speed decoding has had.
    // Any thread.
    virtual std::chrono::milliseconds backlog() const { return {}; }
    // Begins an utterance of audio at inputRate; gives its id, never 0.
    virtual quint64 begin(double inputRate, Handler handler) = 0;
    // From any thread (the capture thread); audio of an utterance that has ended is dropped.
    virtual void append(quint64 utterance, std::span<const float> samples) = 0;
    // No more audio: the utterance ends with its final text.
    virtual void endAudio(quint64 utterance) = 0;
    // Abandons the utterance; it reports nothing more that its caller must act on.
    virtual void cancel(quint64 utterance) = 0;
};

} // namespace vorlex
