#include "foundation/DBusCall.h"

#include "foundation/OneShot.h"

#include <QtDBus/QDBusPendingCallWatcher>

#include <limits>

namespace vorlex {

QCoro::Task<std::optional<QDBusMessage>> callWithin(QDBusConnection bus, QDBusMessage msg, Clock::Duration timeout,
                                                    CancelToken token)
{
    token.throwIfCancelled();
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
