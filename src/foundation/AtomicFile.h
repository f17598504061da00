#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <QtCore/QString>

#include <functional>
#include <optional>

namespace vorlex {

// The one way the program writes a file it keeps: the bytes go to a new file beside the target,
// reach the disk, and then replace the target in one rename, so a reader (or the next start
// after a crash) finds the old whole file or the new whole file, never a part.
class AtomicFile {
public:
    // Writes bytes to path or throws AppError whose message names the cause as the system gives
    // it ("No space left on device", "Permission denied"); the old file is then left as it was.
    // The folder must exist. A file that is replaced keeps its permissions; a new one is 0600.
    static void write(const QString& path, QByteArrayView bytes);
    // The same for a file too large to hold in memory: fill writes it to the descriptor it is
    // handed and throws when it cannot, which leaves the old file as it was.
    static void writeWith(const QString& path, const std::function<void(int fd)>& fill);
    // Writes all of data to fd or throws AppError naming the cause: for fill.
    static void writeAll(int fd, const char* data, qsizetype size);
    // Reads fd to its end, handing on each piece, or throws AppError naming the cause.
    static void readEach(int fd, const std::function<void(const char* data, qsizetype size)>& take);

    // The whole file, or nothing when there is no file at path. A file that is there but cannot
    // be read throws AppError naming the cause: a store must then leave it alone, not take it
    // for missing and write over it.
    static std::optional<QByteArray> read(const QString& path);
};

} // namespace vorlex
