#include "platform/windows/ClientList.h"

#include "platform/windows/WindowList.h"
#include "platform/x11/X11Connection.h"

#include <algorithm>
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

// The reply of cookie when it holds a value of the type asked for (any for XCB_ATOM_ANY); nullptr
// otherwise. Free it with std::free.
xcb_get_property_reply_t* takeReply(X11Connection& x, xcb_get_property_cookie_t cookie, xcb_atom_t type)
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(x.connection(), cookie, nullptr);
    if (reply && (reply->type == XCB_ATOM_NONE || (type != XCB_ATOM_ANY && reply->type != type))) {
        std::free(reply);
        return nullptr;
    }
    return reply;
}

const char* bytesOf(xcb_get_property_reply_t* reply) { return static_cast<const char*>(xcb_get_property_value(reply)); }

} // namespace

std::vector<ClientList::Client> ClientList::read(bool withTitles)
{
    std::vector<Client> clients;
    X11Connection* x = listConnection();
    if (!x)
        return clients;
    x->internAtoms({"_NET_CLIENT_LIST", "_NET_WM_PID", "_NET_WM_NAME", "UTF8_STRING"});
    const xcb_atom_t pidAtom = x->atom("_NET_WM_PID");
    const xcb_atom_t netName = x->atom("_NET_WM_NAME");
    const xcb_atom_t utf8 = x->atom("UTF8_STRING");
    const std::vector<uint32_t> windows = x->cardinals(x->root(), x->atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
    // Every window's properties asked for at once, then the replies taken in order.
    const size_t perWindow = withTitles ? 4 : 2;
    std::vector<xcb_get_property_cookie_t> cookies;
    cookies.reserve(windows.size() * perWindow);
    for (uint32_t window : windows) {
        cookies.push_back(askProperty(*x, window, pidAtom, XCB_ATOM_CARDINAL, 4));
        cookies.push_back(askProperty(*x, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, kClassBytes));
        if (withTitles) {
            cookies.push_back(askProperty(*x, window, netName, utf8, kTitleBytes));
            cookies.push_back(askProperty(*x, window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, kTitleBytes));
        }
    }
    clients.reserve(windows.size());
    for (size_t i = 0; i < windows.size(); ++i) {
        const xcb_get_property_cookie_t* own = &cookies[i * perWindow];
        Client client;
        client.window = windows[i];
        if (xcb_get_property_reply_t* pid = takeReply(*x, own[0], XCB_ATOM_CARDINAL)) {
            if (xcb_get_property_value_length(pid) >= 4) {
                uint32_t number = 0;
                std::memcpy(&number, bytesOf(pid), sizeof(number));
                client.pid = number;
            }
            std::free(pid);
        }
        // WM_CLASS is a STRING, Latin-1 by ICCCM: the instance, a NUL, the class, a NUL.
        if (xcb_get_property_reply_t* wmClass = takeReply(*x, own[1], XCB_ATOM_STRING)) {
            const char* bytes = bytesOf(wmClass);
            const int length = xcb_get_property_value_length(wmClass);
            const int instanceEnd = int(std::find(bytes, bytes + length, '\0') - bytes);
            client.instanceName = QString::fromLatin1(bytes, instanceEnd);
            if (instanceEnd < length) {
                const char* rest = bytes + instanceEnd + 1;
                client.className = QString::fromLatin1(rest, int(std::find(rest, bytes + length, '\0') - rest));
            }
            std::free(wmClass);
        }
        if (withTitles) {
            xcb_get_property_reply_t* modern = takeReply(*x, own[2], utf8);
            xcb_get_property_reply_t* legacy = takeReply(*x, own[3], XCB_ATOM_ANY);
            if (modern)
                client.title = QString::fromUtf8(bytesOf(modern), xcb_get_property_value_length(modern));
            else if (legacy)
                // STRING is Latin-1 by ICCCM; some clients write UTF-8 there and say so.
                client.title = legacy->type == utf8
                                   ? QString::fromUtf8(bytesOf(legacy), xcb_get_property_value_length(legacy))
                                   : QString::fromLatin1(bytesOf(legacy), xcb_get_property_value_length(legacy));
            std::free(modern);
            std::free(legacy);
        }
        clients.push_back(std::move(client));
    }
    return clients;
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
