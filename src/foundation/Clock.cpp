#include "foundation/Clock.h"

#include "foundation/OneShot.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>

#include <atomic>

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

} // namespace

Clock& Clock::shared()
{
    static RealClock real;
    Clock* installed = g_installed.load(std::memory_order_acquire);
    return installed ? *installed : real;
}

void Clock::setShared(Clock* clock) { g_installed.store(clock, std::memory_order_release); }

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
