/*
 * Writes a file by walking down the folder chain one descriptor at a time: a missing component is
 * made, opened through the descriptor above it, and then takes that one's place. The bytes go to a
 * randomly named neighbour of the target and are renamed over it after a sync, so a reader meets
 * the old content or the whole new one. Failures leave as AppError through fail(), which must get
 * errno before another call changes it.
 */
#include "tasks/ConfinedWriter.h"

#include "foundation/AppError.h"
#include "foundation/AtomicFile.h"

#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>
#include <QtCore/QStringList>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vorlex {

namespace {

[[noreturn]] void fail(int error) { throw AppError(QString::fromLocal8Bit(std::strerror(error))); }

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        // The old descriptor moves into other and is closed by its destructor; in write() that is
        // next, at the end of each round.
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

// name (one component) beneath the folder dir; no link, no mount crossing out, no escape.
int openBeneath(int dir, const QByteArray& name, int flags, mode_t mode = 0)
{
    open_how how{};
    how.flags = quint64(flags | O_CLOEXEC);
    // openat2 rejects a non-zero mode when no file is to be created.
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return int(::syscall(SYS_openat2, dir, name.constData(), &how, sizeof how));
}

} // namespace

void ConfinedWriter::write(const QString& relativePath, QByteArrayView bytes) const
{
    const QStringList parts = relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Empty parts are already dropped, so "/a//b" means a/b beneath the folder.
    if (parts.isEmpty() || parts.contains(QLatin1String("..")) || parts.contains(QLatin1String(".")))
        fail(EINVAL);
    Descriptor dir(::open(QFile::encodeName(m_folder).constData(), O_DIRECTORY | O_RDONLY | O_CLOEXEC));
    if (dir.get() < 0)
        fail(errno);
    // The last part is left for the file: "a/b/c.txt" opens a, then b. EEXIST may also mean a file
    // or a link of that name, which the open below refuses.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const QByteArray name = QFile::encodeName(parts[i]);
        if (::mkdirat(dir.get(), name.constData(), 0755) != 0 && errno != EEXIST)
            fail(errno);
        Descriptor next(openBeneath(dir.get(), name, O_DIRECTORY | O_RDONLY));
        if (next.get() < 0)
            fail(errno == ELOOP || errno == EXDEV ? EACCES : errno);
        dir = std::move(next);
    }
    const QByteArray name = QFile::encodeName(parts.last());
    // The target itself must not be a link either: the rename replaces a link, but refuse it
    // rather than surprise the user.
    struct stat status {};
    if (::fstatat(dir.get(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(status.st_mode))
        fail(S_ISDIR(status.st_mode) ? EISDIR : EACCES);
    const QByteArray temporary = "." + name + "." + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".tmp";
    Descriptor file(openBeneath(dir.get(), temporary, O_WRONLY | O_CREAT | O_EXCL, 0644));
    if (file.get() < 0)
        fail(errno);
    try {
        AtomicFile::writeAll(file.get(), bytes.data(), bytes.size());
        if (::fsync(file.get()) != 0)
            fail(errno);
        if (::renameat(dir.get(), temporary.constData(), dir.get(), name.constData()) != 0)
            fail(errno);
    } catch (...) {
        ::unlinkat(dir.get(), temporary.constData(), 0);
        // The temporary name is gone by now, and the caller gets the first error unchanged.
        throw;
    }
    ::fsync(dir.get());
}

} // namespace vorlex
