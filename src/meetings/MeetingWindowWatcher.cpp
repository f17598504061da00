#include "meetings/MeetingWindowWatcher.h"

#include "foundation/Log.h"
#include "meetings/MeetingDetector.h"
#include "platform/windows/ClientList.h"
#include "platform/windows/WindowList.h"
#include "platform/x11/X11Connection.h"

#include <QtCore/QSet>

#include <cstdlib>

namespace vorlex {
namespace {

// Adds property changes to what this connection already hears of window; others on the shared
// connection may listen there too.
void listenForProperties(X11Connection& x, xcb_window_t window)
{
    const auto cookie = xcb_get_window_attributes(x.connection(), window);
    xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(x.connection(), cookie, nullptr);
    if (!attributes)
        return;
    const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_PROPERTY_CHANGE;
    std::free(attributes);
    xcb_change_window_attributes(x.connection(), window, XCB_CW_EVENT_MASK, &mask);
}

} // namespace

MeetingWindowWatcher::~MeetingWindowWatcher() { stop(); }

void MeetingWindowWatcher::start(const QStringList& bundleIDs)
{
    stop();
    X11Connection* x = WindowList::available() ? X11Connection::shared() : nullptr;
    if (!x) {
        logInfo(QStringLiteral("Toplantı pencere izleme atlandı: erişilebilirlik izni yok."));
        return;
    }
    m_bundleIDs = bundleIDs;
    x->internAtoms({"_NET_CLIENT_LIST", "_NET_WM_NAME", "UTF8_STRING"});
    m_clientList = x->atom("_NET_CLIENT_LIST");
    m_netName = x->atom("_NET_WM_NAME");
    m_utf8 = x->atom("UTF8_STRING");
    m_subscription = x->subscribe([this](const xcb_generic_event_t& event) { handle(event); });
    // Listening first, then reading: a window managed in between is in the list or in an event.
    listenForProperties(*x, x->root());
    x->flush();
    for (const ClientList::Client& client : ClientList::read()) {
        m_known.insert(client.window, true);
        if (client.pid <= 0)
            continue;
        if (!m_bundleIDByPID.contains(client.pid)) {
            const auto candidate = MeetingDetector::candidateFor(client.pid, client.instanceName, client.className);
            if (!candidate || !m_bundleIDs.contains(*candidate))
                continue;
            m_bundleIDByPID.insert(client.pid, *candidate);
        }
        observeWindow(client.window, client.pid);
    }
    // A round trip: every title change from now on is heard, not only those the server happens
    // to take after our selections. Events are left for the pump.
    std::free(xcb_get_input_focus_reply(x->connection(), xcb_get_input_focus(x->connection()), nullptr));
}

void MeetingWindowWatcher::stop()
{
    // The windows keep sending their property changes to the shared connection, where other
    // listeners may want them; this watcher only stops hearing them.
    m_subscription.reset();
    m_bundleIDs.clear();
    m_bundleIDByPID.clear();
    m_observed.clear();
    m_known.clear();
}

void MeetingWindowWatcher::observeWindow(uint32_t window, qint64 pid)
{
    if (X11Connection* x = X11Connection::shared())
        listenForProperties(*x, window);
    m_observed.insert(window, pid);
}

void MeetingWindowWatcher::handle(const xcb_generic_event_t& event)
{
    if ((event.response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return;
    const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
    X11Connection* x = X11Connection::shared();
    if (!x)
        return;
    if (notify.window == x->root()) {
        if (notify.atom == m_clientList)
            clientListChanged();
        return;
    }
    if (!m_observed.contains(notify.window))
        return;
    if (notify.atom == m_netName)
        titleChanged(notify.window, false);
    else if (notify.atom == XCB_ATOM_WM_NAME)
        titleChanged(notify.window, true);
}

void MeetingWindowWatcher::clientListChanged()
{
    const std::vector<ClientList::Client> clients = ClientList::read();
    QHash<uint32_t, bool> known;
    QStringList changed;
    for (const ClientList::Client& client : clients) {
        known.insert(client.window, true);
        if (m_known.contains(client.window) || client.pid <= 0)
            continue;
        auto owner = m_bundleIDByPID.constFind(client.pid);
        if (owner == m_bundleIDByPID.constEnd()) {
            // A window of a process not watched yet: a launch when the process is a candidate.
            const auto candidate = MeetingDetector::candidateFor(client.pid, client.instanceName, client.className);
            if (!candidate || !m_bundleIDs.contains(*candidate))
                continue;
            owner = m_bundleIDByPID.insert(client.pid, *candidate);
        }
        observeWindow(client.window, client.pid);
        if (!changed.contains(*owner))
            changed.append(*owner);
    }
    // A process whose last window went has quit, as far as meetings go: dropped without a call.
    QSet<qint64> remaining;
    for (auto it = m_observed.begin(); it != m_observed.end();) {
        if (known.contains(it.key())) {
            remaining.insert(it.value());
            ++it;
        } else {
            it = m_observed.erase(it);
        }
    }
    for (auto it = m_bundleIDByPID.begin(); it != m_bundleIDByPID.end();)
        it = remaining.contains(it.key()) ? std::next(it) : m_bundleIDByPID.erase(it);
    m_known = std::move(known);
    if (X11Connection* x = X11Connection::shared())
        x->flush();
    for (const QString& bundleID : changed)
        if (m_subscription)
            report(bundleID);
}

void MeetingWindowWatcher::titleChanged(uint32_t window, bool legacyName)
{
    X11Connection& x = *X11Connection::shared();
    // The title is _NET_WM_NAME where a window has one (toolkits set both names together), so a
    // change of WM_NAME beside it changes nothing.
    if (legacyName && x.property(window, m_netName, m_utf8, 0))
        return;
    const std::optional<qint64> pid = ClientList::pid(window);
    report(pid ? std::optional(m_bundleIDByPID.value(*pid)) : std::nullopt);
}

void MeetingWindowWatcher::report(const std::optional<QString>& bundleID)
{
    if (!onChange)
        return;
    // An empty id is a process that is not recorded.
    onChange(bundleID && !bundleID->isEmpty() ? bundleID : std::nullopt);
}

} // namespace vorlex
