#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <xcb/xcb.h>

namespace vorlex {

// Tells the meeting center when a candidate meeting application may show a new meeting: a new
// window of it, a changed title, or its launch. It listens to the X server's property changes
// (the window manager's client list on the root window, the names of each candidate's windows)
// through the shared connection, so nothing is polled. Main thread only.
class MeetingWindowWatcher {
public:
    MeetingWindowWatcher() = default;
    ~MeetingWindowWatcher();
    MeetingWindowWatcher(const MeetingWindowWatcher&) = delete;
    MeetingWindowWatcher& operator=(const MeetingWindowWatcher&) = delete;

    // The bundle id of the candidate concerned; nothing when the changed window's process is not
    // known. Set before start; stop leaves it in place.
    std::function<void(const std::optional<QString>& bundleID)> onChange;

    // (Re)starts watching the candidates of those bundle ids; without a window list (no X
    // server, a Wayland session) it logs that and watches nothing.
    void start(const QStringList& bundleIDs);
    void stop();

    const QStringList& bundleIDs() const { return m_bundleIDs; }

private:
    void handle(const xcb_generic_event_t& event);
    void clientListChanged();
    void titleChanged(uint32_t window, bool legacyName);
    void observeWindow(uint32_t window, qint64 pid);
    void report(const std::optional<QString>& bundleID);

    std::shared_ptr<void> m_subscription;
    QStringList m_bundleIDs;
    QHash<qint64, QString> m_bundleIDByPID;
    // The windows of the watched processes, with their owners.
    QHash<uint32_t, qint64> m_observed;
    // Every window of the last client list read, so a new one is told from a known one.
    QHash<uint32_t, bool> m_known;
    uint32_t m_clientList = 0, m_netName = 0, m_utf8 = 0;
};

} // namespace vorlex
