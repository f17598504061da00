/*
 * Wraps the POSIX calls behind the export's and import's folder walks and file copies. Links are
 * looked at, not followed, through lstat and O_NOFOLLOW. Errors are taken from errno straight
 * after the failing call and turned into exceptions by fail, except in removeFolder, which logs.
 */
#include "app/portability/FileTree.h"

#include "foundation/AppError.h"
#include "foundation/AtomicFile.h"
#include "foundation/Log.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vorlex::FileTree {

void fail(int error) { throw AppError(QString::fromStdString(std::generic_category().message(error))); }

Kind kindOf(const QString& path)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        // ENOTDIR means that a parent in the path is a file, so nothing can exist at path either.
        if (errno == ENOENT || errno == ENOTDIR)
            return Kind::missing;
        fail(errno);
    }
    if (S_ISDIR(info.st_mode))
        return Kind::folder;
    return S_ISREG(info.st_mode) ? Kind::file : Kind::other;
}

QStringList names(const QString& folder)
{
    DIR* listing = ::opendir(QFile::encodeName(folder).constData());
    if (!listing)
        fail(errno);
    QStringList found;
    // readdir returns null both at the end and on an error; only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            found.append(QFile::decodeName(name));
        errno = 0;
    }
    // Kept before closedir, which may change errno.
    const int error = errno;
    ::closedir(listing);
    if (error != 0)
        fail(error);
    std::sort(found.begin(), found.end());
    return found;
}

void removeFolder(const QString& path)
{
    // Says true when there was nothing to remove.
    if (!QDir(path).removeRecursively())
        logError(QStringLiteral("Geçici klasör silinemedi: %1").arg(path));
}

void makeFolder(const QString& path)
{
    // An existing folder fails with EEXIST; it is not merged into.
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0)
        fail(errno);
}

void copyFile(const QString& source, const QString& target)
{
    const int from = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (from < 0)
        fail(errno);
    try {
        struct stat info;
        if (::fstat(from, &info) != 0)
            fail(errno);
        // Asks the open descriptor, so the answer holds for the very file that is read, whatever
        // happens to the path.
        if (!S_ISREG(info.st_mode))
            fail(EINVAL);
        AtomicFile::writeWith(target, [&](int to) {
            AtomicFile::readEach(from, [to](const char* data, qsizetype size) { AtomicFile::writeAll(to, data, size); });
            // Set after the last write, which would otherwise move the modification time to now.
            const struct timespec times[2] = {info.st_atim, info.st_mtim};
            if (::futimens(to, times) != 0)
                fail(errno);
        });
    } catch (...) {
        ::close(from);
        throw;
    }
    ::close(from);
}

} // namespace vorlex::FileTree
