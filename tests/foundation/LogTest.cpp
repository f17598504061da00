#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "support/ManualClock.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryFile>

#include <thread>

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

const QByteArray kHeader = "\n===== Vorlex oturumu \xE2\x80\x94 2026-01-31 09:15:00 +0000 =====\n";

} // namespace

TEST(Log, SessionReplacesTheLastLaunchAndLinesFollowInExactFormat)
{
    QDir().mkpath(Paths::stateDir());
    QFile previous(Paths::logFile());
    ASSERT_TRUE(previous.open(QIODevice::WriteOnly));
    previous.write("12:00:00.000 [INFO] last launch\n");
    previous.close();

    ManualClock clock;
    startLogSession(QStringLiteral("Vorlex oturumu"));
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
    startLogSession(QStringLiteral("Vorlex oturumu"));
    flushLog();
    ASSERT_TRUE(QDir(Paths::stateDir()).removeRecursively());
    ASSERT_TRUE(QDir(QFileInfo(Paths::stateDir()).absolutePath()).removeRecursively());

    logError(QStringLiteral("first"));
    EXPECT_EQ(logContents(), "23:59:59.999 [HATA ] first\n");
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
