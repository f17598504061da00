#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace vorlex {

// The databases in the data folder ("*.sqlite", the activity history's among them) cannot be
// copied file by file: what was committed may still sit in their write-ahead log, and a log or
// journal left beside a replaced database would be played into it. Any thread.
namespace SQLiteBackup {

// Whether the file name is a database's.
bool isDatabase(QStringView name);
// Whether the file name is that of a database's write-ahead log, shared-memory index or
// rollback journal ("x.sqlite-wal", "x.sqlite-shm", "x.sqlite-journal").
bool isCompanion(QStringView name);
// The paths of those three beside the database at path.
QStringList companions(const QString& path);

// Copies the database at source into the new file target through SQLite's backup interface:
// one consistent state with what its write-ahead log holds, even while its owner writes, and
// no log or index of its own. Throws AppError with SQLite's reason; no target is left then.
void copy(const QString& source, const QString& target);

} // namespace SQLiteBackup
} // namespace vorlex
