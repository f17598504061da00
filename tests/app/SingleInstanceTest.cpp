// One launch per user, with real local sockets and the real executable as the later launch;
// and the wait for a process that a relaunch follows.
#include "app/portability/RelaunchWait.h"
#include "app/SingleInstance.h"
#include "foundation/Job.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "support/ManualClock.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/ScopedEnvironment.h"
#include "support/TestEnvironment.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtNetwork/QLocalSocket>

using namespace vorlex;
using namespace std::chrono_literals;

namespace {

QString logText()
{
    flushLog();
    QFile file(Paths::logFile());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class SingleInstanceTest : public testing::Test {
protected:
    SingleInstanceTest() : m_runtime({{"XDG_RUNTIME_DIR", runtimeDir().toUtf8()}}) {}

    static QString runtimeDir()
    {
        const QString dir = test::TemporaryHome::path() + QStringLiteral("/run");
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return dir;
    }

    // The real program as a later launch; its exit code.
    static int launch(const QStringList& arguments)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(VORLEX_EXECUTABLE), arguments);
        EXPECT_TRUE(test::processEventsUntil([&] { return process.state() == QProcess::NotRunning; }, 60s));
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

private:
    test::ScopedEnvironment m_runtime;
};

} // namespace

TEST_F(SingleInstanceTest, ALaterLaunchHandsItsArgumentsToTheFirst)
{
    SingleInstance first;
    ASSERT_TRUE(first.claim());
    EXPECT_FALSE(SingleInstance().claim()) << "the lock is held";
    std::vector<QStringList> received;
    int reopens = 0;
    QObject::connect(&first, &SingleInstance::argumentsReceived, [&](const QStringList& arguments) {
        received.push_back(arguments);
    });
    QObject::connect(&first, &SingleInstance::reopenRequested, [&] { ++reopens; });

    const QStringList arguments = {QStringLiteral("vorlex://oauth/callback?code=s3cret&state=1"),
                                   QStringLiteral("--test-local-model")};
    EXPECT_EQ(launch(arguments), 0);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received.front(), arguments);
    EXPECT_EQ(launch({}), 0);
    EXPECT_EQ(reopens, 1);

    const QString log = logText();
    EXPECT_TRUE(log.contains(QStringLiteral("Başka bir açılıştan 2 argüman geldi.")));
    EXPECT_TRUE(log.contains(QStringLiteral("Başka bir açılış öne gelmek istedi.")));
    EXPECT_FALSE(log.contains(QStringLiteral("s3cret"))) << "a sign-in code stays out of the log";
}

TEST_F(SingleInstanceTest, AMessageThatIsNoArgumentListIsRefused)
{
    SingleInstance first;
    ASSERT_TRUE(first.claim());
    int heard = 0;
    QObject::connect(&first, &SingleInstance::reopenRequested, [&] { ++heard; });
    QObject::connect(&first, &SingleInstance::argumentsReceived, [&] { ++heard; });
    for (const QByteArray& message : {QByteArray("not json\n"), QByteArray("[\"a\", 1]\n"), QByteArray(70 * 1024, 'x')}) {
        QLocalSocket socket;
        QByteArray answer;
        QObject::connect(&socket, &QLocalSocket::readyRead, [&] { answer += socket.readAll(); });
        socket.connectToServer(SingleInstance::socketPath());
        socket.write(message);
        ASSERT_TRUE(test::processEventsUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }));
        EXPECT_TRUE(answer.isEmpty());
    }
    EXPECT_EQ(heard, 0);
    EXPECT_EQ(logText().count(QStringLiteral("Başka bir açılıştan okunamayan bir ileti geldi.")), 2);
}

TEST_F(SingleInstanceTest, ForwardingWithoutAFirstLaunchFails)
{
    EXPECT_FALSE(SingleInstance::forward({QStringLiteral("x")}));
}

TEST(RelaunchWait, WaitsForTheProcessToEndAtMostTenSeconds)
{
    test::ManualClock clock;
    QProcess sleeper;
    sleeper.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(sleeper.waitForStarted());
    const pid_t pid = pid_t(sleeper.processId());

    std::optional<bool> ended;
    Job bounded = Job::start([&](CancelToken) -> QCoro::Task<void> { ended = co_await RelaunchWait::waitFor(pid); });
    EXPECT_TRUE(logText().contains(QStringLiteral("Önceki sürecin bitmesi bekleniyor (pid %1).").arg(pid)));
    clock.advance(9s);
    EXPECT_FALSE(ended);
    clock.advance(1s);
    ASSERT_TRUE(test::processEventsUntil([&] { return ended.has_value(); }));
    EXPECT_FALSE(*ended) << "the process outlived the bound";
    EXPECT_TRUE(logText().contains(QStringLiteral("Önceki süreç 10 sn içinde bitmedi (pid %1); yine de açılıyor.").arg(pid)));

    ended.reset();
    Job waiting = Job::start([&](CancelToken) -> QCoro::Task<void> { ended = co_await RelaunchWait::waitFor(pid); });
    sleeper.kill();
    ASSERT_TRUE(test::processEventsUntil([&] { return ended.has_value(); }));
    EXPECT_TRUE(*ended) << "the end of the process ends the wait, with no time passing";
    ASSERT_TRUE(test::processEventsUntil([&] { return sleeper.state() == QProcess::NotRunning; }));
    EXPECT_TRUE(test::runTask(RelaunchWait::waitFor(pid))) << "a process that is gone is not waited for";
}
