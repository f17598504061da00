/*
 * Keeps one process-wide connection to the accessibility bus and counts the calls sent through
 * call(). connection() hands out a copy of the kept handle while it is connected; otherwise it
 * asks the session bus for the address and connects anew. g_lock guards the handle and is held
 * only over stretches without a co_await, so that no thread waits on a suspended coroutine.
 */
#include "platform/accessibility/AtspiBus.h"

#include "foundation/DBusCall.h"

#include <QtCore/QCoreApplication>

#include <atomic>
#include <mutex>

namespace vorlex {
namespace {

const QString kConnectionName = QStringLiteral("vorlex-a11y");
std::atomic<quint64> g_calls{0};
std::mutex g_lock;
QDBusConnection* g_connection = nullptr;

} // namespace

QCoro::Task<std::optional<QDBusConnection>> AtspiBus::connection(Clock::Duration timeout)
{
    {
        std::lock_guard lock(g_lock);
        if (g_connection && g_connection->isConnected())
            // A copy: QCoro's co_return moves from what it is given.
            co_return QDBusConnection(*g_connection);
    }
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected())
        co_return std::nullopt;
    const auto reply = co_await callWithin(
        session,
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
        timeout);
    // The signature check makes sure that there is a first argument to read.
    if (!reply || reply->type() != QDBusMessage::ReplyMessage || reply->signature() != QStringLiteral("s"))
        co_return std::nullopt;
    const QString address = reply->arguments().constFirst().toString();
    if (address.isEmpty())
        co_return std::nullopt;
    std::lock_guard lock(g_lock);
    // Qt hands back the existing connection for a name already in use, so the old one is dropped
    // first to get a new one.
    QDBusConnection::disconnectFromBus(kConnectionName);
    QDBusConnection bus = QDBusConnection::connectToBus(address, kConnectionName);
    if (!bus.isConnected())
        co_return std::nullopt;
    // Qt closes a connection when its last handle goes; this one lasts as long as the process.
    if (g_connection) {
        *g_connection = bus;
    } else {
        g_connection = new QDBusConnection(bus);
        // Closed with the application, while Qt's bus threads still run.
        qAddPostRoutine([] {
            std::lock_guard lock(g_lock);
            delete std::exchange(g_connection, nullptr);
            QDBusConnection::disconnectFromBus(kConnectionName);
        });
    }
    co_return bus;
}

QCoro::Task<std::optional<QDBusMessage>> AtspiBus::call(QDBusConnection bus, QDBusMessage msg,
                                                        Clock::Duration timeout, CancelToken token)
{
    // Counted before sending, so calls that time out are included; the GetAddress request above
    // does not pass through here.
    g_calls.fetch_add(1, std::memory_order_relaxed);
    return callWithin(std::move(bus), std::move(msg), timeout, std::move(token));
}

quint64 AtspiBus::callCount() { return g_calls.load(std::memory_order_relaxed); }

} // namespace vorlex
