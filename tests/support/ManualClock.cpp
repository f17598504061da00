#include "support/ManualClock.h"

#include "foundation/Executor.h"
#include "foundation/Log.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include <algorithm>
#include <atomic>

namespace vorlex::test {

struct ManualClock::Entry {
    Duration deadline;
    // Set for a wall-clock timer: due when now() reaches it.
    std::optional<QDateTime> at;
    quint64 sequence;
    std::function<void()> fn;
    QPointer<QObject> context;
    // Atomic, so a timer may go after its clock: a cancelled sleep's frame can be resumed once
    // the test that made it has ended.
    std::atomic<bool> alive = true;
};

class ManualClock::Timer final : public ClockTimer {
public:
    explicit Timer(std::shared_ptr<Entry> entry) : m_entry(std::move(entry)) {}
    ~Timer() override { m_entry->alive = false; }

private:
    std::shared_ptr<Entry> m_entry;
};

ManualClock::ManualClock(QDateTime start) : m_start(std::move(start)) { Clock::setShared(this); }

ManualClock::~ManualClock()
{
    Clock::setShared(nullptr);
    // The log queue reads the shared clock for each line; let any line that already took
    // this clock finish before it goes.
    flushLog();
}

QDateTime ManualClock::now() const
{
    std::lock_guard lock(m_mutex);
    return m_start.addMSecs(m_elapsed.count());
}

Clock::Duration ManualClock::monotonic() const
{
    std::lock_guard lock(m_mutex);
    return m_elapsed;
}

std::unique_ptr<ClockTimer> ManualClock::schedule(Duration delay, std::function<void()> fn)
{
    auto entry = std::make_shared<Entry>();
    entry->fn = std::move(fn);
    {
        std::lock_guard lock(m_mutex);
        entry->deadline = m_elapsed + std::max(delay, Duration(0));
    }
    return add(std::move(entry));
}

std::unique_ptr<ClockTimer> ManualClock::scheduleAt(const QDateTime& at, std::function<void()> fn)
{
    auto entry = std::make_shared<Entry>();
    entry->fn = std::move(fn);
    entry->at = at;
    return add(std::move(entry));
}

std::unique_ptr<ClockTimer> ManualClock::add(std::shared_ptr<Entry> entry)
{
    entry->context = currentThreadContext();
    std::lock_guard lock(m_mutex);
    entry->sequence = m_nextSequence++;
    m_entries.push_back(entry);
    return std::make_unique<Timer>(entry);
}

ManualClock::Duration ManualClock::deadlineOf(const Entry& entry) const
{
    return entry.at ? Duration(m_start.msecsTo(*entry.at)) : entry.deadline;
}

void ManualClock::advance(Duration by)
{
    Duration target;
    {
        std::lock_guard lock(m_mutex);
        target = m_elapsed + by;
    }
    QCoreApplication::sendPostedEvents();
    for (;;) {
        std::shared_ptr<Entry> due;
        {
            std::lock_guard lock(m_mutex);
            std::erase_if(m_entries, [](const auto& e) { return !e->alive; });
            auto it = std::min_element(m_entries.begin(), m_entries.end(), [this](const auto& a, const auto& b) {
                return std::make_pair(deadlineOf(*a), a->sequence) < std::make_pair(deadlineOf(*b), b->sequence);
            });
            if (it == m_entries.end() || deadlineOf(**it) > target)
                break;
            due = *it;
            m_entries.erase(it);
            m_elapsed = std::max(m_elapsed, deadlineOf(*due));
        }
        if (due->context && due->context->thread() == QThread::currentThread())
            due->fn();
        else
            postTo(due->context, due->fn);
        QCoreApplication::sendPostedEvents();
    }
    {
        std::lock_guard lock(m_mutex);
        m_elapsed = target;
    }
    QCoreApplication::sendPostedEvents();
}

std::optional<ManualClock::Duration> ManualClock::nextTimer() const
{
    std::lock_guard lock(m_mutex);
    std::optional<Duration> next;
    for (const auto& e : m_entries)
        if (e->alive && (!next || deadlineOf(*e) - m_elapsed < *next))
            next = std::max(deadlineOf(*e) - m_elapsed, Duration(0));
    return next;
}

std::optional<ManualClock::Duration> ManualClock::advanceToNextTimer()
{
    const std::optional<Duration> step = nextTimer();
    if (step)
        advance(*step);
    return step;
}

void ManualClock::setNow(const QDateTime& now)
{
    bool wallDue = false;
    {
        std::lock_guard lock(m_mutex);
        m_start = now.addMSecs(-m_elapsed.count());
        wallDue = std::any_of(m_entries.begin(), m_entries.end(),
                              [&](const auto& e) { return e->alive && e->at && *e->at <= now; });
    }
    // A step of the wall clock fires the wall-clock timers it passed, as the kernel does.
    if (wallDue)
        advance(Duration(0));
}

int ManualClock::pendingTimers() const
{
    std::lock_guard lock(m_mutex);
    return int(std::count_if(m_entries.begin(), m_entries.end(), [](const auto& e) { return e->alive.load(); }));
}

int ManualClock::pendingTimers(Duration remaining) const
{
    std::lock_guard lock(m_mutex);
    return int(std::count_if(m_entries.begin(), m_entries.end(),
                             [&](const auto& e) { return e->alive && deadlineOf(*e) - m_elapsed == remaining; }));
}

} // namespace vorlex::test

namespace vorlex::test {

std::optional<Clock::Duration> ManualClock::nextDeadline() const
{
    std::lock_guard lock(m_mutex);
    std::optional<Duration> next;
    for (const auto& e : m_entries)
        if (e->alive && (!next || deadlineOf(*e) - m_elapsed < *next))
            next = deadlineOf(*e) - m_elapsed;
    return next;
}

} // namespace vorlex::test
