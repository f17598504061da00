/*
 * Plays logind and the desktop portal on a bus given by address, so that a test can see which
 * inhibitions are asked for and when they end. Each peer opens a named connection, claims the
 * service name and exports its Inhibit slot. The logind lock is followed through a pipe, the
 * portal's through request objects that strike their path from the open list on Close. Calls are
 * delivered by the event loop of the peer's thread, so a test has to let it run.
 */
#include "KeepAwakePeers.h"

#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVirtualObject>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace vorlex::test {

namespace {

// One request object of the portal: its Close ends the inhibition.
class PortalRequest : public QDBusVirtualObject {
public:
    // The list belongs to the peer passed as parent, which also deletes this object.
    PortalRequest(QStringList* open, QString path, QObject* parent)
        : QDBusVirtualObject(parent), m_open(open), m_path(std::move(path))
    {
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != QLatin1String("org.freedesktop.portal.Request")
            || message.member() != QLatin1String("Close"))
            return false;
        // Removed before the reply goes out, so a caller that has its answer finds the path gone.
        // A second Close removes nothing and is still answered.
        m_open->removeAll(m_path);
        connection.send(message.createReply());
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

private:
    QStringList* m_open;
    QString m_path;
};

} // namespace

LogindPeer::LogindPeer(const QString& address)
    : m_connection(QDBusConnection::connectToBus(address, QStringLiteral("logind-peer")))
{
    m_registered = m_connection.registerService(QStringLiteral("org.freedesktop.login1"))
        && m_connection.registerObject(QStringLiteral("/org/freedesktop/login1"), this, QDBusConnection::ExportAllSlots);
}

LogindPeer::~LogindPeer()
{
    if (m_readEnd >= 0)
        ::close(m_readEnd);
    m_connection.unregisterObject(QStringLiteral("/org/freedesktop/login1"));
    m_connection.unregisterService(QStringLiteral("org.freedesktop.login1"));
    // Qt keeps connections by name; without this a later peer would get the old connection back,
    // whatever its address.
    QDBusConnection::disconnectFromBus(QStringLiteral("logind-peer"));
}

QDBusUnixFileDescriptor LogindPeer::Inhibit(const QString& what, const QString& who, const QString& why,
                                            const QString& mode)
{
    calls.append({what, who, why, mode});
    int ends[2];
    // With O_CLOEXEC a program started meanwhile inherits no write end, which would make the lock
    // look held after its release. If the pipe fails, the call is still recorded and the caller
    // gets an invalid descriptor.
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return {};
    if (m_readEnd >= 0)
        ::close(m_readEnd);
    m_readEnd = ends[0];
    // The reply carries a duplicate; this process keeps no write end of its own.
    QDBusUnixFileDescriptor lock(ends[1]);
    ::close(ends[1]);
    return lock;
}

bool LogindPeer::held() const
{
    if (m_readEnd < 0)
        return false;
    // With a timeout of 0 poll returns at once: 0 while a write end is open, 1 after the hang-up,
    // which is reported even though only POLLIN is asked for.
    pollfd one{m_readEnd, POLLIN, 0};
    // The pipe hangs up once every write end is closed.
    return ::poll(&one, 1, 0) == 0;
}

PortalInhibitPeer::PortalInhibitPeer(const QString& address)
    : m_connection(QDBusConnection::connectToBus(address, QStringLiteral("portal-peer")))
{
    m_registered = m_connection.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))
        && m_connection.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                                       QDBusConnection::ExportAllSlots);
}

PortalInhibitPeer::~PortalInhibitPeer()
{
    // Paths count from 1, as Inhibit increments before use. Close leaves its object registered, so
    // closed requests are unregistered here too.
    for (int n = 1; n <= m_count; ++n)
        m_connection.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop/request/vorlex/%1").arg(n));
    m_connection.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
    m_connection.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    QDBusConnection::disconnectFromBus(QStringLiteral("portal-peer"));
}

QDBusObjectPath PortalInhibitPeer::Inhibit(const QString&, uint flags, const QVariantMap& options)
{
    lastFlags = flags;
    lastReason = options.value(QStringLiteral("reason")).toString();
    const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/vorlex/%1").arg(++m_count);
    // Registered before the path is returned, so a Close sent right after the reply finds its
    // object.
    m_connection.registerVirtualObject(path, new PortalRequest(&open, path, this));
    open.append(path);
    return QDBusObjectPath(path);
}

} // namespace vorlex::test
