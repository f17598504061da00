#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace vorlex {

// The alert sounds of the installed freedesktop sound theme. A sound is stored by name; names
// the theme lacks (those of other systems, among them the registered defaults "Blow" and
// "Glass") resolve through one table to a theme sound, while the stored name stays as it is.
class SystemSounds {
public:
    // The theme's sound folders: "sounds/freedesktop/stereo" under XDG_DATA_HOME and each of
    // XDG_DATA_DIRS, the user's first.
    static QStringList themeFolders();
    // The names of the ".oga" files in the folders (exactly that extension, case-sensitive),
    // without the extension, each once, sorted by plain string comparison.
    static QStringList list(const QStringList& folders);
    // list(themeFolders()), read once per process.
    static const QStringList& installed();
    // The file to play for a stored name: the theme sound of that name, else its counterpart
    // in the table; nothing for the empty name (no sound) and for unknown names.
    static std::optional<QString> file(const QString& name);
    // The theme sound that stands in for a name from another system, or name itself.
    static QString themeName(const QString& name);
};

} // namespace vorlex
