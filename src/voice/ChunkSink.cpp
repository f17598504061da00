/*
 * Converts float blocks to 16-bit chunks and hands them to a callback. process() and drain()
 * differ in where the samples come from and how much room they need; both pass through deliver()
 * with the lock held, so the converter and callback cannot be swapped midway.
 */
#include "voice/ChunkSink.h"

#include <bit>

namespace vorlex {

static_assert(std::endian::native == std::endian::little, "chunks are little-endian PCM");

void ChunkSink::setConverter(std::unique_ptr<Resampler> converter)
{
    std::lock_guard lock(m_lock);
    m_converter = std::move(converter);
}

void ChunkSink::clearConverter()
{
    std::lock_guard lock(m_lock);
    m_converter.reset();
}

void ChunkSink::setChunk(Chunk chunk)
{
    std::lock_guard lock(m_lock);
    m_chunk = std::move(chunk);
}

template<typename Convert>
void ChunkSink::deliver(size_t capacity, Convert convert)
{
    // Left uninitialised because the converter writes the frames and truncate() cuts off what it
    // did not fill. A failed or empty conversion sends no chunk.
    QByteArray bytes(qsizetype(capacity * sizeof(int16_t)), Qt::Uninitialized);
    const auto frames = convert(std::span<int16_t>(reinterpret_cast<int16_t*>(bytes.data()), capacity));
    if (!frames || *frames == 0)
        return;
    bytes.truncate(qsizetype(*frames * sizeof(int16_t)));
    m_chunk(bytes);
}

void ChunkSink::process(std::span<const float> input)
{
    std::lock_guard lock(m_lock);
    if (!m_converter || !m_chunk)
        return;
    // The rate ratio plus headroom, so one call never runs short of room.
    const size_t capacity =
        size_t(uint32_t(m_converter->outputRate() / m_converter->inputRate() * double(input.size()))) + 1024;
    // For 480 samples from 48000 Hz to 24000 Hz the capacity is 240 + 1024 = 1264 frames.
    deliver(capacity, [&](std::span<int16_t> out) { return m_converter->process(input, out); });
}

void ChunkSink::drain()
{
    std::lock_guard lock(m_lock);
    if (!m_converter || !m_chunk)
        return;
    // The filter holds about its delay, far less than this.
    constexpr size_t kCapacity = 8192;
    deliver(kCapacity, [&](std::span<int16_t> out) { return m_converter->drain(out); });
}

} // namespace vorlex
