/*
 * Picks one source of path reports at construction, Qt's reachability if a backend loads and
 * RouteWatcher otherwise, and passes its states to the onPath callback as PathStatus values.
 */
#include "foundation/NetworkPathMonitor.h"

#include "foundation/RouteWatcher.h"

#include <QtNetwork/QNetworkInformation>

namespace vorlex {
namespace {

// Only a backend that knows the machine is disconnected makes it offline; an unknown state
// keeps the program trying.
PathStatus statusOf(QNetworkInformation::Reachability reachability)
{
    return reachability == QNetworkInformation::Reachability::Disconnected ? PathStatus::unsatisfied
                                                                           : PathStatus::satisfied;
}

} // namespace

NetworkPathMonitor::NetworkPathMonitor(std::function<void(PathStatus)> onPath)
{
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        QNetworkInformation* information = QNetworkInformation::instance();
        m_receiver = std::make_unique<QObject>();
        // m_receiver is the context object, so destroying it ends the calls; onPath is copied here
        // because the first report below still needs it.
        QObject::connect(information, &QNetworkInformation::reachabilityChanged, m_receiver.get(),
                         [onPath](QNetworkInformation::Reachability reachability) { onPath(statusOf(reachability)); });
        onPath(statusOf(information->reachability()));
        return;
    }
    m_routes = std::make_unique<RouteWatcher>(std::move(onPath));
}

// Defined here, where RouteWatcher is a complete type, as unique_ptr needs.
NetworkPathMonitor::~NetworkPathMonitor() = default;

} // namespace vorlex
