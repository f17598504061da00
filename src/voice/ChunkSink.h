#pragma once

#include "platform/audio/Resampler.h"

#include <QtCore/QByteArray>

#include <functional>
#include <memory>
#include <mutex>
#include <span>

namespace vorlex {

// What the capture thread of a MicrophoneTap touches: the converter to the caller's format
// and the chunk callback, behind one lock. The callback runs with that lock held, on the
// capture thread, so it must not call back into the sink (other locks, such as a recorder's,
// are fine).
class ChunkSink {
public:
    // Receives 16-bit signed little-endian mono PCM at the converter's output rate.
    using Chunk = std::function<void(const QByteArray&)>;

    void setConverter(std::unique_ptr<Resampler> converter);
    void clearConverter();
    void setChunk(Chunk chunk);

    // Converts one block of input and hands the result to the chunk callback. Does nothing
    // without a converter or a callback; a block the converter fails on is dropped.
    void process(std::span<const float> input);
    // At the end of the input: hands on what the converter still holds as a last chunk.
    void drain();

private:
    // Under the lock: the chunk callback with what convert wrote into room for capacity frames.
    template<typename Convert>
    void deliver(size_t capacity, Convert convert);

    std::mutex m_lock;
    std::unique_ptr<Resampler> m_converter;
    Chunk m_chunk;
};

} // namespace vorlex
