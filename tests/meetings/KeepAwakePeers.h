#pragma once

#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusUnixFileDescriptor>

#include <memory>

namespace vorlex::test {

// logind's Inhibit as the recorder meets it, on a bus of the test's own: each call hands out
// the write end of a pipe and keeps the read end, so the test sees the lock end when the
// caller closes its descriptor.
class LogindPeer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    explicit LogindPeer(const QString& address);
    ~LogindPeer() override;

    bool registered() const { return m_registered; }
    // The arguments of each call: what, who, why, mode.
    QList<QStringList> calls;
    // Whether some caller still holds the descriptor of the last call.
    bool held() const;

public Q_SLOTS:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode);

private:
    QDBusConnection m_connection;
    bool m_registered = false;
    int m_readEnd = -1;
};

// The desktop portal's Inhibit: it returns a request object that holds the inhibition until
// its Close is called.
class PortalInhibitPeer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")

public:
    explicit PortalInhibitPeer(const QString& address);
    ~PortalInhibitPeer() override;

    bool registered() const { return m_registered; }
    uint lastFlags = 0;
    QString lastReason;
    // Requests handed out and not closed yet.
    QStringList open;

public Q_SLOTS:
    QDBusObjectPath Inhibit(const QString& window, uint flags, const QVariantMap& options);

private:
    QDBusConnection m_connection;
    bool m_registered = false;
    int m_count = 0;
};

} // namespace vorlex::test
