/*
 * Moves the application's data folder into and out of a zip archive and shows the panels that go
 * with it. exportData and importData only ask the user for a path; exportArchive and importArchive
 * then do the copying through BackgroundWork. An export gathers copies in a temporary folder, adds
 * a manifest and packs that folder. An import unpacks into a temporary folder, checks the
 * manifest, pauses the stores, lays the items over the data folder and relaunches the program.
 * Failures travel as exceptions along both paths.
 */
#include "app/DataPortability.h"

#include "app/DataArchive.h"
#include "app/DataFolderOverlay.h"
#include "app/FileTree.h"
#include "app/SQLiteBackup.h"
#include "app/StorePauses.h"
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
#include <sys/statvfs.h>

namespace vorlex::DataPortability {
namespace {

using namespace std::chrono_literals;

// unpackedLimit takes this 1 GiB off the free space before it offers the rest to an import.
constexpr qint64 kKeepFree = qint64(1) << 30;
// An archive is allowed 20 times its own size: a 5 MiB file gets 100 MiB, however much room the
// disk has.
constexpr qint64 kUnpackFactor = 20;

// Only builds a path, with a fresh UUID so that two runs do not share a folder. writeArchive
// creates the folder itself; readArchive passes the path on for extraction.
QString temporaryFolder(const QString& prefix)
{
    return QDir::tempPath() + QLatin1Char('/') + prefix + UuidSource::text(UuidSource::next());
}

QString child(const QString& folder, const QString& name) { return folder + QLatin1Char('/') + name; }

// The clock counts milliseconds, so a difference of 1500 gives "1.5".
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
        // Throws when the target already exists, so the whole tree needs a fresh target. The
        // folder has to be there before its items are copied into it.
        FileTree::makeFolder(target);
        for (const QString& item : FileTree::names(source))
            copyForExport(child(source, item), child(target, item));
        break;
    // Committed changes of a database may still sit in its log, and a plain copy of the main file
    // would lack them. The choice goes by the file name alone.
    case FileTree::Kind::file:
        if (SQLiteBackup::isDatabase(name))
            SQLiteBackup::copy(source, target);
        else if (!SQLiteBackup::isCompanion(name))
            FileTree::copyFile(source, target);
        break;
    case FileTree::Kind::other: logInfo(QStringLiteral("Dışa aktarma: bağlantı ya da özel dosya atlandı: %1").arg(source)); break;
    // An item can vanish between the listing of its folder and this check; it is left out and the
    // export goes on.
    case FileTree::Kind::missing: break;
    }
}

bool isManifestOfOurs(const QString& path)
{
    // kindOf does not follow links, so a manifest that is a symbolic link is refused here.
    if (FileTree::kindOf(path) != FileTree::Kind::file)
        return false;
    std::optional<QByteArray> bytes;
    try {
        bytes = AtomicFile::read(path);
    } catch (const AppError&) {
        // A manifest that cannot be read counts as not ours: the user is told that the archive is
        // no export instead of seeing a read error.
        return false;
    }
    const JSONValue manifest = bytes ? JSONValue::parse(*bytes) : JSONValue();
    const JSONValue* app = manifest.member("app");
    return app && app->isString() && *app->stringValue() == "Vorlex";
}

void unpackAndCheck(const QString& archive, const QString& unpacked, qint64 limit)
{
    DataArchive::extract(archive, unpacked, limit);
    // Checked on the unpacked copy, before readArchive pauses a store or the data folder is
    // touched. The copy is removed before the throw, since no later step would do it.
    if (!isManifestOfOurs(child(unpacked, kManifestName))) {
        QDir(unpacked).removeRecursively();
        throw Failure::notAnExport();
    }
}

void overlayItems(const QString& unpacked, const QString& dataFolder)
{
    DataFolderOverlay overlay(dataFolder);
    try {
        overlay.makeDataFolder();
        // The exclusions hold here as well as in writeArchive, so an archive that does contain
        // such an item cannot replace the local one. Only top-level names are compared.
        for (const QString& name : FileTree::names(unpacked))
            if (name != kManifestName && !excludedItems().contains(name))
                overlay.copyTree(child(unpacked, name), child(dataFolder, name));
    } catch (...) {
        overlay.rollback();
        QDir(unpacked).removeRecursively();
        // Passed on so that readArchive can resume the stores.
        throw;
    }
    overlay.commit();
    QDir(unpacked).removeRecursively();
}

// The free bytes of the disk that holds path, or of its nearest existing parent.
qint64 freeSpace(QString path)
{
    struct statvfs info;
    // statvfs fails for a path that does not exist yet, so each failure moves one folder up. The
    // parent of the root is the root itself, which ends the climb with 0.
    while (::statvfs(QFile::encodeName(path).constData(), &info) != 0) {
        const QString parent = QFileInfo(path).absolutePath();
        if (parent == path)
            return 0;
        path = parent;
    }
    // f_bavail leaves out the blocks reserved for root, and it counts in units of f_frsize.
    // Widening both factors first keeps the product in 64 bits.
    return qint64(info.f_bavail) * qint64(info.f_frsize);
}

