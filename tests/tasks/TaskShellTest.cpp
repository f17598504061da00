// The shell tool against real bash, inside real bubblewrap where it works on this machine.
#include "tasks/TaskToolExecutor.h"

#include "foundation/AppError.h"
#include "platform/process/ProcessGroup.h"
#include "support/ManualClock.h"
#include "support/RunTask.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vorlex;

namespace {

// What a finished command left behind, as plain values: output when the call returned, error when
// it threw an AppError, cancelled when it was cancelled.
struct Result {
    QString output;
    QString error;
    bool cancelled = false;
};

// Every test here runs twice, and the parameter says whether the command goes through the sandbox.
class TaskShell : public testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(workspace.isValid());
        // A skip in SetUp also keeps the test body from running, so the sandboxed half drops out
        // where bwrap does not work and the plain half still runs.
        if (sandboxed() && !CommandSandbox::shared().available())
            GTEST_SKIP() << "bwrap does not work here: " << CommandSandbox::shared().unavailableReason().toStdString();
    }
    bool sandboxed() const { return GetParam(); }

    // Takes the task by value, so the coroutine's own frame keeps it alive while start() returns
    // to the test. Exceptions become fields of the result, which lets a test look at the outcome
    // whenever it likes.
    static QCoro::Task<Result> capture(QCoro::Task<QString> task)
    {
        Result result;
        try {
            result.output = co_await std::move(task);
        } catch (const CancelledError&) {
            result.cancelled = true;
        } catch (const AppError& error) {
            result.error = error.message();
        }
        co_return result;
    }
    Result run(const QString& command, CancelToken token = {})
    {
        return test::runTask(capture(executor.runShell(command, sandboxed(), token)));
    }
    // Starts command after making the FIFO "started" that it writes its first line to, and waits
    // for that line.
    void start(const QString& command, CancelToken token = {})
    {
        const QByteArray fifo = QDir(workspace.path()).filePath(QStringLiteral("started")).toLocal8Bit();
        // The FIFO must exist before the command runs; otherwise the shell's "> started" would
        // create a regular file of that name and nothing would signal the start.
        ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
        pending = std::make_shared<test::detail::Outcome<Result>>();
        // Sets the command going without waiting for its end; the result arrives later in pending,
        // which the test polls.
        test::detail::drive(capture(executor.runShell(command, sandboxed(), token)), pending);
        // Blocks this thread until the shell opens the other end, so the command has to be under
        // way by now. Once the line has been read, the shell is known to be running and the test
        // may move the clock.
        const int fd = ::open(fifo.constData(), O_RDONLY);
        ASSERT_GE(fd, 0);
        char buffer[64] = {};
        const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
        ::close(fd);
        // Drops the newline, so a process id written by echo can be converted directly. A failed
        // or empty read leaves an empty array.
        started = QByteArray(buffer, n > 0 ? int(n) : 0).trimmed();
    }

    test::ManualClock clock;
    QTemporaryDir workspace;
    TaskToolExecutor executor{workspace.path()};
    std::shared_ptr<test::detail::Outcome<Result>> pending;
    QByteArray started;
};

} // namespace

