#pragma once

#include <QtCore/QString>

#include <cstdint>
#include <span>
#include <vector>

namespace vorlex {

// A stretch of a file in which something is audible, in seconds from the file's start.
struct SpeechRange {
    double start = 0;
    double end = 0;

    bool operator==(const SpeechRange&) const = default;
};

// Finds the audible stretches of a file fed to it block by block (float planar channels), so
// that only those are decoded and the silences of a long meeting cost nothing. It holds the
// activity flags of 50 ms windows and at most one unfinished window, never the audio itself.
class SpeechRangeFinder {
public:
    // Windows of 50 ms; times are divided by this rather than multiplied by 0.05, which is
    // inexact, so that a range of exactly 600 s stays whole.
    static constexpr double windowsPerSecond = 20;
    static constexpr float activeLevel = 0.003f;
    static constexpr double padding = 0.5;
    static constexpr double joinGap = 2.0;
    static constexpr double longestRange = 600.0;

    SpeechRangeFinder(double sampleRate, int channels);

    // False for a rate below 20 Hz (a window of no frames) or no channels: such a file has no
    // ranges, and feeding it does nothing.
    bool usable() const { return windowFrames > 0 && channelCount > 0; }

    // One block: a span of frames per channel, all of the same length.
    void add(std::span<const std::span<const float>> channels);

    // The ranges: ascending, padded, joined when close, cut into pieces of at most 600 s.
    std::vector<SpeechRange> finish();

private:
    void closeWindow();

    int64_t windowFrames = 0;
    int channelCount = 0;
    int64_t pendingFrames = 0;
    bool pendingAudible = false;
    std::vector<bool> flags;
};

// The speech ranges of an audio file, read in blocks of one second. Throws AppError when the
// file cannot be opened or read.
std::vector<SpeechRange> speechRanges(const QString& path);

} // namespace vorlex
