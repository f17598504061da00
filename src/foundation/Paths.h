#pragma once

#include <QtCore/QString>

namespace vorlex {

// The program's folders, from the XDG base-directory variables, read on every call so a test
// can redirect all of them through the environment. Nothing here creates a folder.
namespace Paths {

QString home();
// $XDG_DATA_HOME/Vorlex: every store's files.
QString dataDir();
// $XDG_CONFIG_HOME/Vorlex: the settings file.
QString configDir();
// $XDG_CONFIG_HOME itself (autostart entries live below it).
QString configHome();
// $XDG_STATE_HOME/Vorlex: the log file.
QString stateDir();
// $XDG_CACHE_HOME/Vorlex.
QString cacheDir();
// The user's documents folder (XDG_DOCUMENTS_DIR of user-dirs.dirs, else ~/Documents).
QString documentsDir();
// $XDG_STATE_HOME/Vorlex/Vorlex.log.
QString logFile();

} // namespace Paths
} // namespace vorlex
