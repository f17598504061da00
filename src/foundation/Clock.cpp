#include "foundation/Clock.h"

#include "foundation/OneShot.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace vorlex {
namespace {

class RealTimer final : public ClockTimer {
public:
    RealTimer(Clock::Duration delay, std::function<void()> fn)
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [fn = std::move(fn)] { fn(); });
        m_timer.start(delay);
    }

private:
    QTimer m_timer;
};

class RealClock final : public Clock {
public:
    RealClock() { m_elapsed.start(); }
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    Duration monotonic() const override { return Duration(m_elapsed.elapsed()); }
    std::unique_ptr<ClockTimer> schedule(Duration delay, std::function<void()> fn) override
    {
        return std::make_unique<RealTimer>(delay, std::move(fn));
    }

private:
    QElapsedTimer m_elapsed;
};

std::atomic<Clock*> g_installed{nullptr};
// Held shared while a time is read through the static readers, and exclusively while the
// installed clock changes, so a clock on its way out is never read.
std::shared_mutex g_readers;

struct ReplacementHooks {
    std::mutex mutex;
    std::vector<std::weak_ptr<std::function<void()>>> hooks;
};

ReplacementHooks& replacementHooks()
{
    static ReplacementHooks hooks;
    return hooks;
}

} // namespace

Clock& Clock::shared()
{
    static RealClock real;
    Clock* installed = g_installed.load(std::memory_order_acquire);
    return installed ? *installed : real;
}

QDateTime Clock::sharedNow()
{
    std::shared_lock lock(g_readers);
    return shared().now();
}

Clock::Duration Clock::sharedMonotonic()
{
    std::shared_lock lock(g_readers);
    return shared().monotonic();
}

void Clock::setShared(Clock* clock)
{
    {
        std::unique_lock lock(g_readers);
        g_installed.store(clock, std::memory_order_release);
    }
    std::vector<std::shared_ptr<std::function<void()>>> live;
    {
        ReplacementHooks& all = replacementHooks();
        std::lock_guard lock(all.mutex);
        std::erase_if(all.hooks, [](const auto& hook) { return hook.expired(); });
        for (const auto& hook : all.hooks)
            if (auto fn = hook.lock())
                live.push_back(std::move(fn));
    }
    // Outside the lock: a hook may arm timers, or add and drop hooks.
    for (const auto& fn : live)
        (*fn)();
}

std::shared_ptr<void> Clock::onReplaced(std::function<void()> fn)
{
    auto hook = std::make_shared<std::function<void()>>(std::move(fn));
    ReplacementHooks& all = replacementHooks();
    std::lock_guard lock(all.mutex);
    all.hooks.push_back(hook);
    return hook;
}

QCoro::Task<void> Clock::sleep(Duration delay, CancelToken token)
{
    token.throwIfCancelled();
    OneShot<> shot;
    auto timer = schedule(delay, [shot]() mutable { shot.resume(); });
    auto registration = token.onCancel(
        [shot]() mutable { shot.fail(std::make_exception_ptr(CancelledError())); });
    co_await shot;
}

} // namespace vorlex
