#include "llm/AttachmentFile.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vorlex {

std::optional<QString> AttachmentFile::locate(const ChatAttachment& attachment)
{
    if (attachment.path.isEmpty() || !QFileInfo::exists(attachment.path))
        return std::nullopt;
    return attachment.path;
}

std::optional<AttachmentFile> AttachmentFile::open(const QString& path)
{
    // Non-blocking, so that a FIFO opens at once and is then turned away by its type.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return std::nullopt;
    }
    return AttachmentFile(descriptor, qint64(status.st_size));
}

std::optional<QByteArray> AttachmentFile::read(const QString& path)
{
    std::optional<AttachmentFile> file = open(path);
    if (!file)
        return std::nullopt;
    return file->readAll();
}

std::optional<QString> AttachmentFile::readText(const QString& path)
{
    const std::optional<QByteArray> bytes = read(path);
    if (!bytes)
        return std::nullopt;
    // Stateless: a sequence cut off at the end of the file is an error too.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(*bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

AttachmentFile::AttachmentFile(AttachmentFile&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)), m_size(other.m_size)
{
}

AttachmentFile& AttachmentFile::operator=(AttachmentFile&& other) noexcept
{
    std::swap(m_descriptor, other.m_descriptor);
    std::swap(m_size, other.m_size);
    return *this;
}

AttachmentFile::~AttachmentFile()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

std::optional<QByteArray> AttachmentFile::readAll()
{
    if (m_size > readLimit)
        return std::nullopt;
    // Sized by fstat with one byte to spare, so the read that finds the end needs no regrowth;
    // a file that grew since is still read whole, up to the limit.
    QByteArray bytes(qsizetype(m_size) + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        if (filled > readLimit)
            return std::nullopt;
        if (filled == bytes.size())
            bytes.resize(std::min<qsizetype>(bytes.size() + 64 * 1024, readLimit + 1));
        const ssize_t got = ::read(m_descriptor, bytes.data() + filled, size_t(bytes.size() - filled));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (got == 0)
            break;
        filled += got;
    }
    bytes.truncate(filled);
    return bytes;
}

} // namespace vorlex
