#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>
#include <vector>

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
        // Its categories name it a terminal emulator (TerminalEmulator).
        bool terminal = false;
    };

    // The entry of a running application: one whose StartupWMClass is the window's class or
    // instance, else whose id is one of them (lower-cased too), else whose Exec or TryExec
    // program is the same executable.
    // An installed application entry.
    struct Application {
        QString id;
        QString name;
        QString path;
        // The Exec line as written (field codes and quoting still in it).
        QString exec;
    };
    // Every application entry, the user's folder first, then the XDG data folders in order and
    // the Flatpak exports; an entry hides a later one of the same id.
    static std::vector<Application> applications();
    // The program and arguments of an entry's Exec line, unquoted and unescaped as the desktop
    // entry format says, with the field codes for files and addresses dropped (nothing is
    // opened with it), %c the name and %k the entry's path. Nothing for a line that does not
    // parse (an open quote, a bare reserved character).
    static std::optional<QStringList> commandLine(const Application& entry);

    static std::optional<Match> find(const QString& className, const QString& instanceName,
                                     const QString& executable);
};

} // namespace vorlex