TEST_P(TaskShell, OutputsAndExitCodes)
{
    // Bash takes functions from environment variables named in this form, so this one would
    // replace ls with an echo of "hijacked". It stays set for the whole table and is removed at
    // the end so that later tests do not inherit it.
    qputenv("BASH_FUNC_ls%%", "() {  echo hijacked\n}");
    const QString truncated = QString(TaskToolExecutor::outputCharacterLimit, QLatin1Char('a'))
                              + QStringLiteral("\n…[output truncated]");
    // An empty output or error means that side must stay empty. Both are compared for each
    // command, so a failing command may not also return text as a success.
    struct Case {
        QString command;
        QString output;
        QString error;
    } const cases[] = {
        {QStringLiteral("true"), QStringLiteral("The command ran (no output)."), {}},
        {QStringLiteral("exit 1"), {}, QStringLiteral("The command exited with code 1: no output")},
        {QStringLiteral("echo oops >&2; exit 3"), {}, QStringLiteral("The command exited with code 3: oops\n")},
        // Stopped at the byte limit and returned whatever the status.
        {QStringLiteral("head -c 1000000 /dev/zero | tr '\\0' a; exit 1"), truncated, {}},
        // One stray byte hides nothing else.
        {QStringLiteral("printf 'before\\377after\\n'"), QStringLiteral("before\uFFFDafter\n"), {}},
        // A character the cut splits is dropped, not shown broken.
        {QStringLiteral("head -c 39999 /dev/zero | tr '\\0' a; printf '\\303\\251\\303\\251'"),
         QString(TaskToolExecutor::outputCharacterLimit, QLatin1Char('a')) + QStringLiteral("\n…[output truncated]"), {}},
        // An exported function does not stand in for the program.
        {QStringLiteral("mkdir -p sub && ls -d sub"), QStringLiteral("sub\n"), {}},
        {QStringLiteral("echo \"$PWD\""), workspace.path() + QLatin1Char('\n'), {}},
    };
    for (const Case& c : cases) {
        const Result result = run(c.command);
        EXPECT_EQ(result.output, c.output) << c.command.toStdString();
        EXPECT_EQ(result.error, c.error) << c.command.toStdString();
    }
    qunsetenv("BASH_FUNC_ls%%");
}

TEST_P(TaskShell, TheWatchdogStopsACommandAfter120Seconds)
{
    start(QStringLiteral("echo up > started; sleep 600"));
    // One second short of the limit the command must still be running, and the next second ends
    // it. The clock is moved by hand, so the test waits in real time only for the process to go.
    clock.advance(TaskToolExecutor::watchdogLimit - std::chrono::seconds(1));
    EXPECT_FALSE(pending->done);
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(test::processEventsUntil([&] { return pending->done; }));
    // 15 is the number of SIGTERM, the signal that ended the command. The word "up" went into the
    // FIFO and not to standard output, hence "no output".
    EXPECT_EQ(pending->value->error, QStringLiteral("The command exited with code 15: no output"));
}

TEST_P(TaskShell, CancellingTheTaskStopsTheCommand)
{
    CancelSource source;
    start(QStringLiteral("echo up > started; sleep 600"), source.token());
    // The clock has not moved, so the watchdog cannot be what ends the command.
    source.cancel();
    ASSERT_TRUE(test::processEventsUntil([&] { return pending->done; }));
    EXPECT_TRUE(pending->value->cancelled);
}

TEST_P(TaskShell, AGrandchildIgnoringSIGTERMIsKilledTwoSecondsLater)
{
    // The group's id is bash's process id outside the sandbox; inside it the pid namespace ends
    // with bwrap, so the leader outside is what is looked for.
    start(QStringLiteral("trap '' TERM; (trap '' TERM; sleep 600) & echo $$ > started; wait"));
    clock.advance(TaskToolExecutor::watchdogLimit);
    // The call finishes although the shell and its child both ignore SIGTERM: its result does not
    // wait for the whole group to die, as the member check below confirms.
    ASSERT_TRUE(test::processEventsUntil([&] { return pending->done; }));
    if (!sandboxed()) {
        const pid_t group = started.toInt();
        // toInt gives 0 for text that is not a number, so this stops the test before it asks about
        // a group that was never reported.
        ASSERT_GT(group, 0);
        EXPECT_TRUE(ProcessGroup::hasMembers(group));
        // Only after this delay comes the signal that a process cannot ignore, and the group must
        // then empty.
        clock.advance(ProcessGroup::killDelay);
        EXPECT_TRUE(test::processEventsUntil([&] { return !ProcessGroup::hasMembers(group); }));
    } else {
        clock.advance(ProcessGroup::killDelay);
    }
}

