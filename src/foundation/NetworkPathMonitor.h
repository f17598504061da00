#pragma once

#include "foundation/PathStatus.h"

#include <functional>
#include <memory>

class QObject;

namespace vorlex {

class RouteWatcher;

// Watches the system's network path on every interface: through QNetworkInformation when one
// of its backends loads (NetworkManager, GLib), else through the kernel's default route. It
// reports the first path and then its changes, on the thread of its source (the main thread
// for QNetworkInformation, the route watcher's queue otherwise). Create it on the main thread.
class NetworkPathMonitor {
public:
    explicit NetworkPathMonitor(std::function<void(PathStatus)> onPath);
    ~NetworkPathMonitor();
    NetworkPathMonitor(const NetworkPathMonitor&) = delete;
    NetworkPathMonitor& operator=(const NetworkPathMonitor&) = delete;

private:
    // Holds the connection to QNetworkInformation's reachability.
    std::unique_ptr<QObject> m_receiver;
    std::unique_ptr<RouteWatcher> m_routes;
};

} // namespace vorlex