QString archiveFilter()
{
    return Localization::shared().string(QStringLiteral("settings.data.archiveFilter")) + QStringLiteral(" (*.zip)");
}

// The save panel of the export or the open panel of the import: the chosen path, or none
// when the user cancels.
QCoro::Task<std::optional<QString>> chooseArchive(QFileDialog::AcceptMode mode, QWindow* islandPanel)
{
    const bool saving = mode == QFileDialog::AcceptSave;
    // Lives in the coroutine frame, so it outlasts the wait below and its selection can still be
    // read afterwards.
    QFileDialog dialog(nullptr, Localization::shared().string(saving ? QStringLiteral("settings.data.export.title")
                                                                     : QStringLiteral("settings.data.import.title")));
    dialog.setAcceptMode(mode);
    dialog.setFileMode(saving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilter(archiveFilter());
    dialog.setDirectory(Paths::documentsDir());
    if (saving) {
        dialog.setDefaultSuffix(QStringLiteral("zip"));
        dialog.selectFile(defaultExportName(Clock::sharedNow()));
    }
    logInfo(saving ? QStringLiteral("Dışa aktarma: kayıt penceresi açılıyor.")
                   : QStringLiteral("İçe aktarma: dosya seçme penceresi açılıyor."));
    const int result = co_await presentPanel(dialog, islandPanel, true);
    const QStringList files = dialog.selectedFiles();
    if (result == QDialog::Accepted && !files.isEmpty())
        co_return files.first();
    logInfo(saving ? QStringLiteral("Dışa aktarma: vazgeçildi.") : QStringLiteral("İçe aktarma: vazgeçildi."));
    co_return std::nullopt;
}

} // namespace

Failure Failure::archiving(int errorNumber)
{
    return Failure(Kind::archiving, QStringLiteral("libarchive ") + QString::number(errorNumber));
}

Failure Failure::notAnExport()
{
    return Failure(Kind::notAnExport, Localization::shared().string(QStringLiteral("settings.data.import.notExport")));
}

Failure Failure::tooLarge()
{
    return Failure(Kind::tooLarge, Localization::shared().string(QStringLiteral("settings.data.import.tooLarge")));
}

const QSet<QString>& excludedItems()
{
    // Names of top-level items, compared exactly and with case. An item of the same name deeper in
    // the tree is still exported.
    static const QSet<QString> items{QStringLiteral("Models"), QStringLiteral("clipboard"),
                                     QStringLiteral("metrics.json"), QStringLiteral(".DS_Store")};
    return items;
}

QString defaultExportName(const QDateTime& now)
{
    // The day is the UTC day: at 01:00 in a zone three hours ahead, the name carries the previous
    // date.
    return QStringLiteral("Vorlex-") + now.toUTC().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".zip");
}

QByteArray manifest(const QDateTime& date)
{
    // isManifestOfOurs compares the "app" value; changing it here alone would make new exports
    // fail their own import.
    return JSONValue::object({{"app", JSONValue("Vorlex")},
                              {"build", JSONValue(AppVersion::buildNumber())},
                              {"date", JSONValue(date.toUTC().toString(Qt::ISODate))},
                              {"format", JSONValue(1)}})
        .jsonBytes();
}

// Shows the dialog without a nested event loop and completes with its result code. The caller must
// keep the dialog alive until then.
QCoro::Task<int> presentPanel(QDialog& dialog, QWindow* islandPanel, bool isFilePanel)
{
    if (islandPanel && islandPanel->isVisible()) {
        if (isFilePanel)
            logInfo(QStringLiteral("Panel adaya sheet olarak bağlanıyor."));
        dialog.setWindowModality(Qt::WindowModal);
        // Asking for the id creates the native window; before that windowHandle() is null and the
        // next line would dereference it.
        dialog.winId();
        dialog.windowHandle()->setTransientParent(islandPanel);
    } else {
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
        if (isFilePanel)
            logInfo(QStringLiteral("Panel: ada bulunamadı, bağımsız modal yola düşüldü."));
    }
    // The handler's copy and the awaited object stand for the same result. It is connected before
    // show(), so an early close is not missed.
    OneShot<int> finished;
    QObject::connect(&dialog, &QDialog::finished, [finished](int result) mutable { finished.resume(result); });
    dialog.show();
    // Centred once it has its final size.
    if (isFilePanel && !dialog.windowHandle()->transientParent()) {
        QRect frame = dialog.frameGeometry();
        frame.moveCenter(dialog.screen()->availableGeometry().center());
        dialog.move(frame.topLeft());
    }
    dialog.raise();
    dialog.activateWindow();
    co_return co_await finished;
}