INSTANTIATE_TEST_SUITE_P(Shell, TaskShell, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Sandboxed" : "Plain"; });

// What the sandbox keeps away, each beside the same command run plainly.
TEST(CommandSandboxes, KeepWritesNetworkAndTheSessionBusAway)
{
    if (!CommandSandbox::shared().available())
        GTEST_SKIP() << "bwrap does not work here: " << CommandSandbox::shared().unavailableReason().toStdString();
    test::ManualClock clock;
    QTemporaryDir workspace;
    // Outside /tmp, which the sandbox replaces with an empty one of its own.
    QTemporaryDir outside(QDir::current().filePath(QStringLiteral("outside-XXXXXX")));
    TaskToolExecutor executor(workspace.path());
    QTcpServer server;
    // The port is left to the system. The server never has to accept: the kernel completes a
    // connection to a listening socket by itself, so the plain connect below succeeds without the
    // event loop.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QString outsideFile = QDir(outside.path()).filePath(QStringLiteral("leak.txt"));
    const QString bus = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    // True when the command ran and exited with 0, false when runShell threw an AppError.
    auto outcome = [&](const QString& command, bool sandboxed) {
        try {
            test::runTask(executor.runShell(command, sandboxed));
            return true;
        } catch (const AppError&) {
            return false;
        }
    };
    EXPECT_TRUE(outcome(QStringLiteral("echo in > inside.txt"), true));
    EXPECT_TRUE(QFile::exists(QDir(workspace.path()).filePath(QStringLiteral("inside.txt"))));
    EXPECT_FALSE(outcome(QStringLiteral("echo out > '") + outsideFile + QLatin1Char('\''), true));
    EXPECT_FALSE(QFile::exists(outsideFile));
    // The result is ignored on purpose: the write may succeed on a home of the sandbox's own. What
    // counts is that no file turns up in the real one.
    outcome(QStringLiteral("echo out > ~/.vorlex-sandbox-leak"), true);
    EXPECT_FALSE(QFile::exists(QDir::home().filePath(QStringLiteral(".vorlex-sandbox-leak"))));

    // /dev/tcp is handled by bash itself, so the redirection opens a connection without any
    // network program. The plain run shows that the port answers, so the sandboxed failure comes
    // from the sandbox.
    const QString connect = QStringLiteral("exec 3<>/dev/tcp/127.0.0.1/") + QString::number(server.serverPort());
    EXPECT_FALSE(outcome(connect, true));
    EXPECT_TRUE(outcome(connect, false));

    // Stands after the file and network checks, so these have already run when there is no bus.
    if (bus.isEmpty())
        GTEST_SKIP() << "no session bus to try";
    // The address is written into the command, so the sandboxed call cannot fail merely because
    // the variable is unset; the bus itself has to be out of reach.
    const QString call = QStringLiteral("DBUS_SESSION_BUS_ADDRESS='") + bus
                         + QStringLiteral("' gdbus call --session --dest org.freedesktop.DBus --object-path "
                                          "/org/freedesktop/DBus --method org.freedesktop.DBus.GetId");
    EXPECT_FALSE(outcome(call, true));
    EXPECT_TRUE(outcome(call, false));
    // The three variables are joined, so the test passes only if all of them are empty or unset.
    EXPECT_TRUE(outcome(QStringLiteral("test -z \"$DBUS_SESSION_BUS_ADDRESS$DISPLAY$WAYLAND_DISPLAY\""), true));
}

// Without a working bwrap nothing runs unasked.
TEST(CommandSandboxes, AnAllowedCommandNeedsApprovalWhenTheProbeFails)
{
    // Two ways for the probe to fail: a program that starts and exits with an error, and one that
    // cannot be started.
    for (const QString& program : {QStringLiteral("/bin/false"), QStringLiteral("/nonexistent/bwrap")}) {
        CommandSandbox sandbox(program);
        EXPECT_FALSE(sandbox.available());
        EXPECT_FALSE(sandbox.unavailableReason().isEmpty());
        EXPECT_EQ(sandbox.verdict(CommandVerdict::allowed()), CommandVerdict::needsApproval());
        // A missing sandbox only makes a verdict stricter: allowed turns into needing approval,
        // while blocked stays blocked and keeps its reason.
        EXPECT_EQ(sandbox.verdict(CommandVerdict::blocked(QStringLiteral("no"))), CommandVerdict::blocked(QStringLiteral("no")));
        test::ManualClock clock;
        QTemporaryDir workspace;
        TaskToolExecutor executor(workspace.path(), sandbox);
        // The command "true" would succeed if it ran at all, so the exception shows that a
        // sandboxed request does not fall back to a plain run.
        EXPECT_THROW(test::runTask(executor.runShell(QStringLiteral("true"), true)), AppError);
    }
}
