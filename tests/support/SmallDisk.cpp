/*
 * Mounts a tmpfs of the given size over a folder, uses up its space with one filler file, then
 * cuts that file back to leave the wanted room. Deleting the filler gives the space back, and
 * destruction detaches the mount.
 */
#include "support/SmallDisk.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace vorlex::test {

SmallDisk::SmallDisk(const QString& path, qint64 bytes)
    : m_path(path), m_filler(path + QStringLiteral("/.filler"))
{
    QDir().mkpath(path);
    const QByteArray options = "size=" + QByteArray::number(bytes);
    m_mounted = ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, options.constData()) == 0;
    EXPECT_TRUE(m_mounted) << "mount tmpfs: " << std::strerror(errno);
}

// MNT_DETACH takes the mount out of the tree even while a file on it is still open, where a plain
// unmount would fail as busy.
SmallDisk::~SmallDisk()
{
    // The test's home is removed after the test: the folder must be a plain one again by then.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
}

void SmallDisk::fill(qint64 keepFree)
{
    const int fd = ::open(QFile::encodeName(m_filler).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const QByteArray chunk(4096, 'f');
    qint64 written = 0;
    // Writes until one fails, normally for lack of space; a short write still counts by what it
    // stored.
    for (;;) {
        const ssize_t n = ::write(fd, chunk.constData(), size_t(chunk.size()));
        if (n <= 0)
            break;
        written += n;
    }
    const long page = ::sysconf(_SC_PAGESIZE);
    // Rounds up to whole pages: with 4096-byte pages, 5000 becomes 8192 and 0 stays 0.
    const qint64 keep = (keepFree + page - 1) / page * page;
    EXPECT_EQ(::ftruncate(fd, std::max<qint64>(0, written - keep)), 0) << std::strerror(errno);
    ::close(fd);
}

void SmallDisk::release() { QFile::remove(m_filler); }

} // namespace vorlex::test
