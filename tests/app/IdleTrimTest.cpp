// The heap trim after the island's frames, on the manual clock: one timer however many frames
// come, one trim per idle period, counted from the last frame.
#include "app/IdleTrim.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using vorlex::IdleTrim;
using vorlex::test::ManualClock;

namespace {

// Counts the timers armed on it.
class CountingClock : public ManualClock {
public:
    std::unique_ptr<vorlex::ClockTimer> schedule(Duration delay, std::function<void()> fn) override
    {
        ++armed;
        return ManualClock::schedule(delay, std::move(fn));
    }
    int armed = 0;
};

} // namespace

TEST(IdleTrim, OneTimerWhileAnimatingAndOneTrimAnIdlePeriodAfterTheLastFrame)
{
    CountingClock clock;
    int trims = 0;
    IdleTrim trim([&trims] { ++trims; });

    // Five seconds of frames at 60 a second: never two seconds without one.
    for (int frame = 0; frame < 300; ++frame) {
        trim.frameDrawn();
        EXPECT_EQ(clock.pendingTimers(), 1);
        clock.advance(16ms);
    }
    EXPECT_EQ(trims, 0);
    // A timer armed again only when it came due before the deadline: one each idle interval,
    // not one a frame.
    EXPECT_LE(clock.armed, 3);

    // The last frame came 16 ms ago: the trim is due two seconds after it, not earlier.
    clock.advance(IdleTrim::kIdle - 16ms - 1ms);
    EXPECT_EQ(trims, 0);
    clock.advance(1ms);
    EXPECT_EQ(trims, 1);
    EXPECT_EQ(clock.pendingTimers(), 0);
    clock.advance(1min);
    EXPECT_EQ(trims, 1);

    // A later frame opens the next idle period.
    trim.frameDrawn();
    clock.advance(IdleTrim::kIdle);
    EXPECT_EQ(trims, 2);
}

TEST(IdleTrim, AWaitingTrimMovesToAReplacedClock)
{
    ManualClock first;
    int trims = 0;
    IdleTrim trim([&trims] { ++trims; });
    trim.frameDrawn();
    first.advance(1s);
    {
        ManualClock second;
        EXPECT_EQ(second.pendingTimers(), 1);
        second.advance(IdleTrim::kIdle);
        EXPECT_EQ(trims, 1);
    }
    // The first clock's timer went with the replacement: nothing fires twice.
    first.advance(1min);
    EXPECT_EQ(trims, 1);
}
