#pragma once

#include "records/ChatAttachment.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>

namespace vorlex {

// An attached file opened for reading. Only regular files open: a folder, a FIFO or a device
// at the path never does, and opening never blocks (a FIFO would wait for a writer, and a
// device could be read forever).
class AttachmentFile {
public:
    // The most that a whole-file read takes into memory (256 MiB). A larger file is refused as
    // unreadable, so reading an attachment on a worker never runs the process out of memory.
    static constexpr qint64 readLimit = 256LL * 1024 * 1024;

    // Where the attachment's file is: its stored path, when anything exists there. Bookmarks
    // kept from older stores cannot be resolved here, so files are always found by path.
    static std::optional<QString> locate(const ChatAttachment& attachment);

    static std::optional<AttachmentFile> open(const QString& path);
    // The whole of a regular file of at most readLimit bytes, or nothing.
    static std::optional<QByteArray> read(const QString& path);
    // The whole file as UTF-8 text, a leading byte-order mark dropped; nothing when it is not
    // valid UTF-8 throughout (no other encoding is tried).
    static std::optional<QString> readText(const QString& path);

    AttachmentFile(AttachmentFile&& other) noexcept;
    AttachmentFile& operator=(AttachmentFile&& other) noexcept;
    ~AttachmentFile();

    // The size when opened.
    qint64 size() const { return m_size; }
    // Every byte; nothing on a read error or beyond readLimit.
    std::optional<QByteArray> readAll();

private:
    AttachmentFile(int descriptor, qint64 size) : m_descriptor(descriptor), m_size(size) {}

    int m_descriptor = -1;
    qint64 m_size = 0;
};

} // namespace vorlex
