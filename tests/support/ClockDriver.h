#pragma once

#include "foundation/DBusCall.h"
#include "platform/x11/X11Connection.h"
#include "support/ManualClock.h"
#include "support/RunTask.h"

#include <QtCore/QEventLoop>

#include <functional>
#include <vector>

namespace vorlex::test {

// Before the clock moves past a wait of this length, the loop runs until ready() holds: the
// fixture's report of the input sent so far has come.
struct ClockGate {
    Clock::Duration wait;
    std::function<bool()> ready;
    std::chrono::milliseconds deadline = std::chrono::seconds(10);
};

// Runs task on a manual clock: whenever it waits on the clock and no D-Bus call is waiting for
// its answer, one X round trip makes sure the server has taken every event sent so far, the
// gate of that wait (if any) is passed, and the clock steps to the next timer. The deadline is
// real time and only a safety net.
template <typename T>
T driveOnClock(ManualClock& clock, QCoro::Task<T> task, std::vector<ClockGate> gates = {},
               std::chrono::milliseconds deadline = std::chrono::seconds(30))
{
    auto outcome = std::make_shared<detail::Outcome<T>>();
    detail::drive(std::move(task), outcome);
    QEventLoop loop;
    const auto start = std::chrono::steady_clock::now();
    while (!outcome->done) {
        if (std::chrono::steady_clock::now() - start > deadline)
            throw DeadlineExceeded();
        const auto next = clock.nextTimer();
        if (!next || dbusCallsInFlight() > 0) {
            loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
            continue;
        }
        if (X11Connection* x = X11Connection::shared())
            x->sync();
        loop.processEvents(QEventLoop::AllEvents);
        for (auto it = gates.begin(); it != gates.end(); ++it)
            if (clock.pendingTimers(it->wait) > 0) {
                processEventsUntil(it->ready, it->deadline);
                gates.erase(it);
                break;
            }
        if (outcome->done || dbusCallsInFlight() > 0 || clock.nextTimer() != next)
            continue;
        clock.advanceToNextTimer();
    }
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome->value);
}

} // namespace vorlex::test
