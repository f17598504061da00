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

    // Whether program runs from where `cmake --install` put it: <prefix>/bin beside
    // <prefix>/share/applications/vorlex.desktop.
    static bool isInstalled(const QString& program);

    // enabled: write the entry for the running program unless it is already enabled, or
    // awaits the user's approval and leavePending is set; a program that is not installed is
    // not registered, with a log line that says why. Disabled: remove an enabled entry.
    // Failures are logged, not thrown.
    static void setLaunchAtLogin(bool enabled, bool leavePending);
    static void setLaunchAtLogin(bool enabled, bool leavePending, const QString& program);
};

} // namespace vorlex
