#pragma once

#include <QtCore/QString>

namespace vorlex {

// Starting the program at login, as an XDG autostart entry ("vorlex.desktop" in
// $XDG_CONFIG_HOME/autostart). The status is read back from that file every time.
class LoginItem {
public:
    enum class Status {
        notRegistered,
        enabled,
        // The entry exists but the user switched it off in the desktop's start-up settings
        // (Hidden=true or X-GNOME-Autostart-enabled=false): only an explicit choice turns it on.
        requiresApproval,
    };

    static QString entryPath();
    static Status status();

    // enabled: write the entry unless it is already enabled, or awaits the user's approval and
    // leavePending is set. Disabled: remove an enabled entry. Failures are logged, not thrown.
    static void setLaunchAtLogin(bool enabled, bool leavePending);
};

} // namespace vorlex
