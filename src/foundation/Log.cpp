#include "foundation/Log.h"

#include "foundation/Clock.h"
#include "foundation/Paths.h"
#include "foundation/SerialQueue.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QThread>

#include <cerrno>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

// Every entry would name this file and function; the location tells nothing.
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>

namespace vorlex {
namespace {

enum class Level { info, error };

// The file side of the log. Made on first use and never destroyed, so lines logged while the
// process winds down still have somewhere to go.
struct LogFile {
    SerialQueue queue{QStringLiteral("com.kestrova.vorlex.log")};
    // Read and written on the queue only.
    QString path;
};

LogFile& logFile()
{
    static LogFile* file = new LogFile;
    return *file;
}

// Runs fn on the log queue; nothing it throws may reach the queue's event loop.
template <typename Fn>
void onLogQueue(Fn fn)
{
    logFile().queue.post([fn = std::move(fn)]() mutable {
        try {
            fn(logFile());
        } catch (...) {
        }
    });
}

bool hasUnpairedSurrogate(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return true;
    }
    return false;
}

QByteArray formatLine(const QDateTime& now, Level level, const QString& text)
{
    QByteArray line = now.toLocalTime().toString(QStringLiteral("HH:mm:ss.zzz")).toLatin1();
    line += level == Level::info ? " [INFO] " : " [HATA ] ";
    line += text.toUtf8();
    line += '\n';
    return line;
}

// The log is rotated once it would grow past this, keeping one old file beside it.
constexpr off_t kRotateAt = off_t(10) << 20;

void writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        left -= written;
    }
}

// The log names files, hosts and what the user asked for: its folder and file are the user's
// alone, also when an older version made them readable by others.
int openLog(const QString& path, int flags)
{
    const QByteArray name = QFile::encodeName(path);
    int fd = ::open(name.constData(), flags | O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno == ENOENT) {
        const QString folder = QFileInfo(path).absolutePath();
        QDir().mkpath(folder);
        ::chmod(QFile::encodeName(folder).constData(), 0700);
        fd = ::open(name.constData(), flags | O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    }
    if (fd < 0)
        return fd;
    struct stat info;
    if (::fstat(fd, &info) == 0 && (info.st_mode & 077) != 0)
        ::fchmod(fd, 0600);
    return fd;
}

void appendToFile(const QString& path, const QByteArray& line)
{
    // Append mode creates a missing file; an existing one is never truncated here.
    int fd = openLog(path, O_APPEND);
    if (fd < 0)
        return;
    struct stat info;
    if (::fstat(fd, &info) == 0 && info.st_size > 0 && info.st_size + line.size() > kRotateAt) {
        ::close(fd);
        const QString old = path + QStringLiteral(".1");
        ::rename(QFile::encodeName(path).constData(), QFile::encodeName(old).constData());
        fd = openLog(path, O_APPEND);
        if (fd < 0)
            return;
    }
    writeAll(fd, line);
    ::close(fd);
}

void replaceFile(const QString& path, const QByteArray& bytes)
{
    const int fd = openLog(path, O_TRUNC);
    if (fd < 0)
        return;
    // Once a launch, for a folder an older version made.
    ::chmod(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), 0700);
    writeAll(fd, bytes);
    ::close(fd);
}

void writeToStderr(const QByteArray& bytes) { writeAll(STDERR_FILENO, bytes); }

iovec field(const QByteArray& bytes) { return {const_cast<char*>(bytes.constData()), size_t(bytes.size())}; }

// sd_journal_send reports success when the journal socket is missing, so look for it first.
bool sendToJournal(Level level, const QString& text)
{
    if (::access("/run/systemd/journal/socket", W_OK) != 0)
        return false;
    const QByteArray message = "MESSAGE=" + text.toUtf8();
    const QByteArray priority = level == Level::info ? "PRIORITY=6" : "PRIORITY=3";
    static const QByteArray identifier = "SYSLOG_IDENTIFIER=vorlex";
    static const QByteArray subsystem = "VORLEX_SUBSYSTEM=com.kestrova.vorlex";
    static const QByteArray category = "VORLEX_CATEGORY=app";
    const iovec fields[] = {field(message), field(priority), field(identifier), field(subsystem), field(category)};
    return sd_journal_sendv(fields, int(std::size(fields))) >= 0;
}

void logLine(Level level, const QString& text)
{
    try {
        if (!sendToJournal(level, text))
            writeToStderr(formatLine(Clock::sharedNow(), level, text));
        if (hasUnpairedSurrogate(text))
            return;
        onLogQueue([level, text](LogFile& file) {
            if (file.path.isEmpty())
                file.path = Paths::logFile();
            appendToFile(file.path, formatLine(Clock::sharedNow(), level, text));
        });
    } catch (...) {
    }
}

} // namespace

void logInfo(const QString& text) { logLine(Level::info, text); }

void logError(const QString& text) { logLine(Level::error, text); }

void startLogSession(const QString& title)
{
    try {
        onLogQueue([title, path = Paths::logFile()](LogFile& file) {
            file.path = path;
            const QString date = Clock::sharedNow().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            const QString header = QStringLiteral("\n===== ") + title + QStringLiteral(" — ") + date
                + QStringLiteral(" +0000 =====\n");
            replaceFile(file.path, header.toUtf8());
        });
    } catch (...) {
    }
}

void flushLog()
{
    try {
        // Waiting on the queue from the queue itself would never end.
        if (QThread::currentThread() == logFile().queue.thread())
            return;
        std::promise<void> written;
        std::future<void> done = written.get_future();
        logFile().queue.post([&written] { written.set_value(); });
        done.wait();
    } catch (...) {
    }
}

} // namespace vorlex
