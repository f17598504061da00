#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "support/ManualClock.h"
#include "support/PrivateNamespace.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryFile>

#include <cstring>
#include <map>
#include <thread>

#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace vorlex;
using vorlex::test::ManualClock;

namespace {

QByteArray logContents()
{
    flushLog();
    QFile file(Paths::logFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One entry of the journal's native protocol: "KEY=value\n", or for a value holding a line
// feed "KEY\n", its length as 64-bit little endian, the value and "\n".
std::map<QByteArray, QByteArray> journalFields(const QByteArray& datagram)
{
    std::map<QByteArray, QByteArray> fields;
    qsizetype at = 0;
    while (at < datagram.size()) {
        const qsizetype end = datagram.indexOf('\n', at);
        const QByteArray line = datagram.mid(at, end - at);
        if (const qsizetype equals = line.indexOf('='); equals >= 0) {
            fields[line.left(equals)] = line.mid(equals + 1);
            at = end + 1;
            continue;
        }
        quint64 length = 0;
        std::memcpy(&length, datagram.constData() + end + 1, sizeof length);
        fields[line] = datagram.mid(end + 1 + qsizetype(sizeof length), qsizetype(length));
        at = end + 1 + qsizetype(sizeof length) + qsizetype(length) + 1;
    }
    return fields;
}

const QByteArray kHeader = "\n===== Vorlex oturumu \xE2\x80\x94 2026-01-31 09:15:00 +0000 =====\n";

} // namespace

TEST(Log, SessionReplacesTheLastLaunchAndLinesFollowInExactFormat)
{
    flushLog();
    QDir().mkpath(Paths::stateDir());
    QFile previous(Paths::logFile());
    ASSERT_TRUE(previous.open(QIODevice::WriteOnly));
    previous.write("12:00:00.000 [INFO] last launch\n");
    previous.close();

    ManualClock clock;
    logInfo(QStringLiteral("queued before the session: erased"));
    startLogSession(QStringLiteral("Vorlex oturumu"));
    flushLog();
    clock.setNow(QDateTime(QDate(2026, 2, 1), QTime(7, 5, 3, 42), Qt::LocalTime));
    logInfo(QStringLiteral("Ağ bağlantısı geri geldi."));
    logError(QStringLiteral("x"));
    logInfo(QStringLiteral("two\nlines"));
    logError(QStringLiteral("lone ") + QChar(0xD800) + QStringLiteral(" surrogate"));
    logInfo(QStringLiteral("pair ") + QChar(0xD83D) + QChar(0xDE00));

    EXPECT_EQ(logContents(), kHeader
                                 + "07:05:03.042 [INFO] Ağ bağlantısı geri geldi.\n"
                                   "07:05:03.042 [HATA ] x\n"
                                   "07:05:03.042 [INFO] two\nlines\n"
                                   "07:05:03.042 [INFO] pair \xF0\x9F\x98\x80\n");
}

TEST(Log, FirstLineCreatesAMissingFolder)
{
    ManualClock clock(QDateTime(QDate(2026, 1, 31), QTime(23, 59, 59, 999), Qt::LocalTime));
    flushLog();
    ASSERT_TRUE(QDir(Paths::stateDir()).removeRecursively());
    ASSERT_TRUE(QDir(QFileInfo(Paths::stateDir()).absolutePath()).removeRecursively());

    logError(QStringLiteral("first"));
    EXPECT_EQ(logContents(), "23:59:59.999 [HATA ] first\n");
}

TEST(Log, TheFileIsTheUsersAloneAndRotatesAtTenMegabytes)
{
    ManualClock clock(QDateTime(QDate(2026, 1, 31), QTime(9, 0), Qt::LocalTime));
    flushLog();
    // As an older version left them: readable by everyone.
    QDir().mkpath(Paths::stateDir());
    QFile previous(Paths::logFile());
    ASSERT_TRUE(previous.open(QIODevice::WriteOnly));
    previous.close();
    ASSERT_EQ(::chmod(QFile::encodeName(Paths::stateDir()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(Paths::logFile()).constData(), 0644), 0);
    const auto mode = [](const QString& path) {
        struct stat info;
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
    };

    startLogSession(QStringLiteral("Vorlex oturumu"));
    logInfo(QStringLiteral("first"));
    flushLog();
    EXPECT_EQ(mode(Paths::stateDir()), 0700u);
    EXPECT_EQ(mode(Paths::logFile()), 0600u);

    // Lines of almost a megabyte: the eleventh no longer fits into ten.
    const QString big((1 << 20) - 100, QLatin1Char('x'));
    for (int i = 1; i <= 11; ++i)
        logInfo(QString::number(i % 10) + big);
    flushLog();
    const QString old = Paths::logFile() + QStringLiteral(".1");
    EXPECT_EQ(mode(old), 0600u);
    EXPECT_LE(QFileInfo(old).size(), qint64(10) << 20);
    EXPECT_GT(QFileInfo(old).size(), qint64(9) << 20);
    EXPECT_EQ(logContents(), "09:00:00.000 [INFO] 1" + big.toUtf8() + '\n') << "a new file after the old one";
    EXPECT_EQ(mode(Paths::logFile()), 0600u);

    // The next rotation replaces the old file: only one is kept.
    for (int i = 1; i <= 11; ++i)
        logInfo(QString::number(i % 10) + big);
    flushLog();
    EXPECT_FALSE(QFile::exists(Paths::logFile() + QStringLiteral(".2")));
    EXPECT_EQ(QDir(Paths::stateDir()).entryList(QDir::Files).size(), 2);
    EXPECT_LE(QFileInfo(Paths::logFile()).size(), qint64(10) << 20);
}

TEST(Log, LinesFromManyThreadsArriveWholeAndInOrder)
{
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    startLogSession(QStringLiteral("Vorlex oturumu"));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int n = 0; n < kLines; ++n)
                (n % 2 ? logError : logInfo)(QStringLiteral("thread %1 line %2 ").arg(t).arg(n) + QString(40, QChar(0xE7)));
        });
    }
    for (auto& thread : threads)
        thread.join();

    const QList<QByteArray> lines = logContents().split('\n');
    ASSERT_EQ(lines.size(), 1 + 1 + kThreads * kLines + 1); // blank, header, lines, after the last
    static const QRegularExpression shape(QStringLiteral(
        R"(^\d\d:\d\d:\d\d\.\d\d\d \[(INFO|HATA )\] thread (\d) line (\d+) ç{40}$)"));
    std::vector<int> next(kThreads, 0);
    for (qsizetype i = 2; i < lines.size() - 1; ++i) {
        const auto match = shape.match(QString::fromUtf8(lines[i]));
        ASSERT_TRUE(match.hasMatch()) << lines[i].toStdString();
        const int thread = match.captured(2).toInt();
        const int n = match.captured(3).toInt();
        EXPECT_EQ(n, next[thread]++);
        EXPECT_EQ(match.captured(1), n % 2 ? QStringLiteral("HATA ") : QStringLiteral("INFO"));
    }
    EXPECT_EQ(next, std::vector<int>(kThreads, kLines));
}

