#pragma once

#include "foundation/CancelToken.h"

#include <QCoro/QCoroTask>
#include <QtCore/QDateTime>

#include <chrono>
#include <functional>
#include <memory>

namespace vorlex {

// A timer armed through a Clock; destroying it disarms it. Destroy it on the thread that armed it.
class ClockTimer {
public:
    virtual ~ClockTimer() = default;
};

// Every timer and wait of the program goes through a Clock, so tests run them on a manual
// clock instead of wall time.
class Clock {
public:
    using Duration = std::chrono::milliseconds;

    virtual ~Clock() = default;

    // Wall-clock time, UTC.
    virtual QDateTime now() const = 0;
    // Monotonic time since an arbitrary start; use it for intervals.
    virtual Duration monotonic() const = 0;
    // Calls fn once on the calling thread after delay (that thread needs an event loop),
    // unless the returned timer is destroyed first.
    [[nodiscard]] virtual std::unique_ptr<ClockTimer> schedule(Duration delay, std::function<void()> fn) = 0;
    // Calls fn once on the calling thread when the wall clock reaches at. Unlike schedule, it
    // keeps to the wall clock: time asleep counts, and a clock set forward past at fires it at
    // once. This base form waits the time left on the monotonic clock.
    [[nodiscard]] virtual std::unique_ptr<ClockTimer> scheduleAt(const QDateTime& at, std::function<void()> fn);

    // Waits for delay; throws CancelledError as soon as the token is cancelled.
    QCoro::Task<void> sleep(Duration delay, CancelToken token = {});

    // The program's clock: the real one unless a test installed another. Arm timers through it
    // on their own thread; read the time from any thread with sharedNow()/sharedMonotonic().
    static Clock& shared();
    // The shared clock's time, safe on any thread while a test replaces the clock: the read
    // finishes before a replaced clock can go.
    static QDateTime sharedNow();
    static Duration sharedMonotonic();
    // Installs a clock for the whole process (tests); nullptr restores the real clock. Runs
    // the replacement hooks on the calling thread, while the old clock still lives.
    static void setShared(Clock* clock);
    // fn runs each time the shared clock is replaced, before the old one goes: an owner of
    // long-lived timers moves them to the new clock, since a timer must not outlive the clock
    // that armed it. The hook lasts as long as the returned handle.
    [[nodiscard]] static std::shared_ptr<void> onReplaced(std::function<void()> fn);
};

} // namespace vorlex
