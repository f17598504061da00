/*
 * Replaces files by filling a temporary neighbour and renaming it over the target, and reads files
 * whole. write() hands a writeAll callback to writeWith, which owns the descriptor and closes it,
 * so a callback must leave it open. The order is fill, fsync, close, rename, then folder sync; a
 * failure before or at the rename removes the temporary file and leaves the target untouched.
 */
#include "foundation/AtomicFile.h"

#include "foundation/AppError.h"

#include <QtCore/QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vorlex {
namespace {

[[noreturn]] void failWith(int error)
{
    throw AppError(QString::fromStdString(std::generic_category().message(error)));
}

} // namespace

// A write that stops short without an error of its own means the disk took no more.
void AtomicFile::writeAll(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        // The system may take only part: with 100 bytes to go and 60 taken, the next round offers
        // the last 40.
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            failWith(errno);
        }
        if (written == 0)
            failWith(ENOSPC);
        data += written;
        size -= written;
    }
}

void AtomicFile::readEach(int fd, const std::function<void(const char* data, qsizetype size)>& take)
{
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            // A signal interrupted the read before any data arrived, so it is simply repeated.
            if (errno == EINTR)
                continue;
            failWith(errno);
        }
        if (got == 0)
            return;
        take(buffer, qsizetype(got));
    }
}

std::optional<QByteArray> AtomicFile::read(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        failWith(errno);
    }
    QByteArray bytes;
    struct stat info;
    // The size only saves regrowing the buffer; reading still runs to the end of the file,
    // whatever its length by then.
    if (::fstat(fd, &info) == 0 && info.st_size > 0)
        bytes.reserve(qsizetype(info.st_size));
    try {
        readEach(fd, [&bytes](const char* data, qsizetype size) { bytes.append(data, size); });
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return bytes;
}

void AtomicFile::write(const QString& path, QByteArrayView bytes)
{
    writeWith(path, [bytes](int fd) { writeAll(fd, bytes.data(), bytes.size()); });
}

void AtomicFile::writeWith(const QString& path, const std::function<void(int fd)>& fill)
{
    const QByteArray target = QFile::encodeName(path);
    const qsizetype slash = target.lastIndexOf('/');
    // A bare name gives ".", "/a" gives "/" and "dir/a" gives "dir".
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.left(slash);
    // It sits in the target's folder because rename cannot cross file systems; mkostemp overwrites
    // the X characters in place, so this buffer then holds the real name.
    QByteArray temporary = folder + "/." + target.mid(slash + 1) + ".XXXXXX";

    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        failWith(errno);
    try {
        struct stat existing;
        // The mask drops the file type bits, so 0100644 becomes 0644.
        if (::stat(target.constData(), &existing) == 0 && ::fchmod(fd, existing.st_mode & 07777) != 0)
            failWith(errno);
        fill(fd);
        // Without this a crash soon after the rename could leave an empty file in its place.
        if (::fsync(fd) != 0)
            failWith(errno);
    } catch (...) {
        ::close(fd);
        ::unlink(temporary.constData());
        throw;
    }
    if (::close(fd) != 0) {
        // Saved first, because unlink may overwrite errno.
        const int error = errno;
        ::unlink(temporary.constData());
        failWith(error);
    }
    if (::rename(temporary.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        failWith(error);
    }
    // The rename itself reaches the disk with the folder; a folder that cannot be synced (some
    // file systems refuse) still holds the new file.
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace vorlex
