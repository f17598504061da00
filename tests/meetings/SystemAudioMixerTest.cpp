#include "meetings/SystemAudioMixer.h"

#include <gtest/gtest.h>

#include <vector>

namespace vorlex {
namespace {

using std::chrono::milliseconds;

// 10 ms of stereo frames of one value, so the output tells whose audio landed where.
std::vector<float> block(float value) { return std::vector<float>(480 * 2, value); }

struct Mixed {
    std::vector<float> out;
    SystemAudioMixer mixer{[this](std::span<const float> frames) { out.insert(out.end(), frames.begin(), frames.end()); }};

    // The left sample at a time since the first frame.
    float at(milliseconds time) const { return out.at(size_t(time.count() * 48) * 2); }
    milliseconds length() const { return milliseconds(out.size() / 2 / 48); }
};

TEST(SystemAudioMixerTest, InterleavedStreamsAddUpOnOneTimeline)
{
    Mixed m;
    // Stream 1 from the start, stream 2 joining at 100 ms; which of the two comes first varies.
    for (int i = 1; i <= 50; ++i) {
        if (i > 10 && i % 2 == 0)
            m.mixer.deliver(2, block(0.5f), milliseconds(10 * i));
        m.mixer.deliver(1, block(0.25f), milliseconds(10 * i));
        if (i > 10 && i % 2 == 1)
            m.mixer.deliver(2, block(0.5f), milliseconds(10 * i));
        // Both flowing: nothing goes out past what the later of the two has written.
        EXPECT_EQ(m.mixer.framesOut(), 480 * i);
    }
    m.mixer.finish();
    // Stream 1 had already handed on its block of 100-110 ms when stream 2 came: that one
    // begins right after it, never in what is out.
    EXPECT_EQ(m.length(), milliseconds(510));
    EXPECT_FLOAT_EQ(m.at(milliseconds(105)), 0.25f);
    EXPECT_FLOAT_EQ(m.at(milliseconds(115)), 0.75f);
    EXPECT_FLOAT_EQ(m.at(milliseconds(505)), 0.5f);
}

TEST(SystemAudioMixerTest, ALaggingStreamSkipsAheadInsteadOfHoldingTheOthers)
{
    Mixed m;
    m.mixer.deliver(1, block(0.25f), milliseconds(10));
    m.mixer.deliver(2, block(0.5f), milliseconds(10));
    // Stream 2 goes quiet (its player paused) while stream 1 plays on for 2 s.
    for (int i = 2; i <= 200; ++i)
        m.mixer.deliver(1, block(0.25f), milliseconds(10 * i));
    // Half a second behind, it holds nothing back.
    EXPECT_EQ(m.mixer.framesOut(), 2000 * 48);
    // Back at 2.01 s: its audio lands at the present, not after its last block.
    m.mixer.deliver(2, block(0.5f), milliseconds(2010));
    m.mixer.deliver(1, block(0.25f), milliseconds(2010));
    m.mixer.finish();
    EXPECT_FLOAT_EQ(m.at(milliseconds(15)), 0.75f);
    EXPECT_FLOAT_EQ(m.at(milliseconds(25)), 0.25f);
    EXPECT_FLOAT_EQ(m.at(milliseconds(1995)), 0.25f);
    EXPECT_FLOAT_EQ(m.at(milliseconds(2005)), 0.75f);
    EXPECT_EQ(m.length(), milliseconds(2010));
}

TEST(SystemAudioMixerTest, AGapBecomesSilenceByTheClock)
{
    Mixed m;
    m.mixer.tick(milliseconds(500));
    EXPECT_FALSE(m.mixer.firstSampleAt());
    EXPECT_TRUE(m.out.empty()) << "no file time before the first sample";

    for (int i = 1; i <= 10; ++i)
        m.mixer.deliver(1, block(0.25f), milliseconds(1000 + 10 * i));
    EXPECT_EQ(m.mixer.firstSampleAt(), milliseconds(1010));
    // Nothing plays for 3 s; the ticks hand on silence up to half a second ago.
    for (int t = 1100; t <= 4100; t += 1000)
        m.mixer.tick(milliseconds(t));
    EXPECT_EQ(m.length(), milliseconds(4100 - 1000 - 500));
    m.mixer.deliver(1, block(0.25f), milliseconds(4110));
    m.mixer.finish();
    EXPECT_FLOAT_EQ(m.at(milliseconds(50)), 0.25f);
    EXPECT_FLOAT_EQ(m.at(milliseconds(2000)), 0.0f);
    // The first sample's block began at 1000 ms: 4110 ms is 3110 ms into the file.
    EXPECT_EQ(m.length(), milliseconds(3110));
    EXPECT_FLOAT_EQ(m.at(milliseconds(3105)), 0.25f);
}

TEST(SystemAudioMixerTest, LoudStreamsAreClippedAndAnEndedStreamHoldsNothingBack)
{
    Mixed m;
    m.mixer.deliver(1, block(0.75f), milliseconds(10));
    m.mixer.deliver(2, block(0.75f), milliseconds(10));
    m.mixer.deliver(1, block(0.75f), milliseconds(20));
    EXPECT_EQ(m.mixer.framesOut(), 2 * 480);
    m.mixer.deliver(2, block(0.75f), milliseconds(20));
    EXPECT_EQ(m.mixer.framesOut(), 2 * 480) << "stream 1 has not written its third block yet";
    m.mixer.remove(1);
    m.mixer.deliver(2, block(0.75f), milliseconds(30));
    EXPECT_EQ(m.mixer.framesOut(), 4 * 480);
    EXPECT_FLOAT_EQ(m.at(milliseconds(15)), 1.0f);
    EXPECT_FLOAT_EQ(m.at(milliseconds(35)), 0.75f);
}

} // namespace
} // namespace vorlex
