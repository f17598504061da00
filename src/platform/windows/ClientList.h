#pragma once

#include <QtCore/QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace vorlex {

// The windows the window manager manages (_NET_CLIENT_LIST, minimised ones too), oldest first,
// read on the shared X connection with every window's properties asked for at once, so a
// list of hundreds of windows costs a few round trips rather than one per property.
class ClientList {
public:
    struct Client {
        uint32_t window = 0;
        // _NET_WM_PID; 0 when the client did not set it.
        qint64 pid = 0;
        // WM_CLASS: the instance and the class name.
        QString instanceName;
        QString className;
    };

    // The managed windows with their owners; empty where the window list is unavailable.
    static std::vector<Client> read();
    // The windows' titles in the same order: _NET_WM_NAME, else WM_NAME; nothing for a window
    // that has neither (or is gone).
    static std::vector<std::optional<QString>> titles(const std::vector<uint32_t>& windows);
    // _NET_WM_PID of one window; nothing when it is not set.
    static std::optional<qint64> pid(uint32_t window);
};

} // namespace vorlex
