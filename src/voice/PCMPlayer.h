#pragma once

#include "platform/audio/AudioOutput.h"

#include <QtCore/QByteArray>
#include <QtCore/QObject>

#include <functional>
#include <optional>

namespace vorlex {

// Plays a stream of 16-bit signed little-endian mono PCM chunks as they arrive (voice-chat
// replies, streamed cloud voices) and runs its completion exactly once: when the stream has
// played out after finish, when it is stopped, or when the sound server ends it. Main thread.
class PCMPlayer : public QObject {
    Q_OBJECT

public:
    explicit PCMPlayer(QObject* parent = nullptr);
    ~PCMPlayer() override;

    // Stops a stream still playing (running its completion), then opens a new one. Throws
    // AppError: "error.speech.engineStart" with "PCM" for a rate no stream can have, the
    // server's text when the stream cannot connect; the new completion then never runs.
    void start(double sampleRate, std::function<void()> completion);
    // One chunk; ignored unless playing. An odd last byte is dropped.
    void enqueue(const QByteArray& chunk);
    // No more chunks will come: completes once what was enqueued has played, at once when
    // nothing was.
    void finish();
    // Cuts playback off and completes; nothing when not playing.
    void stop();
    bool isPlaying() const { return m_isPlaying; }

private:
    void drained(quint64 run);
    void ended(quint64 run);
    void endStream();
    void takeCompletion();

    AudioOutput m_engine;
    std::optional<double> m_format;
    // Chunks handed to the stream and not yet known to have played.
    int m_pending = 0;
    bool m_streamFinished = false;
    std::function<void()> m_completion;
    bool m_isPlaying = false;
    // Counts starts, so a late notification of an earlier stream finds itself stale.
    quint64 m_run = 0;
};

} // namespace vorlex
