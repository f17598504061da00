#include "support/NotificationTestService.h"

#include <QtDBus/QDBusArgument>

namespace vorlex::test {

namespace {

const QString notificationsName = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsObject = QStringLiteral("/org/freedesktop/Notifications");
const QString connectionName = QStringLiteral("vorlex-test-notifications");

} // namespace

NotificationTestService::NotificationTestService(const QString& address)
    : m_connection(QDBusConnection::connectToBus(address, connectionName))
{
    m_registered = m_connection.isConnected() && m_connection.registerService(notificationsName) &&
                   m_connection.registerVirtualObject(notificationsObject, this, QDBusConnection::SingleNode);
}

NotificationTestService::~NotificationTestService()
{
    m_connection.unregisterObject(notificationsObject);
    m_connection.unregisterService(notificationsName);
    QDBusConnection::disconnectFromBus(connectionName);
}

bool NotificationTestService::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    if (message.interface() != notificationsName)
        return false;
    const QList<QVariant> a = message.arguments();
    if (message.member() == QLatin1String("Notify") && a.size() == 8) {
        Notify notify{a[0].toString(), a[1].toUInt(), a[2].toString(), a[3].toString(), a[4].toString(),
                      a[5].toStringList(), {}, a[7].toInt(), message.service(), 0};
        a[6].value<QDBusArgument>() >> notify.hints;
        if (answer == Answer::id) {
            notify.id = notify.replacesID != 0 ? notify.replacesID : m_nextID++;
            connection.send(message.createReply(QVariant::fromValue(notify.id)));
        } else if (answer == Answer::error) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.Notifications.Error.Refused"),
                                                     QStringLiteral("too many notifications")));
        } else {
            message.setDelayedReply(true);
            m_held.append(message);
        }
        m_notifies.push_back(notify);
        return true;
    }
    if (message.member() == QLatin1String("CloseNotification") && a.size() == 1) {
        m_closed.append(a[0].toUInt());
        connection.send(message.createReply());
        close(a[0].toUInt(), 3);
        return true;
    }
    if (message.member() == QLatin1String("GetServerInformation")) {
        connection.send(message.createReply(
            {QStringLiteral("vorlex-test"), QStringLiteral("Vorlex"), QStringLiteral("1"), QStringLiteral("1.2")}));
        return true;
    }
    return false;
}

QString NotificationTestService::introspect(const QString&) const { return {}; }

void NotificationTestService::send(uint id, const QString& member, const QVariantList& arguments)
{
    for (const Notify& notify : m_notifies)
        if (notify.id == id) {
            QDBusMessage signal =
                QDBusMessage::createTargetedSignal(notify.sender, notificationsObject, notificationsName, member);
            signal.setArguments(arguments);
            m_connection.send(signal);
            return;
        }
}

void NotificationTestService::invoke(uint id, const QString& action)
{
    send(id, QStringLiteral("ActionInvoked"), {id, action});
}

void NotificationTestService::close(uint id, uint reason)
{
    send(id, QStringLiteral("NotificationClosed"), {id, reason});
}

} // namespace vorlex::test
