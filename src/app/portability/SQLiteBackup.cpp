/*
 * Copies databases with SQLite's online backup, so one that is in use gives a consistent copy, and
 * tells by name which files are databases and which are their logs. copy opens both sides as
 * Connection objects, which close themselves, and turns library errors into exceptions through
 * fail.
 */
#include "app/portability/SQLiteBackup.h"

#include "foundation/AppError.h"
#include "platform/sqlite/LibSQLite.h"

#include <QtCore/QFile>

#include <array>

namespace vorlex::SQLiteBackup {
namespace {

const QString kExtension = QStringLiteral(".sqlite");
const std::array<QString, 3> kCompanionSuffixes{QStringLiteral("-wal"), QStringLiteral("-shm"),
                                                QStringLiteral("-journal")};

// The library, opened at the first copy; without it the copy fails.
const LibSQLite& sq()
{
    if (const LibSQLite* api = LibSQLite::load())
        return *api;
    throw AppError(QStringLiteral("SQLite açılamadı"));
}

struct Connection {
    sqlite3* handle = nullptr;
    ~Connection()
    {
        if (handle)
            sq().sqlite3_close_v2(handle);
    }
};

// The connection's own message says more than the code, which is used only when there is no
// handle.
[[noreturn]] void fail(sqlite3* handle, int code)
{
    throw AppError(QString::fromUtf8(handle ? sq().sqlite3_errmsg(handle) : sq().sqlite3_errstr(code)));
}

void open(Connection& connection, const QString& path, int flags)
{
    // The handle goes straight into connection because SQLite usually sets it even when opening
    // fails; fail reads its message and the destructor closes it.
    const int code
        = sq().sqlite3_open_v2(QFile::encodeName(path).constData(), &connection.handle, flags, nullptr);
    if (code != SQLITE_OK)
        fail(connection.handle, code);
}

} // namespace

// The bare name ".sqlite" is no database: something must come before the extension.
bool isDatabase(QStringView name) { return name.endsWith(kExtension) && name.size() > kExtension.size(); }

bool isCompanion(QStringView name)
{
    // The name must still be a database's without the suffix: "a.sqlite-shm" is a companion,
    // "a-shm" is not.
    for (const QString& suffix : kCompanionSuffixes)
        if (name.endsWith(suffix) && isDatabase(name.chopped(suffix.size())))
            return true;
    return false;
}

QStringList companions(const QString& path)
{
    QStringList paths;
    for (const QString& suffix : kCompanionSuffixes)
        paths.append(path + suffix);
    return paths;
}

void copy(const QString& source, const QString& target)
{
    try {
        Connection from;
        // Read-only, and never made when it is not there.
        open(from, source, SQLITE_OPEN_READONLY);
        // A writer's checkpoint may hold the lock for a moment.
        sq().sqlite3_busy_timeout(from.handle, 5000);
        Connection to;
        open(to, target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        sqlite3_backup* backup = sq().sqlite3_backup_init(to.handle, "main", from.handle, "main");
        if (!backup)
            fail(to.handle, sq().sqlite3_errcode(to.handle));
        // -1 copies all the pages in one step, so writers cannot change the source between steps
        // and make the copy start over.
        const int stepped = sq().sqlite3_backup_step(backup, -1);
        // Called even after a failed step, as it frees the backup; the two codes are therefore
        // checked together afterwards.
        const int finished = sq().sqlite3_backup_finish(backup);
        // Finishing leaves the reason of a failed step on the target's connection.
        if (stepped != SQLITE_DONE || finished != SQLITE_OK)
            fail(to.handle, finished);
    } catch (const AppError&) {
        // Both connections went out of scope with the try block, so the half-written target is
        // closed before it is removed.
        QFile::remove(target);
        throw;
    }
}

} // namespace vorlex::SQLiteBackup
