/*
 * Turns path reports from any thread into one offline flag: reportPath reduces each report to a
 * bool, postTo carries it to this object's thread, and apply stores and signals it when it differs
 * from the last one.
 */
#include "foundation/NetworkMonitor.h"

#include "foundation/Executor.h"
#include "foundation/Log.h"
#include "foundation/NetworkPathMonitor.h"

#include <QtCore/QCoreApplication>

namespace vorlex {

NetworkMonitor* NetworkMonitor::shared()
{
    static NetworkMonitor* const instance = [] {
        Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
        auto* monitor = new NetworkMonitor;
        // The path monitor may report from inside its own constructor; reportPath only posts, so
        // that works before m_monitor is set.
        monitor->m_monitor = std::make_unique<NetworkPathMonitor>(
            [monitor](PathStatus status) { monitor->reportPath(status); });
        return monitor;
    }();
    return instance;
}

NetworkMonitor::NetworkMonitor(QObject* parent) : QObject(parent) {}

NetworkMonitor::~NetworkMonitor()
{
    // Stop the path monitor's thread before this object goes, so no report races the end.
    m_monitor.reset();
}

void NetworkMonitor::reportPath(PathStatus status)
{
    const bool offline = status == PathStatus::unsatisfied;
    postTo(this, [this, offline] { apply(offline); });
}

void NetworkMonitor::apply(bool offline)
{
    if (offline == m_isOffline)
        return;
    // Set before the signal, so a slot that reads isOffline() already sees the new value.
    m_isOffline = offline;
    Q_EMIT isOfflineChanged(m_isOffline);
    logInfo(offline ? QStringLiteral("Ağ bağlantısı kesildi — çevrimdışı uyarısı açıldı.")
                    : QStringLiteral("Ağ bağlantısı geri geldi."));
}

} // namespace vorlex
