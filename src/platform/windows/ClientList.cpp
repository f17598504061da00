#include "platform/windows/ClientList.h"

#include "platform/windows/WindowList.h"
#include "platform/x11/X11Connection.h"

#include <cstdlib>
#include <cstring>

namespace vorlex {
namespace {

// A title or class longer than this is cut: it bounds what one misbehaving client costs us.
constexpr uint32_t kTitleBytes = 4096;
constexpr uint32_t kClassBytes = 1024;

X11Connection* listConnection() { return WindowList::available() ? X11Connection::shared() : nullptr; }

xcb_get_property_cookie_t askProperty(X11Connection& x, xcb_window_t window, xcb_atom_t name, xcb_atom_t type, uint32_t bytes)
{
    return xcb_get_property(x.connection(), 0, window, name, type, 0, (bytes + 3) / 4);
}

// The reply's value when it has the type asked for (any type for XCB_ATOM_ANY); frees the reply.
std::optional<QByteArray> takeProperty(X11Connection& x, xcb_get_property_cookie_t cookie, xcb_atom_t type,
                                xcb_atom_t* actualType = nullptr)
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(x.connection(), cookie, nullptr);
    if (!reply)
        return std::nullopt;
    std::optional<QByteArray> result;
    if (reply->type != XCB_ATOM_NONE && (type == XCB_ATOM_ANY || reply->type == type)) {
        result = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
        if (actualType)
            *actualType = reply->type;
    }
    std::free(reply);
    return result;
}

} // namespace

std::vector<ClientList::Client> ClientList::read()
{
    std::vector<Client> clients;
    X11Connection* x = listConnection();
    if (!x)
        return clients;
    x->internAtoms({"_NET_CLIENT_LIST", "_NET_WM_PID"});
    const xcb_atom_t pidAtom = x->atom("_NET_WM_PID");
    const std::vector<uint32_t> windows = x->cardinals(x->root(), x->atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
    std::vector<std::pair<xcb_get_property_cookie_t, xcb_get_property_cookie_t>> cookies;
    cookies.reserve(windows.size());
    for (uint32_t window : windows)
        cookies.emplace_back(askProperty(*x, window, pidAtom, XCB_ATOM_CARDINAL, 4),
                             askProperty(*x, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, kClassBytes));
    clients.reserve(windows.size());
    for (size_t i = 0; i < windows.size(); ++i) {
        Client client;
        client.window = windows[i];
        if (const auto pid = takeProperty(*x, cookies[i].first, XCB_ATOM_CARDINAL); pid && pid->size() >= 4) {
            uint32_t number = 0;
            std::memcpy(&number, pid->constData(), sizeof(number));
            client.pid = number;
        }
        if (const auto wmClass = takeProperty(*x, cookies[i].second, XCB_ATOM_STRING)) {
            const QList<QByteArray> parts = wmClass->split('\0');
            client.instanceName = parts.size() > 0 ? QString::fromLocal8Bit(parts[0]) : QString();
            client.className = parts.size() > 1 ? QString::fromLocal8Bit(parts[1]) : QString();
        }
        clients.push_back(std::move(client));
    }
    return clients;
}

std::vector<std::optional<QString>> ClientList::titles(const std::vector<uint32_t>& windows)
{
    std::vector<std::optional<QString>> titles(windows.size());
    X11Connection* x = listConnection();
    if (!x)
        return titles;
    x->internAtoms({"_NET_WM_NAME", "UTF8_STRING"});
    const xcb_atom_t netName = x->atom("_NET_WM_NAME");
    const xcb_atom_t utf8 = x->atom("UTF8_STRING");
    // Both names are asked for at once: a second round trip for the few clients without
    // _NET_WM_NAME would cost more than the bytes of the names not used.
    std::vector<std::pair<xcb_get_property_cookie_t, xcb_get_property_cookie_t>> cookies;
    cookies.reserve(windows.size());
    for (uint32_t window : windows)
        cookies.emplace_back(askProperty(*x, window, netName, utf8, kTitleBytes),
                             askProperty(*x, window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, kTitleBytes));
    for (size_t i = 0; i < windows.size(); ++i) {
        const auto modern = takeProperty(*x, cookies[i].first, utf8);
        xcb_atom_t legacyType = XCB_ATOM_NONE;
        const auto legacy = takeProperty(*x, cookies[i].second, XCB_ATOM_ANY, &legacyType);
        if (modern)
            titles[i] = QString::fromUtf8(*modern);
        else if (legacy)
            // STRING is Latin-1 by ICCCM; some clients write UTF-8 there and say so.
            titles[i] = legacyType == utf8 ? QString::fromUtf8(*legacy) : QString::fromLatin1(*legacy);
    }
    return titles;
}

std::optional<qint64> ClientList::pid(uint32_t window)
{
    X11Connection* x = listConnection();
    if (!x)
        return std::nullopt;
    const std::vector<uint32_t> pid = x->cardinals(window, x->atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
    if (pid.empty())
        return std::nullopt;
    return qint64(pid.front());
}

} // namespace vorlex
