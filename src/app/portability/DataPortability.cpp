/*
 * Moves the data folder into a zip archive and back. An export asks for a path, copies the folder
 * into a temporary one on a worker, adds the manifest and zips the result. An import asks for an
 * archive and a confirmation, unpacks and checks it, pauses the stores, lays the items over the
 * data folder and starts the program again. The dialogs are awaited without blocking the event
 * loop, while the file work sits in plain blocking functions run as background jobs. Import's two
 * jobs share nothing but the path of the unpacked folder, so their order matters.
 */
#include "app/portability/DataPortability.h"

#include "app/portability/DataArchive.h"
#include "app/portability/DataFolderOverlay.h"
#include "app/portability/FileTree.h"
#include "app/portability/SQLiteBackup.h"
#include "app/portability/StorePauses.h"
#include "foundation/AppVersion.h"
#include "foundation/AtomicFile.h"
#include "foundation/Clock.h"
#include "foundation/JSONValue.h"
#include "foundation/Job.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/OneShot.h"
#include "foundation/Paths.h"
#include "foundation/UuidSource.h"
#include "llm/BackgroundWork.h"
#include "mcp/MCPRegistry.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>

namespace vorlex::DataPortability {
namespace {

using namespace std::chrono_literals;

// 1 GiB, 1073741824 bytes, which unpackBound takes off the free space so that an import does not
// fill a disk.
constexpr qint64 kKeepFree = qint64(1) << 30;
const QString kServersFile = QStringLiteral("mcp-servers.json");

// Only builds a path and creates nothing. The new UUID in each call matters because
// FileTree::makeFolder fails on a folder that already exists.
QString temporaryFolder(const QString& prefix)
{
    return QDir::tempPath() + QLatin1Char('/') + prefix + UuidSource::text(UuidSource::next());
}

QString child(const QString& folder, const QString& name) { return folder + QLatin1Char('/') + name; }

// since is an earlier reading of the same monotonic clock, not a length of time: called 2340 ms
// after it, this gives "2.3".
QString seconds(Clock::Duration since)
{
    return QString::number(double((Clock::sharedMonotonic() - since).count()) / 1000.0, 'f', 1);
}

// Folders and regular files; databases through SQLite, without their logs.
void copyForExport(const QString& source, const QString& target)
{
    const QString name = QFileInfo(source).fileName();
    switch (FileTree::kindOf(source)) {
    case FileTree::Kind::folder:
        // The folder comes before its items, since makeFolder and the copies need an existing
        // parent.
        FileTree::makeFolder(target);
        for (const QString& item : FileTree::names(source))
            copyForExport(child(source, item), child(target, item));
        break;
    case FileTree::Kind::file:
        // A plain copy of a database in use could miss changes that are still in its log; SQLite
        // reads through the log, so the copy is complete without it. For example "a.sqlite" goes
        // through SQLite and "a.sqlite-wal" is left out, but "a-wal" is copied like any other file
        // because no database name precedes its suffix.
        if (SQLiteBackup::isDatabase(name))
            SQLiteBackup::copy(source, target);
        else if (!SQLiteBackup::isCompanion(name))
            FileTree::copyFile(source, target);
        break;
    case FileTree::Kind::other: logInfo(QStringLiteral("Dışa aktarma: bağlantı ya da özel dosya atlandı: %1").arg(source)); break;
    // An item can vanish between the listing of its folder and this look at it, as the stores keep
    // running during an export; that does not fail the export.
    case FileTree::Kind::missing: break;
    }
}

bool isManifestOfOurs(const QString& path)
{
    if (FileTree::kindOf(path) != FileTree::Kind::file)
        return false;
    std::optional<QByteArray> bytes;
    try {
        bytes = AtomicFile::read(path);
    } catch (const AppError&) {
        // An unreadable manifest counts as none, so the caller reports notAnExport and not a file
        // error.
        return false;
    }
    const JSONValue manifest = bytes ? JSONValue::parse(*bytes) : JSONValue();
    const JSONValue* app = manifest.member("app");
    // The type is checked before the string is dereferenced. The name must match exactly,
    // including case; the manifest's other members play no part in this answer.
    return app && app->isString() && *app->stringValue() == "Vorlex";
}

// On success the unpacked folder stays for overlayItems, which removes it; a failed check removes
// it here.
void unpackAndCheck(const QString& archive, const QString& unpacked, const UnpackBound& bound)
{
    DataArchive::extract(archive, unpacked, bound);
    try {
        if (!isManifestOfOurs(child(unpacked, kManifestName)))
            throw Failure::notAnExport();
        // Done on the unpacked copy, so the data folder never receives a server list that is still
        // switched on.
        disableImportedServers(child(unpacked, kServersFile));
    } catch (...) {
        FileTree::removeFolder(unpacked);
        throw;
    }
}

// Expects the stores to be paused, since it replaces their files. Either way the unpacked folder
// is gone afterwards, and on failure the exception goes on to readArchive, which resumes the
// stores.
void overlayItems(const QString& unpacked, const QString& dataFolder)
{
    DataFolderOverlay overlay(dataFolder);
    try {
        // Inside the try, so that parents made for a data folder that did not exist are undone as
        // well.
        overlay.makeDataFolder();
        for (const QString& name : FileTree::names(unpacked))
            if (name != kManifestName && !excludedItems().contains(name))
                overlay.copyTree(child(unpacked, name), child(dataFolder, name));
    } catch (...) {
        // The data folder is put back first; removing the temporary copy is only tidying and must
        // not come in between.
        overlay.rollback();
        FileTree::removeFolder(unpacked);
        throw;
    }
    // The backup may go only now that the last item is in place; from here on there is no way
    // back.
    overlay.commit();
    FileTree::removeFolder(unpacked);
}

// The disk that holds path, or its nearest existing parent, and its free bytes.
std::pair<dev_t, qint64> diskOf(QString path)
{
    struct stat place;
    // The data folder may not exist before the first import, so the walk goes up until something
    // does: with "/a/b/c" missing and "/a/b" present, the disk of "/a/b" is taken.
    while (::stat(QFile::encodeName(path).constData(), &place) != 0) {
        const QString parent = QFileInfo(path).absolutePath();
        // The parent of the root is the root itself, which ends the walk; no disk and no free
        // space are reported.
        if (parent == path)
            return {0, 0};
        path = parent;
    }
    struct statvfs info;
    // A failed query counts as no free space, which makes the import's bound negative, not
    // generous.
    if (::statvfs(QFile::encodeName(path).constData(), &info) != 0)
        return {place.st_dev, 0};
    // f_bavail counts the blocks open to ordinary users, without those reserved for root, in units
    // of f_frsize: 1000 blocks of 4096 bytes are 4096000 bytes. Both are widened before the
    // multiplication.
    return {place.st_dev, qint64(info.f_bavail) * qint64(info.f_frsize)};
}

// In units of 1 GiB with one decimal: 1610612736 bytes give "1.5".
QString gigabytes(qint64 bytes) { return QString::number(double(bytes) / double(qint64(1) << 30), 'f', 1); }

QString archiveFilter()
{
    return Localization::shared().string(QStringLiteral("settings.data.archiveFilter")) + QStringLiteral(" (*.zip)");
}

// The save panel of the export or the open panel of the import: the chosen path, or none
// when the user cancels.
QCoro::Task<std::optional<QString>> chooseArchive(QFileDialog::AcceptMode mode, QWindow* islandPanel)
{
    const bool saving = mode == QFileDialog::AcceptSave;
    QFileDialog dialog(nullptr, Localization::shared().string(saving ? QStringLiteral("settings.data.export.title")
                                                                     : QStringLiteral("settings.data.import.title")));
    dialog.setAcceptMode(mode);
    // Saving has to accept a name that does not exist yet; opening accepts only a file that does.
    dialog.setFileMode(saving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilter(archiveFilter());
    dialog.setDirectory(Paths::documentsDir());
    if (saving) {
        // Added when the user types a name without a suffix: "backup" becomes "backup.zip".
        dialog.setDefaultSuffix(QStringLiteral("zip"));
        dialog.selectFile(defaultExportName(Clock::sharedNow()));
    }
    logInfo(saving ? QStringLiteral("Dışa aktarma: kayıt penceresi açılıyor.")
                   : QStringLiteral("İçe aktarma: dosya seçme penceresi açılıyor."));
    const int result = co_await presentPanel(dialog, islandPanel, true);
    const QStringList files = dialog.selectedFiles();
    // Both tests are needed: the suggested name may be listed after a cancel too, and first() must
    // not be called on an empty list.
    if (result == QDialog::Accepted && !files.isEmpty())
        co_return files.first();
    logInfo(saving ? QStringLiteral("Dışa aktarma: vazgeçildi.") : QStringLiteral("İçe aktarma: vazgeçildi."));
    co_return std::nullopt;
}

} // namespace

// Sorts an error number into three messages: a name that is too long has its own text, numbers
// that speak of bad content mean a damaged archive, and the rest get the system's wording, such as
// "No space left on device" for ENOSPC.
Failure Failure::archiving(int errorNumber)
{
    const Localization& texts = Localization::shared();
    if (errorNumber == ENAMETOOLONG)
        return Failure(Kind::archiving, texts.string(QStringLiteral("settings.data.archive.nameTooLong")));
    // The library's own numbers (-1, a format or a use error) all come from what it read.
    if (errorNumber <= 0 || errorNumber == EILSEQ || errorNumber == EINVAL)
        return Failure(Kind::archiving, texts.string(QStringLiteral("settings.data.archive.damaged")));
    return Failure(Kind::archiving, QString::fromStdString(std::generic_category().message(errorNumber)));
}

Failure Failure::notAnExport()
{
    return Failure(Kind::notAnExport, Localization::shared().string(QStringLiteral("settings.data.import.notExport")));
}

// unpackBound gives a negative room when less than 1 GiB is free, so it is raised to zero for the
// message: 0.4 GiB free on a separate disk is a room of -0.6 and reads "0.0".
Failure Failure::noRoom(qint64 declared, qint64 room)
{
    return Failure(Kind::tooLarge, Localization::shared().format(QStringLiteral("settings.data.import.noRoom"),
                                                                 {gigabytes(declared), gigabytes(std::max<qint64>(0, room))}));
}

Failure Failure::overCap(qint64 declared, qint64 cap)
{
    return Failure(Kind::tooLarge, Localization::shared().format(QStringLiteral("settings.data.import.overCap"),
                                                                 {gigabytes(declared), gigabytes(cap)}));
}

Failure Failure::moreThanDeclared()
{
    return Failure(Kind::tooLarge, Localization::shared().string(QStringLiteral("settings.data.import.moreThanDeclared")));
}

Failure Failure::conflictingItem(const QString& name)
{
    return Failure(Kind::conflictingItem,
                   Localization::shared().format(QStringLiteral("settings.data.import.conflictingItem"), {name}));
}

const QSet<QString>& excludedItems()
{
    // Built once, on the first call, and only read afterwards, so the worker jobs can use the
    // reference without a lock.
    static const QSet<QString> items{QStringLiteral("Models"), QStringLiteral("clipboard"),
                                     QStringLiteral("metrics.json"), QStringLiteral(".DS_Store")};
    return items;
}

// The day is the UTC one, which can differ from the user's: 01:30 on 2 March at UTC+3 gives a name
// for 1 March.
QString defaultExportName(const QDateTime& now)
{
    return QStringLiteral("Vorlex-") + now.toUTC().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".zip");
}

// isManifestOfOurs looks for exactly this "app" value, so a change to the key or the value here
// makes new archives fail their own import.
QByteArray manifest(const QDateTime& date)
{
    return JSONValue::object({{"app", JSONValue("Vorlex")},
                              {"build", JSONValue(AppVersion::buildNumber())},
                              {"date", JSONValue(date.toUTC().toString(Qt::ISODate))},
                              {"format", JSONValue(1)}})
        .jsonBytes();
}

// Uses show and a one-time result in place of exec, so no nested event loop runs. The caller must
// keep dialog alive until the task ends; both callers hold it in their own coroutine frame.
QCoro::Task<int> presentPanel(QDialog& dialog, QWindow* islandPanel, bool isFilePanel)
{
    if (islandPanel && islandPanel->isVisible()) {
        if (isFilePanel)
            logInfo(QStringLiteral("Panel adaya sheet olarak bağlanıyor."));
        dialog.setWindowModality(Qt::WindowModal);
        // Called for its side effect: it creates the native window, without which windowHandle
        // would be null on the next line.
        dialog.winId();
        dialog.windowHandle()->setTransientParent(islandPanel);
    } else {
        dialog.setWindowModality(Qt::ApplicationModal);
        // Set before show, since changing the flags of a visible widget hides it.
        dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
        if (isFilePanel)
            logInfo(QStringLiteral("Panel: ada bulunamadı, bağımsız modal yola düşüldü."));
    }
    OneShot<int> finished;
    // Connected before show, so that no result is missed. The lambda resumes its own copy of
    // finished, which stands for the same wait as the one awaited below.
    QObject::connect(&dialog, &QDialog::finished, [finished](int result) mutable { finished.resume(result); });
    dialog.show();
    // Centred once it has its final size.
    if (isFilePanel && !dialog.windowHandle()->transientParent()) {
        // Uses the frame, title bar included, because move places the frame's corner: an 800 by
        // 600 frame on a free area of 1920 by 1080 at the origin goes to (560, 240).
        QRect frame = dialog.frameGeometry();
        frame.moveCenter(dialog.screen()->availableGeometry().center());
        dialog.move(frame.topLeft());
    }
    dialog.raise();
    dialog.activateWindow();
    co_return co_await finished;
}

// Only picks the path; nothing is written until it is passed to exportArchive.
QCoro::Task<std::optional<QString>> exportData(QWindow* islandPanel)
{
    return chooseArchive(QFileDialog::AcceptSave, islandPanel);
}

// destination is taken by value because the coroutine still reads it after it has been suspended;
// a reference could outlive the caller's string.
QCoro::Task<void> exportArchive(QString destination)
{
    const QString dataFolder = Paths::dataDir();
    const Clock::Duration start = Clock::sharedMonotonic();
    // The work is a named local, not a temporary inside co_await: GCC 12 destroys such
    // temporaries of a coroutine twice.
    auto work = [dataFolder, destination](const CancelToken&) {
        writeArchive(dataFolder, destination);
        return true;
    };
    co_await BackgroundWork::run(std::move(work), {});
    // Read after the work, when the new archive is in place: 5767168 bytes are logged as 5.5 MB.
    const double megabytes = double(QFileInfo(destination).size()) / 1048576.0;
    logInfo(QStringLiteral("Veriler dışa aktarıldı: %1 (%2 sn, %3 MB)")
                .arg(QFileInfo(destination).fileName(), seconds(start), QString::number(megabytes, 'f', 1)));
}

QCoro::Task<std::optional<QString>> importData(QWindow* islandPanel)
{
    const std::optional<QString> archive = co_await chooseArchive(QFileDialog::AcceptOpen, islandPanel);
    if (!archive)
        co_return std::nullopt;
    const Localization& texts = Localization::shared();
    QMessageBox confirm;
    confirm.setIcon(QMessageBox::Warning);
    confirm.setWindowTitle(QStringLiteral("Vorlex"));
    // Keeps the box from taking a translated text that looks like markup for rich text.
    confirm.setTextFormat(Qt::PlainText);
    confirm.setText(texts.string(QStringLiteral("settings.data.import.confirmTitle")));
    confirm.setInformativeText(texts.string(QStringLiteral("settings.data.import.confirmText")));
    QPushButton* replace = confirm.addButton(texts.string(QStringLiteral("settings.data.import.confirmOK")),
                                             QMessageBox::AcceptRole);
    confirm.addButton(texts.string(QStringLiteral("common.cancel")), QMessageBox::RejectRole);
    confirm.setDefaultButton(replace);
    co_await presentPanel(confirm, islandPanel, false);
    // The clicked button is compared, not the result of the dialog, whose value has no fixed
    // meaning for buttons added by hand. Closing the box without a choice counts as a refusal.
    if (confirm.clickedButton() == replace)
        co_return archive;
    logInfo(QStringLiteral("İçe aktarma: onay verilmedi."));
    co_return std::nullopt;
}

// relaunch is reached only when readArchive did not throw. It must follow a success, because the
// stores are still paused then and this process cannot go on working.
QCoro::Task<void> importArchive(QString archive)
{
    const QString dataFolder = Paths::dataDir();
    const Clock::Duration start = Clock::sharedMonotonic();
    co_await readArchive(archive, dataFolder, unpackBound(dataFolder), StorePauses::shared());
    logInfo(QStringLiteral("Veriler içe aktarıldı (%1 sn) — uygulama yeniden başlatılıyor.").arg(seconds(start)));
    relaunch(QCoreApplication::applicationFilePath());
}

// Blocks the calling thread. The temporary folder is removed on both ways out, and a failure is
// passed on after that.
void writeArchive(const QString& dataFolder, const QString& destination)
{
    const QString folder = temporaryFolder(QStringLiteral("vorlex-export-"));
    FileTree::makeFolder(folder);
    try {
        // With no data folder yet, the archive holds the manifest alone and is still a valid
        // export.
        const QStringList names = FileTree::kindOf(dataFolder) == FileTree::Kind::missing ? QStringList()
                                                                                         : FileTree::names(dataFolder);
        for (const QString& name : names)
            if (!excludedItems().contains(name))
                copyForExport(child(dataFolder, name), child(folder, name));
        // Written after the items, so that an item of the same name from the data folder cannot
        // take the manifest's place.
        AtomicFile::write(child(folder, kManifestName), manifest(Clock::sharedNow()));
        // Written beside the destination and renamed over it: an earlier archive there stays
        // whole until the new one is.
        AtomicFile::writeWith(destination, [&folder](int fd) { DataArchive::write(folder, fd); });
    } catch (...) {
        FileTree::removeFolder(folder);
        throw;
    }
    FileTree::removeFolder(folder);
}

UnpackBound unpackBound(const QString& dataFolder)
{
    const auto [temporaryDisk, temporaryFree] = diskOf(QDir::tempPath());
    const auto [dataDisk, dataFree] = diskOf(dataFolder);
    UnpackBound bound;
    // On one disk the unpacked copy and the copy in the data folder share the space: 21 GiB free
    // allow (21 - 1) / 2 = 10 GiB. On two disks each holds one copy and the fuller one decides: 5
    // and 50 GiB free allow 4 GiB.
    bound.room = temporaryDisk == dataDisk ? (dataFree - kKeepFree) / 2 : std::min(temporaryFree, dataFree) - kKeepFree;
    return bound;
}

void disableImportedServers(const QString& serversFile)
{
    // An export without a server list is valid, and no list is made for it.
    if (FileTree::kindOf(serversFile) == FileTree::Kind::missing)
        return;
    std::optional<QByteArray> bytes = AtomicFile::read(serversFile);
    auto [servers, failure] = MCPRegistry::decodeFile(bytes.value_or(QByteArray()));
    if (!servers) {
        // The exact reason goes only to the log; the user gets the general message of notAnExport.
        logError(QStringLiteral("İçe aktarma: MCP sunucu listesi okunamadı: ") + failure);
        throw Failure::notAnExport();
    }
    for (MCPServerConfig& server : *servers) {
        server.enabled = false;
        server.allowedTools.clear();
        // The user picks the tools once the server is on; nothing is allowed on its own.
        server.didSeedTools = true;
        server.imported = true;
    }
    // Written from the decoded list, even an empty one, so the file that moves on is the
    // registry's own encoding and not the archive's bytes.
    AtomicFile::write(serversFile, MCPRegistry::encodeFile(*servers));
    if (!servers->isEmpty())
        logInfo(QStringLiteral("İçe aktarma: %1 MCP sunucusu kapalı olarak alındı.").arg(servers->size()));
}

// The strings are taken by value to survive the suspensions, but pauses is a reference and must
// outlive the task.
QCoro::Task<void> readArchive(QString archive, QString dataFolder, UnpackBound bound, StorePauses& pauses)
{
    const QString unpacked = temporaryFolder(QStringLiteral("vorlex-import-"));
    // Named locals, as in exportArchive. Nothing stops before the archive has proved to be an
    // export.
    auto unpack = [archive, unpacked, bound](const CancelToken&) {
        unpackAndCheck(archive, unpacked, bound);
        return true;
    };
    auto overlay = [unpacked, dataFolder](const CancelToken&) {
        overlayItems(unpacked, dataFolder);
        return true;
    };
    co_await BackgroundWork::run(std::move(unpack), {});
    // Waits until the stores have paused; starting the overlay earlier would replace files that
    // they may still be writing.
    co_await pauses.pauseAll();
    try {
        co_await BackgroundWork::run(std::move(overlay), {});
    } catch (...) {
        // overlayItems has already rolled back when its exception arrives here, so the stores
        // resume on their old files.
        pauses.resumeAll();
        throw;
    }
}

// The new process hands this id to RelaunchWait::waitFor; process 4242 passes "--relaunch-after"
// and "4242".
QStringList relaunchArguments()
{
    return {QStringLiteral("--relaunch-after"), QString::number(QCoreApplication::applicationPid())};
}

void relaunch(const QString& program)
{
    if (!QProcess::startDetached(program, relaunchArguments()))
        logError(QStringLiteral("Uygulama yeniden başlatılamadı: %1").arg(program));
    // relaunch returns at once and the quit comes later from this job, which leaves its caller
    // time to finish. The delay is far below the 10 s for which the new process waits.
    Job::start([](CancelToken token) -> QCoro::Task<void> {
        co_await Clock::shared().sleep(200ms, token);
        QCoreApplication::quit();
    });
}

} // namespace vorlex::DataPortability
