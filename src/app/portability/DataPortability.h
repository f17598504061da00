#pragma once

#include "foundation/AppError.h"

#include <QCoro/QCoroTask>
#include <QtCore/QDateTime>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

class QDialog;
class QWindow;

namespace vorlex {

class StorePauses;

// Saves the user's data folder ($XDG_DATA_HOME/Vorlex) to one zip archive and restores it from
// one. Export copies the folder, minus a few items, with the manifest "vorlex-export.json"
// into a temporary folder and archives that; import unpacks an archive into a temporary folder,
// checks its manifest, lays its items over the data folder and starts the program again, so
// that every store reads the new files. The settings' data card calls the four operations.
namespace DataPortability {

// The manifest at the root of every archive.
inline const QString kManifestName = QStringLiteral("vorlex-export.json");

// How much an import may unpack, whatever the archive's own size.
struct UnpackBound {
    // The free space of the disks it writes to, less the last gigabyte.
    qint64 room = 0;
    // An absolute cap: no data folder of ours comes near it.
    qint64 cap = qint64(32) << 30;
};

// An export or import that did not go through; the message is for the user.
class Failure : public AppError {
public:
    enum class Kind {
        // The archive library failed; the message says what its error number means.
        archiving,
        // No manifest, one of another application, or an entry no export of ours holds.
        notAnExport,
        // The archive unpacks to more than the room it may take; the message names the limit.
        tooLarge,
        // A file in the archive where the data folder has a folder, or the other way round.
        conflictingItem,
    };

    static Failure archiving(int errorNumber);
    static Failure notAnExport();
    // The sizes declared, against the free space less the last gigabyte, or against the cap.
    static Failure noRoom(qint64 declared, qint64 room);
    static Failure overCap(qint64 declared, qint64 cap);
    // More was written than the entries declared.
    static Failure moreThanDeclared();
    // name: the item's path in the data folder.
    static Failure conflictingItem(const QString& name);

    Kind kind() const { return m_kind; }

private:
    Failure(Kind kind, QString message) : AppError(std::move(message)), m_kind(kind) {}

    Kind m_kind;
};

// The top-level names that export never copies and import never writes: "Models",
// "clipboard", "metrics.json", ".DS_Store". Deeper items of these names are copied.
const QSet<QString>& excludedItems();

// "Vorlex-" and the UTC date of now, "yyyy-MM-dd", and ".zip".
QString defaultExportName(const QDateTime& now);
// The manifest of an export made at date: compact, keys sorted.
QByteArray manifest(const QDateTime& date);

// Asks where to save the archive: the path, or none when the user cancels. The dialog belongs
// to islandPanel while that is on screen.
QCoro::Task<std::optional<QString>> exportData(QWindow* islandPanel);
// Writes the archive of the data folder to destination, off the main thread. Throws Failure or
// the file system's AppError.
QCoro::Task<void> exportArchive(QString destination);
// Asks for an archive and for confirmation: the path, or none when the user cancels or
// declines.
QCoro::Task<std::optional<QString>> importData(QWindow* islandPanel);
// Imports the archive into the data folder and, when that succeeded, starts the program again
// and ends this process. Throws Failure or the file system's AppError; the data folder is then
// as it was.
QCoro::Task<void> importArchive(QString archive);

// Shows dialog and waits for its result: window-modal and transient for islandPanel while that
// is on screen, else application-modal above other windows (centred when it is a file panel).
QCoro::Task<int> presentPanel(QDialog& dialog, QWindow* islandPanel, bool isFilePanel);

// The work of an export, on the calling thread: the archive replaces destination only once it
// is whole.
void writeArchive(const QString& dataFolder, const QString& destination);
// The bound of an import into dataFolder: the free space of the temporary folder's and the
// data folder's disks but 1 GiB (halved when they are one disk, which then holds both copies).
UnpackBound unpackBound(const QString& dataFolder);
// The work of an import, without the new start: unpacks and checks the archive on a worker
// thread, turns its MCP servers off (below), pauses the stores, then lays the items over
// dataFolder, keeping what it replaces until it is done; a failure puts everything back and
// lets the stores go on. After success the stores stay paused. The temporary copy is removed
// whatever happens.
QCoro::Task<void> readArchive(QString archive, QString dataFolder, UnpackBound bound, StorePauses& pauses);

// The servers of an archive's "mcp-servers.json" come in off, with empty allow-lists, marked
// imported, so nothing in an archive runs before the user has seen its command or address
// and turned it on. A file the registry cannot read makes the archive notAnExport.
void disableImportedServers(const QString& serversFile);

// The arguments of the new start: "--relaunch-after" and this process's id.
QStringList relaunchArguments();
// Starts program detached with those arguments (no shell sees them) and ends this process
// 0.2 s later on the Clock; a program that cannot start is logged and the process still ends.
void relaunch(const QString& program);

} // namespace DataPortability
} // namespace vorlex
