#include "foundation/DBusCall.h"

#include "foundation/OneShot.h"

#include <QtDBus/QDBusPendingCallWatcher>

#include <atomic>
#include <limits>

namespace vorlex {
namespace {

std::atomic<int> g_inFlight{0};

struct InFlight {
    InFlight() { g_inFlight.fetch_add(1, std::memory_order_relaxed); }
    ~InFlight() { g_inFlight.fetch_sub(1, std::memory_order_relaxed); }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
};

} // namespace

int dbusCallsInFlight() { return g_inFlight.load(std::memory_order_relaxed); }

QCoro::Task<std::optional<QDBusMessage>> callWithin(QDBusConnection bus, QDBusMessage msg, Clock::Duration timeout,
                                                    CancelToken token)
{
    token.throwIfCancelled();
    const InFlight inFlight;
    OneShot<std::optional<QDBusMessage>> shot;
    // No limit of the bus's own: libdbus then keeps no timer for the call (its timers and
    // QtDBus's threads race when many calls are pending), and the Clock alone decides.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(msg, std::numeric_limits<int>::max()));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [shot, watcher]() mutable {
        shot.resume(watcher->reply());
        watcher->deleteLater();
    });
    auto timer = Clock::shared().schedule(timeout, [shot]() mutable { shot.resume(std::nullopt); });
    auto registration = token.onCancel([shot]() mutable { shot.fail(std::make_exception_ptr(CancelledError())); });
    co_return co_await shot;
}

} // namespace vorlex