QCoro::Task<std::optional<QString>> exportData(QWindow* islandPanel)
{
    return chooseArchive(QFileDialog::AcceptSave, islandPanel);
}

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
    confirm.setTextFormat(Qt::PlainText);
    confirm.setText(texts.string(QStringLiteral("settings.data.import.confirmTitle")));
    confirm.setInformativeText(texts.string(QStringLiteral("settings.data.import.confirmText")));
    QPushButton* replace = confirm.addButton(texts.string(QStringLiteral("settings.data.import.confirmOK")),
                                             QMessageBox::AcceptRole);
    confirm.addButton(texts.string(QStringLiteral("common.cancel")), QMessageBox::RejectRole);
    confirm.setDefaultButton(replace);
    // The result is ignored because a message box with custom buttons does not report a plain
    // accepted code; the clicked button decides instead.
    co_await presentPanel(confirm, islandPanel, false);
    if (confirm.clickedButton() == replace)
        co_return archive;
    logInfo(QStringLiteral("İçe aktarma: onay verilmedi."));
    co_return std::nullopt;
}

// The limit is worked out before anything is unpacked. An exception from readArchive skips the
// relaunch.
QCoro::Task<void> importArchive(QString archive)
{
    const QString dataFolder = Paths::dataDir();
    const Clock::Duration start = Clock::sharedMonotonic();
    co_await readArchive(archive, dataFolder, unpackedLimit(archive, dataFolder), StorePauses::shared());
    logInfo(QStringLiteral("Veriler içe aktarıldı (%1 sn) — uygulama yeniden başlatılıyor.").arg(seconds(start)));
    relaunch(QCoreApplication::applicationFilePath());
}

void writeArchive(const QString& dataFolder, const QString& destination)
{
    const QString folder = temporaryFolder(QStringLiteral("vorlex-export-"));
    // Outside the try: if this fails, there is no folder to remove.
    FileTree::makeFolder(folder);
    try {
        for (const QString& name : FileTree::names(dataFolder))
            if (!excludedItems().contains(name))
                copyForExport(child(dataFolder, name), child(folder, name));
        AtomicFile::write(child(folder, kManifestName), manifest(Clock::sharedNow()));
        // Written beside the destination and renamed over it: an earlier archive there stays
        // whole until the new one is.
        AtomicFile::writeWith(destination, [&folder](int fd) { DataArchive::write(folder, fd); });
    } catch (...) {
        QDir(folder).removeRecursively();
        throw;
    }
    QDir(folder).removeRecursively();
}

qint64 unpackedLimit(const QString& archive, const QString& dataFolder)
{
    // Both places count because the data is unpacked in one and then copied to the other; the
    // fuller disk decides.
    const qint64 room = std::min(freeSpace(QDir::tempPath()), freeSpace(dataFolder)) - kKeepFree;
    // With 50 GiB free, a 10 MiB archive gets 200 MiB. With half a GiB free, room is negative and
    // the limit becomes 0, as it does for an archive of size 0.
    return std::max<qint64>(0, std::min(room, kUnpackFactor * QFileInfo(archive).size()));
}

QCoro::Task<void> readArchive(QString archive, QString dataFolder, qint64 unpackedLimit, StorePauses& pauses)
{
    const QString unpacked = temporaryFolder(QStringLiteral("vorlex-import-"));
    // Named locals, as in exportArchive. Nothing stops before the archive has proved to be an
    // export.
    auto unpack = [archive, unpacked, unpackedLimit](const CancelToken&) {
        unpackAndCheck(archive, unpacked, unpackedLimit);
        return true;
    };
    auto overlay = [unpacked, dataFolder](const CancelToken&) {
        overlayItems(unpacked, dataFolder);
        return true;
    };
    // The order matters: a wrong archive throws here, while the stores are still running.
    co_await BackgroundWork::run(std::move(unpack), {});
    co_await pauses.pauseAll();
    try {
        co_await BackgroundWork::run(std::move(overlay), {});
    } catch (...) {
        // Only a failed overlay resumes the stores here. After a success importArchive relaunches
        // the program instead.
        pauses.resumeAll();
        throw;
    }
}

QStringList relaunchArguments()
{
    // Tells the new process the id of the one it replaces.
    return {QStringLiteral("--relaunch-after"), QString::number(QCoreApplication::applicationPid())};
}

void relaunch(const QString& program)
{
    if (!QProcess::startDetached(program, relaunchArguments()))
        logError(QStringLiteral("Uygulama yeniden başlatılamadı: %1").arg(program));
    // Returns at once and quits from the event loop 200 ms later. The lambda captures nothing, so
    // the coroutine does not depend on the closure staying alive.
    Job::start([](CancelToken token) -> QCoro::Task<void> {
        co_await Clock::shared().sleep(200ms, token);
        QCoreApplication::quit();
    });
}

} // namespace vorlex::DataPortability
