#pragma once

#include "foundation/Clock.h"

#include <functional>
#include <memory>

namespace vorlex {

// A time-out that every sign of life restarts, cheap enough to restart for each message of a
// stream: a restart only moves the deadline, and the one timer armed on the Clock, when it comes
// due before the deadline, arms again for what is left. Main thread, or the thread that made it.
class RestartableTimeout {
public:
    RestartableTimeout(Clock::Duration limit, std::function<void()> onTimeout);
    ~RestartableTimeout();
    RestartableTimeout(const RestartableTimeout&) = delete;
    RestartableTimeout& operator=(const RestartableTimeout&) = delete;

    // The time-out now comes limit from now.
    void restart();
    // Nothing fires until the next restart.
    void cancel();

private:
    void arm(Clock::Duration delay);
    void due();

    Clock::Duration m_limit;
    std::function<void()> m_onTimeout;
    Clock::Duration m_deadline { 0 };
    std::unique_ptr<ClockTimer> m_timer;
};

} // namespace vorlex
