#include "platform/accessibility/AtspiBus.h"

#include "foundation/DBusCall.h"

#include <atomic>
#include <mutex>

namespace vorlex {
namespace {

const QString kConnectionName = QStringLiteral("vorlex-a11y");
std::atomic<quint64> g_calls{0};
std::mutex g_lock;

} // namespace

QCoro::Task<std::optional<QDBusConnection>> AtspiBus::connection(Clock::Duration timeout)
{
    {
        std::lock_guard lock(g_lock);
        QDBusConnection existing(kConnectionName);
        if (existing.isConnected())
            co_return existing;
    }
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected())
        co_return std::nullopt;
    const auto reply = co_await callWithin(
        session,
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
        timeout);
    if (!reply || reply->type() != QDBusMessage::ReplyMessage || reply->signature() != QStringLiteral("s"))
        co_return std::nullopt;
    const QString address = reply->arguments().constFirst().toString();
    if (address.isEmpty())
        co_return std::nullopt;
    std::lock_guard lock(g_lock);
    QDBusConnection::disconnectFromBus(kConnectionName);
    QDBusConnection bus = QDBusConnection::connectToBus(address, kConnectionName);
    if (!bus.isConnected())
        co_return std::nullopt;
    co_return bus;
}

QCoro::Task<std::optional<QDBusMessage>> AtspiBus::call(QDBusConnection bus, QDBusMessage msg,
                                                        Clock::Duration timeout, CancelToken token)
{
    g_calls.fetch_add(1, std::memory_order_relaxed);
    return callWithin(std::move(bus), std::move(msg), timeout, std::move(token));
}

quint64 AtspiBus::callCount() { return g_calls.load(std::memory_order_relaxed); }

} // namespace vorlex
