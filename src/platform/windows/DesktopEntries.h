#pragma once

#include <QtCore/QString>

#include <optional>

namespace vorlex {

// The installed desktop entries (applications/ below the XDG data folders), which name an
// application and give its identifier: the desktop-file id ("org.gnome.TextEditor",
// "google-chrome"). The index is read once and again whenever a folder changes.
class DesktopEntries {
public:
    struct Match {
        QString id;
        // Name in the system locale (Name[ll_CC], Name[ll], then Name).
        QString name;
    };

    // The entry of a running application: one whose StartupWMClass is the window's class or
    // instance, else whose id is one of them (lower-cased too), else whose Exec or TryExec
    // program is the same executable.
    static std::optional<Match> find(const QString& className, const QString& instanceName,
                                     const QString& executable);
};

} // namespace vorlex
