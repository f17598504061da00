#pragma once

#include "foundation/Clock.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace vorlex {

// Puts the meeting application's streams (one per sink-input it plays) on one 48 kHz stereo
// timeline. Each stream writes at its own cursor; what every flowing stream has reached is
// handed on. A stream that falls half a second behind the timeline (corked, or paused by its
// player) stops holding the others back and later resumes at the timeline's present, and while
// no stream flows the timeline goes on in silence by the monotonic clock: from its first sample
// on, a position in the output is a time on the wall clock. Not thread-safe: it lives on the
// system track's serial queue.
class SystemAudioMixer {
public:
    static constexpr int sampleRate = 48000;
    static constexpr int channels = 2;
    static constexpr Clock::Duration lagLimit{500};

    using Output = std::function<void(std::span<const float> interleaved)>;

    explicit SystemAudioMixer(Output output);

    // frames (interleaved stereo) of one stream, whose last frame was heard at monotonic time now.
    void deliver(uint32_t stream, std::span<const float> frames, Clock::Duration now);
    // The stream ended; it holds nothing back any more.
    void remove(uint32_t stream);
    // Hands on silence when no stream flows.
    void tick(Clock::Duration now);
    // Hands on everything any stream has written.
    void finish();

    // When the first sample arrived, on the monotonic clock; nothing before.
    std::optional<Clock::Duration> firstSampleAt() const { return m_origin; }
    // Frames handed on so far.
    int64_t framesOut() const { return m_flushed; }

private:
    struct Stream {
        int64_t cursor = 0;
    };

    int64_t position(Clock::Duration now) const;
    void reach(int64_t end);
    void flush(int64_t end);
    void flushFlowing(Clock::Duration now);

    Output m_output;
    std::map<uint32_t, Stream> m_streams;
    std::optional<Clock::Duration> m_origin;
    int64_t m_originFrames = 0;
    int64_t m_flushed = 0;
    // Frames from m_flushed on, interleaved, as far as any stream has written.
    std::vector<float> m_pending;
};

} // namespace vorlex
