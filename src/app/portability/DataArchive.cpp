#include "app/portability/DataArchive.h"

#include "app/portability/DataPortability.h"
#include "app/portability/FileTree.h"
#include "foundation/AtomicFile.h"
#include "foundation/Log.h"
#include "platform/archive/LibArchive.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlex::DataArchive {
namespace {

using Failure = DataPortability::Failure;
using UnpackBound = DataPortability::UnpackBound;

// The library, opened at the first export or import; without it the operation fails as an
// archive error would.
const LibArchive& la()
{
    if (const LibArchive* api = LibArchive::load())
        return *api;
    throw Failure::archiving(ELIBACC);
}

struct ArchiveFree {
    void operator()(archive* handle) const { la().archive_free(handle); }
};
using Archive = std::unique_ptr<archive, ArchiveFree>;

struct EntryFree {
    void operator()(archive_entry* entry) const { la().archive_entry_free(entry); }
};
using Entry = std::unique_ptr<archive_entry, EntryFree>;

[[noreturn]] void fail(archive* handle)
{
    const char* reason = la().archive_error_string(handle);
    logError(QStringLiteral("Arşiv hatası %1: %2")
                 .arg(la().archive_errno(handle))
                 .arg(QString::fromUtf8(reason ? reason : "?")));
    throw Failure::archiving(la().archive_errno(handle));
}

// The library's warnings count: a zip entry whose checksum does not match is one.
void checkRead(archive* handle, int code)
{
    if (code != ARCHIVE_OK)
        fail(handle);
}

// A time that cannot be set on an unpacked file is a warning and no failure.
void checkWrite(archive* handle, la_ssize_t code)
{
    if (code < ARCHIVE_WARN)
        fail(handle);
}

void addFile(archive* zip, const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        FileTree::fail(errno);
    try {
        AtomicFile::readEach(fd, [zip](const char* data, qsizetype size) {
            checkWrite(zip, la().archive_write_data(zip, data, size_t(size)));
        });
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

void addTree(archive* zip, const QString& folder, const QString& prefix)
{
    for (const QString& name : FileTree::names(folder)) {
        const QString path = folder + QLatin1Char('/') + name;
        struct stat info;
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
            FileTree::fail(errno);
        const bool isFolder = S_ISDIR(info.st_mode);
        if (!isFolder && !S_ISREG(info.st_mode))
            continue;
        const QString relative = prefix + name;
        Entry entry(la().archive_entry_new());
        la().archive_entry_set_pathname_utf8(entry.get(), relative.toUtf8().constData());
        la().archive_entry_set_filetype(entry.get(), isFolder ? AE_IFDIR : AE_IFREG);
        la().archive_entry_set_perm(entry.get(), info.st_mode & 0777);
        la().archive_entry_set_mtime(entry.get(), info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
        la().archive_entry_set_size(entry.get(), isFolder ? 0 : info.st_size);
        checkWrite(zip, la().archive_write_header(zip, entry.get()));
        if (isFolder)
            addTree(zip, path, relative + QLatin1Char('/'));
        else
            addFile(zip, path);
    }
}

// A relative name without "..": what an export of ours holds.
bool isSafeName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')))
        return false;
    for (const QStringView part : QStringView(name).split(QLatin1Char('/')))
        if (part == u"..")
            return false;
    return true;
}

QString entryName(archive_entry* entry)
{
    if (const char* utf8 = la().archive_entry_pathname_utf8(entry))
        return QString::fromUtf8(utf8);
    const char* raw = la().archive_entry_pathname(entry);
    return raw ? QFile::decodeName(raw) : QString();
}

bool isPlainEntry(archive_entry* entry)
{
    const mode_t type = la().archive_entry_filetype(entry);
    return (type == AE_IFREG || type == AE_IFDIR) && !la().archive_entry_hardlink(entry)
        && !la().archive_entry_symlink(entry);
}

Archive openZip(const QString& path)
{
    Archive reader(la().archive_read_new());
    checkRead(reader.get(), la().archive_read_support_format_zip(reader.get()));
    checkRead(reader.get(),
        la().archive_read_open_filename(reader.get(), QFile::encodeName(path).constData(), 65536));
    return reader;
}

// The next entry, or null at the end. Only what an export of ours holds passes: a relative
// name without "..", short enough to be made below root, of a folder or a regular file.
archive_entry* nextEntry(archive* reader, const QByteArray& root)
{
    archive_entry* entry = nullptr;
    const int code = la().archive_read_next_header(reader, &entry);
    if (code == ARCHIVE_EOF)
        return nullptr;
    checkRead(reader, code);
    const QString name = entryName(entry);
    if (!isSafeName(name) || !isPlainEntry(entry)) {
        logError(QStringLiteral("İçe aktarma: arşivde izin verilmeyen öğe: %1").arg(name));
        throw Failure::notAnExport();
    }
    if (root.size() + QFile::encodeName(name).size() >= PATH_MAX)
        throw Failure::archiving(ENAMETOOLONG);
    return entry;
}

// What the entries say they unpack to, read from the archive's directory before anything is
// written. A file that declares no size could be of any size.
qint64 declaredSize(const QString& path, const QByteArray& root)
{
    Archive reader = openZip(path);
    qint64 total = 0;
    while (archive_entry* entry = nextEntry(reader.get(), root)) {
        if (la().archive_entry_filetype(entry) == AE_IFREG) {
            if (!la().archive_entry_size_is_set(entry) || la().archive_entry_size(entry) < 0)
                throw Failure::archiving(EILSEQ);
            total += la().archive_entry_size(entry);
        }
        checkRead(reader.get(), la().archive_read_data_skip(reader.get()));
    }
    return total;
}

void unpack(const QString& path, const QString& folder, const UnpackBound& bound)
{
    // A link in the temporary folder's own path would count as one met on the way.
    const QByteArray root = QFile::encodeName(QFileInfo(folder).canonicalFilePath()) + '/';
    const qint64 declared = declaredSize(path, root);
    if (declared > bound.cap)
        throw Failure::overCap(declared, bound.cap);
    if (declared > bound.room)
        throw Failure::noRoom(declared, bound.room);

    Archive reader = openZip(path);
    Archive disk(la().archive_write_disk_new());
    // Absolute names are refused before the folder's own absolute path goes in front.
    checkWrite(disk.get(),
        la().archive_write_disk_set_options(disk.get(),
            ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_TIME));
    // The sizes were checked, but what is written is counted too: an entry may hold more than
    // it declares.
    qint64 unpacked = 0;
    while (archive_entry* entry = nextEntry(reader.get(), root)) {
        la().archive_entry_copy_pathname(entry, (root + QFile::encodeName(entryName(entry))).constData());
        checkWrite(disk.get(), la().archive_write_header(disk.get(), entry));
        for (;;) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            const int read = la().archive_read_data_block(reader.get(), &block, &size, &offset);
            if (read == ARCHIVE_EOF)
                break;
            checkRead(reader.get(), read);
            unpacked += qint64(size);
            if (unpacked > declared)
                throw Failure::moreThanDeclared();
            checkWrite(disk.get(), la().archive_write_data_block(disk.get(), block, size, offset));
        }
        checkWrite(disk.get(), la().archive_write_finish_entry(disk.get()));
    }
    checkWrite(disk.get(), la().archive_write_close(disk.get()));
}

} // namespace

void write(const QString& folder, int fd)
{
    Archive zip(la().archive_write_new());
    checkWrite(zip.get(), la().archive_write_set_format_zip(zip.get()));
    // Names are flagged as UTF-8, so every unzipper reads them alike.
    checkWrite(zip.get(), la().archive_write_set_options(zip.get(), "zip:hdrcharset=UTF-8"));
    checkWrite(zip.get(), la().archive_write_set_bytes_in_last_block(zip.get(), 1));
    checkWrite(zip.get(), la().archive_write_open_fd(zip.get(), fd));
    addTree(zip.get(), folder, QString());
    checkWrite(zip.get(), la().archive_write_close(zip.get()));
}

void extract(const QString& path, const QString& folder, const UnpackBound& bound)
{
    FileTree::makeFolder(folder);
    try {
        unpack(path, folder, bound);
    } catch (...) {
        FileTree::removeFolder(folder);
        throw;
    }
}

} // namespace vorlex::DataArchive
