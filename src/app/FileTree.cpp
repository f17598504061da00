/*
 * Small file operations over POSIX calls that classify, list, create and copy without following
 * symbolic links, and turn a failed system call into an AppError through fail.
 */
#include "app/FileTree.h"

#include "foundation/AppError.h"
#include "foundation/AtomicFile.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vorlex::FileTree {

void fail(int error) { throw AppError(QString::fromStdString(std::generic_category().message(error))); }

Kind kindOf(const QString& path)
{
    struct stat info;
    // Only ENOENT means missing; a path that may not be searched, for example, is other.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return errno == ENOENT ? Kind::missing : Kind::other;
    if (S_ISDIR(info.st_mode))
        return Kind::folder;
    return S_ISREG(info.st_mode) ? Kind::file : Kind::other;
}

QStringList names(const QString& folder)
{
    // System also lists broken links and special files, which kindOf then sorts out. An unreadable
    // folder gives an empty list, not an error.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

void makeFolder(const QString& path)
{
    // The parent must exist, and an existing path fails with EEXIST.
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
        // Checks the opened file itself, as the path may have changed since kindOf.
        if (!S_ISREG(info.st_mode))
            fail(EINVAL);
        AtomicFile::writeWith(target, [&](int to) {
            AtomicFile::readEach(from, [to](const char* data, qsizetype size) { AtomicFile::writeAll(to, data, size); });
            // Set after the data, because writing would move the modification time again.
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
