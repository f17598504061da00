#include "foundation/DBusCall.h"

#include "foundation/OneShot.h"

#include <QtDBus/QDBusPendingCallWatcher>

namespace vorlex {

QCoro::Task<std::optional<QDBusMessage>> callWithin(QDBusConnection bus, QDBusMessage message, Clock::Duration timeout)
{
    OneShot<std::optional<QDBusMessage>> shot;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, int(2 * timeout.count())));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [shot, watcher]() mutable {
        shot.resume(watcher->reply());
        watcher->deleteLater();
    });
    auto timer = Clock::shared().schedule(timeout, [shot]() mutable { shot.resume(std::nullopt); });
    co_return co_await shot;
}

} // namespace vorlex
