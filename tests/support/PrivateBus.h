#pragma once

#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

namespace vorlex::test {

// A dbus-daemon of the test's own that starts no services on demand, so a test sees exactly the
// peers it registers (the shared session bus would launch the real AT-SPI bus, for one).
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when the daemon did not start.
    const QString& address() const { return m_address; }

    // Points DBUS_SESSION_BUS_ADDRESS at this bus; do it before anything in the process first
    // asks for the session bus, which Qt connects once and keeps.
    void makeSessionBus() const;

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
};

} // namespace vorlex::test
