#pragma once

#include "foundation/Clock.h"

#include <QtCore/QPointer>
#include <QtCore/QTimeZone>

#include <mutex>
#include <optional>
#include <vector>

namespace vorlex::test {

// A clock whose time moves only when the test advances it. Timers fire in deadline order, on
// the thread that armed them; after each one the posted events of the calling thread run, so
// a coroutine woken by a timer can arm the next one within the same advance.
// A timer armed with scheduleAt fires once now() reaches its time, whether advance or setNow
// brought it there. Installed as the shared clock while it lives.
class ManualClock : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 1, 31), QTime(9, 15), Qt::UTC));
    ~ManualClock() override;

    QDateTime now() const override;
    Duration monotonic() const override;
    std::unique_ptr<ClockTimer> schedule(Duration delay, std::function<void()> fn) override;
    std::unique_ptr<ClockTimer> scheduleAt(const QDateTime& at, std::function<void()> fn) override;

    void advance(Duration by);
    // Advances to the earliest armed timer's deadline and fires what is due then; returns the
    // step, nothing when no timer is armed.
    std::optional<Duration> advanceToNextTimer();
    // The time left to the earliest armed timer.
    std::optional<Duration> nextTimer() const;
    void setNow(const QDateTime& now);
    // Timers armed and not yet fired or disarmed.
    int pendingTimers() const;
    // Of those, the ones due exactly remaining from now: tells one waiter's timer from others'.
    int pendingTimers(Duration remaining) const;
    // How long until the earliest armed timer is due; nothing when none is armed.
    std::optional<Duration> nextDeadline() const;

private:
    struct Entry;
    class Timer;
    std::unique_ptr<ClockTimer> add(std::shared_ptr<Entry> entry);
    // The elapsed time at which the entry is due; the lock is held.
    Duration deadlineOf(const Entry& entry) const;
    mutable std::mutex m_mutex;
    QDateTime m_start;
    Duration m_elapsed{0};
    quint64 m_nextSequence = 0;
    std::vector<std::shared_ptr<Entry>> m_entries;
};

} // namespace vorlex::test
