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
        // _NET_WM_NAME, else WM_NAME; nothing for a window that has neither, or when not asked for.
        std::optional<QString> title;
    };

    // The managed windows with their owners, and their titles when asked for (in the same batch,
    // which costs less than a second round trip for some of them); empty where the window list
    // is unavailable.
    static std::vector<Client> read(bool withTitles = false);
    // _NET_WM_PID of one window; nothing when it is not set.
    static std::optional<qint64> pid(uint32_t window);
};

} // namespace vorlex
