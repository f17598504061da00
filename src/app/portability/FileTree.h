#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace vorlex {

// The file steps of the data export and import, which touch only folders and regular files and
// never follow a link, so no link in the data folder or an archive sends them elsewhere.
// Failures throw AppError with the system's reason. Any thread.
namespace FileTree {

enum class Kind { missing, folder, file, other };

// What is at path itself: a link, a device or a socket is other. A path that cannot be
// looked at (too long, no permission) throws: it is no missing item.
Kind kindOf(const QString& path);
// The names in folder, hidden ones too, sorted. A folder that cannot be read throws, so no
// item is left out unnoticed.
QStringList names(const QString& folder);
// Makes the folder path, whose parent exists, readable by the user alone.
void makeFolder(const QString& path);
// Copies the regular file source to target through AtomicFile, with its modification time (the
// chat list is ordered by it).
void copyFile(const QString& source, const QString& target);
// Removes the folder path with everything below it, never following a link; a failure is
// logged, not thrown, since it comes after the work succeeded or failed.
void removeFolder(const QString& path);
// An AppError with the reason of the system's error number.
[[noreturn]] void fail(int error);

} // namespace FileTree
} // namespace vorlex
