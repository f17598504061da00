#pragma once

#include "foundation/PathStatus.h"

#include <QtCore/QObject>

#include <memory>

namespace vorlex {

class NetworkPathMonitor;

// Tells the program whether the machine is offline: isOffline is true while the system's
// network path is unsatisfied. It lives on the main thread and changes only there, once per
// real change, with a log line for each.
class NetworkMonitor : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isOffline READ isOffline NOTIFY isOfflineChanged)

public:
    // The program's instance, made on first use (on the main thread), which watches the system.
    static NetworkMonitor* shared();

    // An instance that follows only the paths reported to it.
    explicit NetworkMonitor(QObject* parent = nullptr);
    ~NetworkMonitor() override;

    bool isOffline() const { return m_isOffline; }

    // A path update from any thread: applied on the main thread, in the order reported.
    void reportPath(PathStatus status);

Q_SIGNALS:
    void isOfflineChanged(bool isOffline);

private:
    void apply(bool offline);

    bool m_isOffline = false;
    std::unique_ptr<NetworkPathMonitor> m_monitor;
};

} // namespace vorlex
