#pragma once

#include <QCoro/QCoroTask>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusUnixFileDescriptor>
#include <QtCore/QString>

#include <optional>

namespace vorlex {

// Keeps the computer from idle sleep while something long runs (a meeting recording): logind's
// sleep and idle inhibitor on the system bus, whose descriptor is the lock, and, where the
// desktop portal offers it, its Inhibit of suspend and idle, which also keeps the screen on.
// Either may be missing: that is a log line, never a failure. Main thread only.
class KeepAwake {
public:
    KeepAwake(QDBusConnection systemBus = QDBusConnection::systemBus(),
              QDBusConnection sessionBus = QDBusConnection::sessionBus());
    ~KeepAwake();
    KeepAwake(const KeepAwake&) = delete;
    KeepAwake& operator=(const KeepAwake&) = delete;

    // Takes both locks for reason; does nothing while they are held.
    QCoro::Task<void> hold(QString reason);
    // Gives back what is held.
    void release();

    bool holdsSleepLock() const { return m_sleepLock.isValid(); }
    bool holdsPortalLock() const { return m_portalRequest.has_value(); }

private:
    QDBusConnection m_systemBus;
    QDBusConnection m_sessionBus;
    bool m_holding = false;
    QDBusUnixFileDescriptor m_sleepLock;
    std::optional<QString> m_portalRequest;
};

} // namespace vorlex
