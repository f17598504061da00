#include "support/ManualClock.h"

#include "foundation/Executor.h"
#include "foundation/Log.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include <algorithm>

namespace vorlex::test {

struct ManualClock::Entry {
    Duration deadline;
    quint64 sequence;
    std::function<void()> fn;
    QPointer<QObject> context;
    bool alive = true;
};

class ManualClock::Timer final : public ClockTimer {
public:
    Timer(ManualClock* clock, std::shared_ptr<Entry> entry) : m_clock(clock), m_entry(std::move(entry)) {}
    ~Timer() override
    {
        std::lock_guard lock(m_clock->m_mutex);
        m_entry->alive = false;
    }

private:
    ManualClock* m_clock;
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
    entry->context = currentThreadContext();
    std::lock_guard lock(m_mutex);
    entry->deadline = m_elapsed + std::max(delay, Duration(0));
    entry->sequence = m_nextSequence++;
    m_entries.push_back(entry);
    return std::make_unique<Timer>(this, entry);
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
            auto it = std::min_element(m_entries.begin(), m_entries.end(), [](const auto& a, const auto& b) {
                return std::tie(a->deadline, a->sequence) < std::tie(b->deadline, b->sequence);
            });
            if (it == m_entries.end() || (*it)->deadline > target)
                break;
            due = *it;
            m_entries.erase(it);
            m_elapsed = std::max(m_elapsed, due->deadline);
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
        if (e->alive && (!next || e->deadline - m_elapsed < *next))
            next = std::max(e->deadline - m_elapsed, Duration(0));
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
    std::lock_guard lock(m_mutex);
    m_start = now.addMSecs(-m_elapsed.count());
}

int ManualClock::pendingTimers() const
{
    std::lock_guard lock(m_mutex);
    return int(std::count_if(m_entries.begin(), m_entries.end(), [](const auto& e) { return e->alive; }));
}

int ManualClock::pendingTimers(Duration remaining) const
{
    std::lock_guard lock(m_mutex);
    return int(std::count_if(m_entries.begin(), m_entries.end(),
                             [&](const auto& e) { return e->alive && e->deadline - m_elapsed == remaining; }));
}

} // namespace vorlex::test

namespace vorlex::test {

std::optional<Clock::Duration> ManualClock::nextDeadline() const
{
    std::lock_guard lock(m_mutex);
    std::optional<Duration> next;
    for (const auto& e : m_entries)
        if (e->alive && (!next || e->deadline - m_elapsed < *next))
            next = e->deadline - m_elapsed;
    return next;
}

} // namespace vorlex::test
