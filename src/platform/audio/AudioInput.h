#pragma once

#include "platform/audio/AudioFormat.h"

#include <pulse/stream.h>

#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace vorlex {

// A record stream from the default source in float32 at the source's own rate, mono unless the
// caller asks for more channels (the server mixes the source's channels down or up). What the
// server delivers is handed on in blocks of exactly blockFrames interleaved frames; a rest
// waits for the next delivery.
class AudioInput {
public:
    static constexpr int blockFrames = 2048;

    // Both run on the sound server's loop thread, under its lock, and must not wait for
    // another thread that might be taking that lock.
    using BlockHandler = std::function<void(std::span<const float>)>;
    using EndHandler = std::function<void()>;
    using MovedHandler = std::function<void()>;

    AudioInput() = default;
    ~AudioInput();
    AudioInput(const AudioInput&) = delete;
    AudioInput& operator=(const AudioInput&) = delete;

    // The format of the default source. Nothing when the server has no default source, when
    // that source is a monitor of an output, or when its sample spec is unusable. Throws
    // SoundServerError (serverMissing) when no sound server answers.
    static std::optional<AudioFormat> inputFormat();

    // Records from the default source at format's rate until stop. onEnd runs once when the
    // server ends or kills the stream. Throws SoundServerError with the server's text when the
    // stream cannot connect (serverMissing when no server answers); does nothing when already
    // recording. channels: the frames' channel count. onMoved runs when the server moved the
    // stream to another source (it converts to the stream's format by itself).
    void start(const AudioFormat& format, BlockHandler onBlock, EndHandler onEnd, int channels = 1,
               MovedHandler onMoved = {});
    // Hands on what the server has delivered so far, the rest of an unfinished block as a
    // shorter last block, and stops; the end of a recording is heard to its last frame. The
    // block handler runs on the calling thread here.
    void finish();
    // After it returns no handler runs any more. The rest of an unfinished block is dropped.
    void stop();

private:
    void take(const char* bytes, size_t count);
    void release();
    static void stateChanged(pa_stream* stream, void* data);
    static void readable(pa_stream* stream, size_t length, void* data);

    pa_stream* m_stream = nullptr;
    BlockHandler m_onBlock;
    EndHandler m_onEnd;
    MovedHandler m_onMoved;
    int m_channels = 1;
    std::vector<float> m_block = std::vector<float>(blockFrames);
    size_t m_filledBytes = 0;
};

} // namespace vorlex
