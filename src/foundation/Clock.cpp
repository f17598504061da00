#include "foundation/Clock.h"

#include "foundation/OneShot.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QSocketNotifier>
#include <QtCore/QTimer>

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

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

// A monotonic timer stops while the machine sleeps; a timerfd on CLOCK_REALTIME with an
// absolute expiry does not, and the kernel re-evaluates it when someone sets the clock.
class WallTimer final : public ClockTimer {
public:
    WallTimer(const QDateTime& at, std::function<void()> fn) : m_fn(std::move(fn))
    {
        m_fd = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        if (m_fd < 0) {
            // No timerfd: the monotonic wait is the best there is.
            m_fallback = std::make_unique<RealTimer>(
                Clock::Duration(std::max<qint64>(0, QDateTime::currentDateTimeUtc().msecsTo(at))), m_fn);
            return;
        }
        const qint64 ms = std::max<qint64>(1, at.toMSecsSinceEpoch());
        itimerspec spec{};
        spec.it_value.tv_sec = time_t(ms / 1000);
        spec.it_value.tv_nsec = long(ms % 1000) * 1000000L;
        timerfd_settime(m_fd, TFD_TIMER_ABSTIME, &spec, nullptr);
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { onExpired(); });
    }
    ~WallTimer() override
    {
        m_notifier.reset();
        if (m_fd >= 0)
            ::close(m_fd);
    }

private:
    void onExpired()
    {
        std::uint64_t expirations = 0;
        if (::read(m_fd, &expirations, sizeof expirations) <= 0)
            return;
        m_notifier->setEnabled(false);
        // Out of the notifier's own signal, since fn may destroy this timer.
        QMetaObject::invokeMethod(&m_context, m_fn, Qt::QueuedConnection);
    }

    int m_fd = -1;
    std::function<void()> m_fn;
    // Ends a posted call that has not run yet along with the timer.
    QObject m_context;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::unique_ptr<RealTimer> m_fallback;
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
    std::unique_ptr<ClockTimer> scheduleAt(const QDateTime& at, std::function<void()> fn) override
    {
        return std::make_unique<WallTimer>(at, std::move(fn));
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

std::unique_ptr<ClockTimer> Clock::scheduleAt(const QDateTime& at, std::function<void()> fn)
{
    return schedule(Duration(std::max<qint64>(0, now().msecsTo(at))), std::move(fn));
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
