#include "meetings/SystemAudioMixer.h"

#include <algorithm>

namespace vorlex {

namespace {

constexpr int64_t framesPerMillisecond = SystemAudioMixer::sampleRate / 1000;
constexpr int64_t lagFrames = SystemAudioMixer::lagLimit.count() * framesPerMillisecond;

} // namespace

SystemAudioMixer::SystemAudioMixer(Output output) : m_output(std::move(output)) {}

int64_t SystemAudioMixer::position(Clock::Duration now) const
{
    return m_originFrames + (now - *m_origin).count() * framesPerMillisecond;
}

void SystemAudioMixer::reach(int64_t end)
{
    const auto needed = size_t(std::max<int64_t>(0, end - m_flushed) * channels);
    if (m_pending.size() < needed)
        m_pending.resize(needed, 0.0f);
}

void SystemAudioMixer::deliver(uint32_t id, std::span<const float> frames, Clock::Duration now)
{
    const auto count = int64_t(frames.size() / channels);
    if (count == 0)
        return;
    if (!m_origin) {
        m_origin = now;
        m_originFrames = count;
    }
    const int64_t start = std::max<int64_t>(0, position(now) - count);
    auto [entry, isNew] = m_streams.try_emplace(id);
    Stream& stream = entry->second;
    if (isNew || stream.cursor < start - lagFrames)
        stream.cursor = std::max(stream.cursor, start);
    // A stream that lagged while the others went on writes after what is already out.
    stream.cursor = std::max(stream.cursor, m_flushed);
    reach(stream.cursor + count);
    float* into = m_pending.data() + (stream.cursor - m_flushed) * channels;
    for (size_t i = 0; i < size_t(count) * channels; ++i)
        into[i] += frames[i];
    stream.cursor += count;
    flushFlowing(now);
}

void SystemAudioMixer::remove(uint32_t id)
{
    m_streams.erase(id);
}

void SystemAudioMixer::tick(Clock::Duration now)
{
    if (m_origin)
        flushFlowing(now);
}

void SystemAudioMixer::flushFlowing(Clock::Duration now)
{
    const int64_t present = position(now);
    std::optional<int64_t> end;
    for (const auto& [id, stream] : m_streams)
        if (stream.cursor >= present - lagFrames)
            end = std::min(end.value_or(stream.cursor), stream.cursor);
    // With none flowing, silence up to half a second ago: a stream that comes back within that
    // still lands where it belongs.
    flush(end.value_or(present - lagFrames));
}

void SystemAudioMixer::finish()
{
    int64_t end = m_flushed + int64_t(m_pending.size() / channels);
    for (const auto& [id, stream] : m_streams)
        end = std::max(end, stream.cursor);
    flush(end);
}

void SystemAudioMixer::flush(int64_t end)
{
    if (end <= m_flushed)
        return;
    reach(end);
    const auto samples = size_t(end - m_flushed) * channels;
    for (size_t i = 0; i < samples; ++i)
        m_pending[i] = std::clamp(m_pending[i], -1.0f, 1.0f);
    m_output(std::span<const float>(m_pending.data(), samples));
    m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(samples));
    m_flushed = end;
}

} // namespace vorlex
