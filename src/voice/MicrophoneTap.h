#pragma once

#include "platform/audio/AudioInput.h"
#include "voice/ChunkSink.h"

#include <QtCore/QObject>

#include <functional>
#include <memory>

namespace vorlex {

// Captures the default input of the sound server and delivers it as chunks of 16-bit signed
// little-endian mono PCM at the rate the caller asks for, about one chunk per 2048 input
// frames, plus an input level for meters. Used on the main thread; chunks arrive on the
// capture thread, levels on the main thread.
class MicrophoneTap : public QObject {
    Q_OBJECT

public:
    explicit MicrophoneTap(QObject* parent = nullptr);
    ~MicrophoneTap() override;

    // Starts capturing; nothing when already running. Throws AppError: "error.speech.noMicInput"
    // when there is no usable input, "error.speech.engineStart" when the stream cannot start.
    void start(double sampleRate);
    // Hands on the last of the audio as a final chunk, stops capturing and reports a level of
    // 0; nothing when not running. The chunk callback is cleared from the sink: users set it
    // again after the next start.
    void stop();
    bool isRunning() const { return m_isRunning; }

    // Receives every converted chunk, on the capture thread, with the sink's lock held. Kept by
    // the sink alone, which the capture thread reads.
    void setOnChunk(ChunkSink::Chunk callback);
    // Receives the level of every input block, on the main thread.
    void setOnLevel(std::function<void(float)> callback);

private:
    void levelArrived(quint64 run, float level);

    AudioInput m_engine;
    std::shared_ptr<ChunkSink> m_sink = std::make_shared<ChunkSink>();
    bool m_isRunning = false;
    std::function<void(float)> m_onLevel;
    // Counts starts, so a level posted by an earlier run finds itself stale.
    quint64 m_run = 0;
};

} // namespace vorlex
