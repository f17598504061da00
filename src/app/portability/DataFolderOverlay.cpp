/*
 * Lays a folder tree over the data folder so that the whole change can be undone. Each item
 * created or displaced is appended to m_steps, and displaced items move into a backup folder
 * beside the data folder. The caller runs makeDataFolder() and copyTree(), then ends with
 * commit(), which drops the backup, or rollback(), which replays the steps backwards. A change
 * made without a recorded step would be missed by rollback().
 */
#include "app/portability/DataFolderOverlay.h"

#include "app/portability/DataPortability.h"
#include "app/portability/FileTree.h"
#include "app/portability/SQLiteBackup.h"
#include "foundation/Log.h"
#include "foundation/UuidSource.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace vorlex {
namespace {

bool renamePath(const QString& from, const QString& to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

DataFolderOverlay::DataFolderOverlay(QString dataFolder)
    : m_dataFolder(std::move(dataFolder)),
      m_backup(QFileInfo(m_dataFolder).absolutePath() + QStringLiteral("/vorlex-import-backup-")
               + UuidSource::text(UuidSource::next()))
{
}

void DataFolderOverlay::makeDataFolder()
{
    QStringList missing;
    // Climbs to the nearest existing ancestor, prepending so that parents are made first: with
    // only /a present, /a/b/c gives /a/b, then /a/b/c. Each becomes a step, so rollback removes
    // these too.
    for (QString path = m_dataFolder; FileTree::kindOf(path) == FileTree::Kind::missing;
         path = QFileInfo(path).absolutePath())
        missing.prepend(path);
    for (const QString& path : missing)
        makeFolder(path);
    if (FileTree::kindOf(m_dataFolder) != FileTree::Kind::folder)
        FileTree::fail(ENOTDIR);
}

void DataFolderOverlay::copyTree(const QString& source, const QString& target)
{
    const FileTree::Kind kind = FileTree::kindOf(source);
    const FileTree::Kind existing = FileTree::kindOf(target);
    // A file would take the place of a whole folder of the user's, or the other way round.
    if ((kind == FileTree::Kind::file && existing == FileTree::Kind::folder)
        || (kind == FileTree::Kind::folder && existing == FileTree::Kind::file))
        throw DataPortability::Failure::conflictingItem(target.mid(m_dataFolder.size() + 1));
    if (kind == FileTree::Kind::folder) {
        // An existing folder is merged into: items in it that the source lacks stay as they are.
        if (existing != FileTree::Kind::folder) {
            if (existing != FileTree::Kind::missing)
                moveAside(target);
            makeFolder(target);
        }
        for (const QString& name : FileTree::names(source))
            copyTree(source + QLatin1Char('/') + name, target + QLatin1Char('/') + name);
        return;
    }
    // An item that cannot be copied fails the import; nothing is left out quietly.
    if (kind != FileTree::Kind::file)
        FileTree::fail(EINVAL);
    if (existing != FileTree::Kind::missing)
        moveAside(target);
    // A log or journal of the old database would be played into the new one.
    if (SQLiteBackup::isDatabase(QFileInfo(target).fileName()))
        for (const QString& companion : SQLiteBackup::companions(target))
            if (FileTree::kindOf(companion) != FileTree::Kind::missing)
                moveAside(companion);
    FileTree::copyFile(source, target);
    // Recorded after the moveAside steps above, so the reverse walk deletes the new file before
    // renaming the old one back.
    m_steps.push_back({Step::Kind::madeFile, target, {}});
}

void DataFolderOverlay::moveAside(const QString& path)
{
    // The rest of the path keeps its leading slash, so the backup mirrors the data folder: "/x/y"
    // below one lands at "/x/y" below the other.
    const QString backup = m_backup + path.mid(m_dataFolder.size());
    if (!QDir().mkpath(QFileInfo(backup).absolutePath()))
        FileTree::fail(EACCES);
    if (!renamePath(path, backup))
        FileTree::fail(errno);
    // Recorded only once the rename has succeeded; otherwise rollback would try to restore
    // something that never moved.
    m_steps.push_back({Step::Kind::movedAside, path, backup});
}

void DataFolderOverlay::makeFolder(const QString& path)
{
    FileTree::makeFolder(path);
    m_steps.push_back({Step::Kind::madeFolder, path, {}});
}

void DataFolderOverlay::commit()
{
    // From here a rollback() has nothing to undo. A backup that cannot be deleted is only logged,
    // as the import itself is complete.
    m_steps.clear();
    if (FileTree::kindOf(m_backup) != FileTree::Kind::missing && !QDir(m_backup).removeRecursively())
        logError(QStringLiteral("İçe aktarma yedeği silinemedi: %1").arg(m_backup));
}

void DataFolderOverlay::rollback()
{
    bool restored = true;
    // Newest first, because rmdir removes only empty folders: the files made inside must go before
    // the folder. A failed step is logged and the rest are still tried.
    for (auto step = m_steps.rbegin(); step != m_steps.rend(); ++step) {
        const QByteArray path = QFile::encodeName(step->path);
        bool done = true;
        switch (step->kind) {
        case Step::Kind::madeFile: done = ::unlink(path.constData()) == 0; break;
        case Step::Kind::madeFolder: done = ::rmdir(path.constData()) == 0; break;
        case Step::Kind::movedAside: done = renamePath(step->backup, step->path); break;
        }
        if (!done) {
            restored = false;
            logError(QStringLiteral("İçe aktarma geri alınamadı: %1").arg(step->path));
        }
    }
    m_steps.clear();
    // Whatever could not be put back still waits in the backup.
    if (restored && FileTree::kindOf(m_backup) != FileTree::Kind::missing)
        QDir(m_backup).removeRecursively();
}

} // namespace vorlex
