#include "meetings/SpeechRangeFinder.h"

#include "platform/audio/AudioFileReader.h"

#include <algorithm>
#include <cmath>

namespace vorlex {

SpeechRangeFinder::SpeechRangeFinder(double sampleRate, int channels)
    : windowFrames(sampleRate > 0 ? int64_t(sampleRate / windowsPerSecond) : 0)
    , channelCount(channels)
{
}

void SpeechRangeFinder::add(std::span<const std::span<const float>> channels)
{
    if (!usable() || channels.empty())
        return;
    const size_t frames = channels.front().size();
    for (size_t f = 0; f < frames;) {
        const size_t end = std::min(frames, f + size_t(windowFrames - pendingFrames));
        // One audible frame makes the window audible: the rest of it need not be looked at.
        for (size_t i = f; i < end && !pendingAudible; ++i) {
            // Absolute values add up, so channels in opposite phase still count as sound.
            float level = 0;
            for (const auto& channel : channels)
                level += std::fabs(channel[i]);
            pendingAudible = level > activeLevel;
        }
        pendingFrames += int64_t(end - f);
        f = end;
        if (pendingFrames == windowFrames)
            closeWindow();
    }
}

void SpeechRangeFinder::closeWindow()
{
    flags.push_back(pendingAudible);
    pendingFrames = 0;
    pendingAudible = false;
}

std::vector<SpeechRange> SpeechRangeFinder::finish()
{
    if (!usable())
        return {};
    if (pendingFrames > 0)
        closeWindow();

    std::vector<SpeechRange> joined;
    const size_t count = flags.size();
    for (size_t j = 0; j < count;) {
        if (!flags[j]) {
            ++j;
            continue;
        }
        size_t i = j;
        while (i < count && flags[i])
            ++i;
        const double start = std::max(0.0, double(j) / windowsPerSecond - padding);
        const double end = double(i) / windowsPerSecond + padding;
        if (!joined.empty() && start - joined.back().end < joinGap)
            joined.back().end = end;
        else
            joined.push_back({start, end});
        j = i;
    }
    flags.clear();

    std::vector<SpeechRange> ranges;
    for (const SpeechRange& range : joined) {
        double v = range.start;
        while (range.end - v > longestRange) {
            ranges.push_back({v, v + longestRange});
            v += longestRange;
        }
        ranges.push_back({v, range.end});
    }
    return ranges;
}

std::vector<SpeechRange> speechRanges(const QString& path)
{
    AudioFileReader reader(path);
    SpeechRangeFinder finder(reader.sampleRate(), reader.channels());
    if (!finder.usable())
        return {};
    for (auto block = reader.read(reader.sampleRate()); !block.empty(); block = reader.read(reader.sampleRate()))
        finder.add(block);
    return finder.finish();
}

} // namespace vorlex