// Without a journal each line goes to stderr in the file's format.
TEST(Log, WithoutAJournalLinesGoToStderr)
{
    if (::access("/run/systemd/journal/socket", F_OK) == 0)
        GTEST_SKIP() << "a journal is listening here";
    ManualClock clock(QDateTime(QDate(2026, 1, 31), QTime(8, 0, 1, 5), Qt::LocalTime));
    QTemporaryFile capture;
    ASSERT_TRUE(capture.open());
    fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(capture.handle(), STDERR_FILENO);
    logError(QStringLiteral("to stderr"));
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    capture.seek(0);
    EXPECT_EQ(capture.readAll(), "08:00:01.005 [HATA ] to stderr\n");
}

// Puts a journal socket of its own in a private /run and reads what each call sends there.
TEST(Log, LinesGoToTheJournalWithTheirLevelAndOrigin)
{
    if (!test::inPrivateNamespace({QStringLiteral("-rm")}))
        return;
    ASSERT_EQ(::mount("tmpfs", "/run", "tmpfs", 0, nullptr), 0) << std::strerror(errno);
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("/run/systemd/journal")));
    const int journal = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "/run/systemd/journal/socket");
    ASSERT_EQ(::bind(journal, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    const timeval patience{10, 0};
    ::setsockopt(journal, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);

    logInfo(QStringLiteral("Ağ bağlantısı geri geldi."));
    logError(QStringLiteral("two\nlines"));

    const auto receive = [journal] {
        QByteArray datagram(64 * 1024, Qt::Uninitialized);
        const ssize_t size = ::recv(journal, datagram.data(), size_t(datagram.size()), 0);
        datagram.resize(size < 0 ? 0 : size);
        return journalFields(datagram);
    };
    const std::map<QByteArray, QByteArray> origin = {
        {"SYSLOG_IDENTIFIER", "vorlex"}, {"VORLEX_SUBSYSTEM", "com.kestrova.vorlex"}, {"VORLEX_CATEGORY", "app"}};
    auto expected = origin;
    expected.insert({{"MESSAGE", "Ağ bağlantısı geri geldi."}, {"PRIORITY", "6"}});
    EXPECT_EQ(receive(), expected);
    expected = origin;
    expected.insert({{"MESSAGE", "two\nlines"}, {"PRIORITY", "3"}});
    EXPECT_EQ(receive(), expected);
    ::close(journal);
}
