#include "meetings/SpeechRangeFinder.h"

#include "foundation/AppError.h"
#include "platform/audio/AudioFileWriter.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace vorlex {
namespace {

// Generated audio: quiet noise below the threshold, with loud stretches given in seconds.
struct Loud {
    double from;
    double to;
};

struct RangeCase {
    const char* name;
    int rate;
    double seconds;
    std::vector<Loud> loud;
    std::vector<SpeechRange> expected;
    bool cancelling = false;
};

std::vector<SpeechRange> findRanges(const RangeCase& c)
{
    const size_t frames = size_t(c.seconds * c.rate + 0.5);
    std::vector<float> left(frames, 0.001f);
    std::vector<float> right(frames, -0.001f);
    for (const Loud& l : c.loud) {
        for (size_t f = size_t(l.from * c.rate + 0.5); f < size_t(l.to * c.rate + 0.5) && f < frames; ++f) {
            left[f] = 0.4f;
            right[f] = c.cancelling ? -0.4f : 0.4f;
        }
    }
    SpeechRangeFinder finder(c.rate, 2);
    // Blocks of a length that is no multiple of the window, as a decoder's may be.
    const size_t block = size_t(c.rate) / 3 + 1;
    for (size_t at = 0; at < frames; at += block) {
        const size_t n = std::min(block, frames - at);
        const std::span<const float> channels[] = {{left.data() + at, n}, {right.data() + at, n}};
        finder.add(channels);
    }
    return finder.finish();
}

TEST(SpeechRangeFinderTest, FindsPaddedJoinedAndCutRanges)
{
    const std::vector<RangeCase> cases = {
        {"silence", 1000, 5, {}, {}},
        {"length 0", 1000, 0, {}, {}},
        {"first window alone", 1000, 5, {{0, 0.05}}, {{0, 0.55}}},
        {"one window in the middle", 1000, 10, {{5.0, 5.05}}, {{4.5, 5.55}}},
        {"a last, shorter window", 1000, 10.02, {{10.0, 10.02}}, {{9.5, 10.55}}},
        {"bursts 2.9 s apart join", 1000, 8, {{1.0, 1.5}, {4.4, 4.9}}, {{0.5, 5.4}}},
        {"bursts 3.1 s apart stay two", 1000, 8, {{1.0, 1.5}, {4.6, 5.1}}, {{0.5, 2.0}, {4.1, 5.6}}},
        {"1,500 s of sound", 40, 1500, {{0, 1500}}, {{0, 600}, {600, 1200}, {1200, 1500.5}}},
        {"exactly 600 s stays whole", 40, 700, {{0.5, 599.5}}, {{0, 600}}},
        {"channels that cancel", 1000, 5, {{2.0, 2.05}}, {{1.5, 2.55}}, true},
        // A window of no frames: nothing, rather than a scan that never moves on.
        {"a rate below 20 Hz", 10, 30, {{1, 20}}, {}},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<SpeechRange> ranges = findRanges(c);
        ASSERT_EQ(ranges.size(), c.expected.size());
        for (size_t i = 0; i < ranges.size(); ++i) {
            EXPECT_DOUBLE_EQ(ranges[i].start, c.expected[i].start) << i;
            EXPECT_DOUBLE_EQ(ranges[i].end, c.expected[i].end) << i;
        }
    }
}

// Through a real AAC file: the encoder's priming and its smearing stay within one window.
TEST(SpeechRangeFinderTest, FindsTheRangesOfARecordedFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("system.m4a"));
    {
        AudioFileWriter writer({path, 48000, 2, 96000});
        std::vector<float> audio(size_t(48000) * 2 * 8, 0.0f);
        // A click of 20 ms at 3.0 s.
        for (size_t f = 3 * 48000; f < 3 * 48000 + 960; ++f)
            audio[2 * f] = audio[2 * f + 1] = (f % 2 ? 0.5f : -0.5f);
        writer.write(audio);
        writer.finish();
    }
    const std::vector<SpeechRange> ranges = speechRanges(path);
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_NEAR(ranges[0].start, 2.5, 0.05 + 1e-9);
    EXPECT_NEAR(ranges[0].end, 3.55, 0.05 + 1e-9);

    EXPECT_THROW(speechRanges(dir.filePath(QStringLiteral("missing.m4a"))), AppError);
}

} // namespace
} // namespace vorlex
