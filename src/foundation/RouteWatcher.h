#pragma once

#include "foundation/PathStatus.h"
#include "foundation/SerialQueue.h"

#include <functional>

namespace vorlex {

// Follows the kernel's routing table over rtnetlink and reports the path as satisfied while a
// usable default route (IPv4 or IPv6, main table) exists: the network path of a machine with
// no network-information service. Reports run on the watcher's own queue, the first path once
// the table has been read and then every change.
class RouteWatcher {
public:
    explicit RouteWatcher(std::function<void(PathStatus)> onPath);
    ~RouteWatcher();
    RouteWatcher(const RouteWatcher&) = delete;
    RouteWatcher& operator=(const RouteWatcher&) = delete;

private:
    class Reader;
    SerialQueue m_queue;
    // Made, used and deleted on the queue only.
    Reader* m_reader = nullptr;
};

} // namespace vorlex
