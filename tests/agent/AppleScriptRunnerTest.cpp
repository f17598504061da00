#include "agent/AgentTexts.h"
#include "agent/actions/AppleScriptRunner.h"
#include "foundation/AppError.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "support/ManualClock.h"
#include "support/RunTask.h"
#include "support/TestEnvironment.h"
#include "tasks/policy/CommandSandbox.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlex {
namespace {

QString runScript(const QString& source)
{
    try {
        return QStringLiteral("result: ") + test::runTask(AppleScriptRunner::shared().run(source));
    } catch (const AppError& error) {
        return QStringLiteral("error: ") + error.message();
    }
}

QString runSandboxed(const QString& source)
{
    try {
        return QStringLiteral("result: ")
            + test::runTask(AppleScriptRunner::shared().run(source, {}, AppleScriptRunner::Place::sandbox));
    } catch (const AppError& error) {
        return QStringLiteral("error: ") + error.message();
    }
}

// Whether a process whose command line holds marker runs anywhere on the machine.
bool processWithMarkerRuns(const QByteArray& marker)
{
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmdline(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(marker))
            return true;
    }
    return false;
}

QByteArray logContents()
{
    flushLog();
    QFile file(Paths::logFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A FIFO the script writes its start line to, and one it waits on until the test releases it.
class Fifos {
public:
    Fifos()
    {
        const QString dir = test::TemporaryHome::path();
        m_start = dir + QStringLiteral("/start");
        m_release = dir + QStringLiteral("/release");
        ::mkfifo(QFile::encodeName(m_start).constData(), 0600);
        ::mkfifo(QFile::encodeName(m_release).constData(), 0600);
        // Open for reading first, so the script's write never waits for us.
        m_startFd = ::open(QFile::encodeName(m_start).constData(), O_RDONLY | O_NONBLOCK);
    }
    ~Fifos()
    {
        if (m_startFd >= 0)
            ::close(m_startFd);
    }

    QString start() const { return m_start; }
    QString release() const { return m_release; }

    // Runs the loop until the script wrote its start line; returns that line.
    QByteArray waitForStart()
    {
        QByteArray line;
        test::processEventsUntil([&] {
            char buffer[64];
            const ssize_t n = ::read(m_startFd, buffer, sizeof buffer);
            if (n > 0)
                line.append(buffer, n);
            return line.endsWith('\n');
        });
        return line.trimmed();
    }

    // Lets the script's read of the release FIFO go on.
    bool releaseScript()
    {
        int fd = -1;
        test::processEventsUntil([&] {
            fd = ::open(QFile::encodeName(m_release).constData(), O_WRONLY | O_NONBLOCK);
            return fd >= 0;
        });
        if (fd < 0)
            return false;
        const bool written = ::write(fd, "go\n", 3) == 3;
        ::close(fd);
        return written;
    }

private:
    QString m_start;
    QString m_release;
    int m_startFd = -1;
};

bool processGone(pid_t pid)
{
    if (::kill(pid, 0) != 0)
        return true;
    // Reparented and not yet reaped: a zombie is gone as far as the script's group goes.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && text.mid(close + 2, 1) == "Z";
}

class AppleScriptRunnerTest : public testing::Test {
protected:
    void TearDown() override
    {
        AppleScriptRunner::beforeTimeoutHandled() = nullptr;
        ASSERT_FALSE(AppleScriptRunner::shared().isStuck());
    }

    test::ManualClock clock;
};

TEST_F(AppleScriptRunnerTest, AnswersWithOutputOrTheScriptsError)
{
    struct Case {
        const char* script;
        QString expected;
    };
    const Case cases[] = {
        {"echo hello", QStringLiteral("result: hello")},
        {"printf 'two\\nlines\\n\\n'", QStringLiteral("result: two\nlines\n")},
        {"true", QStringLiteral("result: ") + AgentTexts::scriptSucceeded()},
        {"pwd", QStringLiteral("result: ") + QDir::homePath()},
        {"echo oops >&2; exit 3", QStringLiteral("error: Script error: oops")},
        {"exit 4", QStringLiteral("error: Script error: exit status 4")},
        {"if then fi", QStringLiteral("error: Script error: bash: -c: line 1: syntax error near unexpected token `then'\n"
                                      "bash: -c: line 1: `if then fi'")},
        // The script is one argument, never a command line of ours.
        {"echo \"$0\" '$(id)'", QStringLiteral("result: bash $(id)")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(runScript(QString::fromUtf8(c.script)), c.expected) << c.script;

    EXPECT_EQ(runScript(QStringLiteral("echo a") + QChar(u'\0') + QStringLiteral("rm -rf x")),
              QStringLiteral("error: ") + AgentTexts::scriptNotStarted(QStringLiteral("it contains a NUL character, which bash cannot take.")));

    // Endless output is read up to the limit; the script runs to its end meanwhile.
    const QString many = runScript(QStringLiteral("head -c 300000 /dev/zero | tr '\\0' 'y'"));
    EXPECT_EQ(many, QStringLiteral("result: ") + QString(AppleScriptRunner::outputLimit, QLatin1Char('y')));
}

TEST_F(AppleScriptRunnerTest, TimedOutScriptHoldsTheQueueUntilItEnds)
{
    Fifos fifos;
    // The script ignores SIGTERM, so it ends only when released.
    const QString script = QStringLiteral("trap '' TERM; echo started > '%1'; read -r line < '%2'; echo \"$line\"")
                               .arg(fifos.start(), fifos.release());
    std::optional<QString> first;
    auto task = [&]() -> QCoro::Task<void> {
        try {
            first = co_await AppleScriptRunner::shared().run(script);
        } catch (const AppError& error) {
            first = QStringLiteral("error: ") + error.message();
        }
    };
    auto running = task();
    ASSERT_EQ(fifos.waitForStart(), "started");
    clock.advance(std::chrono::milliseconds(59999));
    EXPECT_FALSE(first);
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(test::processEventsUntil([&] { return first.has_value(); }));
    EXPECT_EQ(*first, QStringLiteral("error: ") + AgentTexts::scriptTimedOut(60));
    EXPECT_TRUE(AppleScriptRunner::shared().isStuck());
    EXPECT_TRUE(logContents().contains("AppleScript 60 sn içinde bitmedi — kuyruk o betikte takılı olabilir."));

    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(runScript(QStringLiteral("echo next")), QStringLiteral("error: ") + AgentTexts::scriptStuck());

    ASSERT_TRUE(fifos.releaseScript());
    ASSERT_TRUE(test::processEventsUntil([] { return !AppleScriptRunner::shared().isStuck(); }));
    EXPECT_TRUE(logContents().contains("Takılan AppleScript sonunda bitti — kuyruk yeniden kullanılabilir."));
    EXPECT_EQ(runScript(QStringLiteral("echo normal")), QStringLiteral("result: normal"));
}

TEST_F(AppleScriptRunnerTest, ChildThatIgnoresSIGTERMGoesWithTheSIGKILL)
{
    Fifos fifos;
    // bash itself ends at SIGTERM; its child, once it wrote its id, does not.
    const QString script = QStringLiteral("(trap '' TERM; echo $BASHPID > '%1'; exec sleep 300) & wait").arg(fifos.start());
    std::optional<QString> first;
    auto task = [&]() -> QCoro::Task<void> {
        try {
            first = co_await AppleScriptRunner::shared().run(script);
        } catch (const AppError& error) {
            first = QStringLiteral("error: ") + error.message();
        }
    };
    auto running = task();
    const pid_t child = pid_t(fifos.waitForStart().toInt());
    ASSERT_GT(child, 0);
    clock.advance(AppleScriptRunner::timeout);
    ASSERT_TRUE(test::processEventsUntil([&] { return first.has_value(); }));
    EXPECT_EQ(*first, QStringLiteral("error: ") + AgentTexts::scriptTimedOut(60));

    // Until the SIGKILL the group lives on, and so does the refusal.
    EXPECT_FALSE(processGone(child));
    EXPECT_TRUE(AppleScriptRunner::shared().isStuck());
    clock.advance(std::chrono::milliseconds(1999));
    EXPECT_TRUE(AppleScriptRunner::shared().isStuck());
    EXPECT_FALSE(processGone(child));
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(test::processEventsUntil([] { return !AppleScriptRunner::shared().isStuck(); }));
    EXPECT_TRUE(test::processEventsUntil([&] { return processGone(child); }));
    EXPECT_EQ(runScript(QStringLiteral("echo after")), QStringLiteral("result: after"));
}

TEST_F(AppleScriptRunnerTest, ScriptThatEndsBeforeItsTimeOutIsHandledLeavesTheQueueFree)
{
    Fifos fifos;
    const QString script = QStringLiteral("echo started > '%1'; read -r line < '%2'").arg(fifos.start(), fifos.release());
    // The SIGTERM of the time-out ends the script; its end reaches the runner before the
    // time-out is handled there.
    AppleScriptRunner::beforeTimeoutHandled() = [] {
        test::processEventsUntil([] { return AppleScriptRunner::shared().hasLateFinish(); });
    };
    std::optional<QString> first;
    auto task = [&]() -> QCoro::Task<void> {
        try {
            first = co_await AppleScriptRunner::shared().run(script);
        } catch (const AppError& error) {
            first = QStringLiteral("error: ") + error.message();
        }
    };
    auto running = task();
    ASSERT_EQ(fifos.waitForStart(), "started");
    clock.advance(AppleScriptRunner::timeout);
    ASSERT_TRUE(test::processEventsUntil([&] { return first.has_value(); }));
    EXPECT_EQ(*first, QStringLiteral("error: ") + AgentTexts::scriptTimedOut(60));
    EXPECT_FALSE(AppleScriptRunner::shared().isStuck());
    EXPECT_FALSE(AppleScriptRunner::shared().hasLateFinish());
    EXPECT_TRUE(logContents().contains("AppleScript zaman aşımına düştü ama betik zaten bitmişti — kuyruk serbest."));
    EXPECT_EQ(runScript(QStringLiteral("echo next")), QStringLiteral("result: next"));
}

TEST_F(AppleScriptRunnerTest, CancellingStopsTheScriptsGroupAndAnswersAtOnce)
{
    Fifos fifos;
    // bash ends at the SIGTERM before it gets to the file; its child ignores SIGTERM.
    const QString script = QStringLiteral("(trap '' TERM; echo $BASHPID > '%1'; exec sleep 300) & wait; touch ran")
                               .arg(fifos.start());
    CancelSource source;
    std::optional<QString> first;
    auto task = [&]() -> QCoro::Task<void> {
        try {
            first = co_await AppleScriptRunner::shared().run(script, source.token());
        } catch (const CancelledError&) {
            first = QStringLiteral("cancelled");
        }
    };
    auto running = task();
    const pid_t child = pid_t(fifos.waitForStart().toInt());
    ASSERT_GT(child, 0);
    source.cancel();
    // No time passes on the clock before the answer.
    ASSERT_TRUE(test::processEventsUntil([&] { return first.has_value(); }));
    EXPECT_EQ(*first, QStringLiteral("cancelled"));
    EXPECT_FALSE(processGone(child));
    clock.advance(AppleScriptRunner::killGrace);
    EXPECT_TRUE(test::processEventsUntil([&] { return processGone(child); }));
    EXPECT_EQ(runScript(QStringLiteral("echo after")), QStringLiteral("result: after"));
    EXPECT_FALSE(QFile::exists(QDir::home().filePath(QStringLiteral("ran"))));
    EXPECT_FALSE(AppleScriptRunner::shared().hasLateFinish());
}

TEST_F(AppleScriptRunnerTest, AScriptCancelledWhileItWaitsNeverStarts)
{
    Fifos fifos;
    const QString holder = QStringLiteral("echo started > '%1'; read -r line < '%2'").arg(fifos.start(), fifos.release());
    std::optional<QString> first;
    std::optional<QString> second;
    auto runOne = [](QString script, CancelToken token, std::optional<QString>& into) -> QCoro::Task<void> {
        try {
            into = co_await AppleScriptRunner::shared().run(script, token);
        } catch (const CancelledError&) {
            into = QStringLiteral("cancelled");
        }
    };
    CancelSource source;
    auto holding = runOne(holder, {}, first);
    ASSERT_EQ(fifos.waitForStart(), "started");
    auto waiting = runOne(QStringLiteral("touch queued"), source.token(), second);
    source.cancel();
    ASSERT_TRUE(test::processEventsUntil([&] { return second.has_value(); }));
    EXPECT_EQ(*second, QStringLiteral("cancelled"));
    ASSERT_TRUE(fifos.releaseScript());
    ASSERT_TRUE(test::processEventsUntil([&] { return first.has_value(); }));
    EXPECT_EQ(runScript(QStringLiteral("echo next")), QStringLiteral("result: next"));
    EXPECT_FALSE(QFile::exists(QDir::home().filePath(QStringLiteral("queued"))));
}

TEST_F(AppleScriptRunnerTest, KeysTokensSecretsAndPasswordsStayOutOfTheScriptsEnvironment)
{
    const char* withheld[] = {"OPENAI_API_KEY", "GITHUB_TOKEN", "Aws_Secret", "DB_PASSWORD_FILE", "password"};
    const char* kept[] = {"VORLEX_KEYBOARD", "TOKEN_COUNT", "SECRETARY"};
    for (const char* name : withheld)
        ::setenv(name, "leaked", 1);
    for (const char* name : kept)
        ::setenv(name, "kept", 1);
    const QString output = runScript(QStringLiteral("env"));
    for (const char* name : withheld) {
        EXPECT_FALSE(output.contains(QString::fromLatin1(name) + QLatin1Char('='))) << name;
        ::unsetenv(name);
    }
    for (const char* name : kept) {
        EXPECT_TRUE(output.contains(QString::fromLatin1(name) + QStringLiteral("=kept"))) << name;
        ::unsetenv(name);
    }
    EXPECT_TRUE(output.contains(QStringLiteral("HOME=") + QDir::homePath())) << output.toStdString();
}

TEST_F(AppleScriptRunnerTest, ASandboxedScriptReadsTheHomeFolderAndReachesNothingElse)
{
    if (!CommandSandbox::shared().available())
        GTEST_SKIP() << "bwrap: " << CommandSandbox::shared().unavailableReason().toStdString();
    QFile note(QDir::home().filePath(QStringLiteral("note.txt")));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("kept\n");
    note.close();
    struct Case {
        const char* script;
        QString expected;
    };
    const Case cases[] = {
        {"pwd; cat note.txt", QStringLiteral("result: ") + QDir::homePath() + QStringLiteral("\nkept")},
        {"exit 4", QStringLiteral("error: Script error: exit status 4")},
        // Nothing is writable but the sandbox's own /tmp.
        {"echo x > note.txt", QStringLiteral("error: Script error: bash: line 1: note.txt: Read-only file system")},
        {"touch /tmp/scratch && echo ok", QStringLiteral("result: ok")},
        // No display, no session bus, no network but its own loopback.
        {"echo \"[$DISPLAY$WAYLAND_DISPLAY$DBUS_SESSION_BUS_ADDRESS]\"", QStringLiteral("result: []")},
        {"tail -n +3 /proc/net/dev | cut -d: -f1 | tr -d ' '", QStringLiteral("result: lo")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(runSandboxed(QString::fromUtf8(c.script)), c.expected) << c.script;
    ASSERT_TRUE(note.open(QIODevice::ReadOnly));
    EXPECT_EQ(note.readAll(), "kept\n");
    EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/scratch")));
}

TEST_F(AppleScriptRunnerTest, CancellingASandboxedScriptEndsEverythingInside)
{
    if (!CommandSandbox::shared().available())
        GTEST_SKIP() << "bwrap: " << CommandSandbox::shared().unavailableReason().toStdString();
    // The home folder is read-only inside, but a FIFO there still takes the start line.
    Fifos fifos;
    const QByteArray marker = "3017.25";
    const QString script
        = QStringLiteral("(trap '' TERM; echo up > '%1'; exec sleep %2) & wait").arg(fifos.start(), QString::fromLatin1(marker));
    CancelSource source;
    std::optional<QString> first;
    auto task = [&]() -> QCoro::Task<void> {
        try {
            first = co_await AppleScriptRunner::shared().run(script, source.token(), AppleScriptRunner::Place::sandbox);
        } catch (const CancelledError&) {
            first = QStringLiteral("cancelled");
        } catch (const AppError& error) {
            first = QStringLiteral("error: ") + error.message();
        }
    };
    auto running = task();
    ASSERT_EQ(fifos.waitForStart(), "up");
    ASSERT_TRUE(processWithMarkerRuns(marker));
    source.cancel();
    ASSERT_TRUE(test::processEventsUntil([&] { return first.has_value(); }));
    EXPECT_EQ(*first, QStringLiteral("cancelled"));
    clock.advance(AppleScriptRunner::killGrace);
    EXPECT_TRUE(test::processEventsUntil([&] { return !processWithMarkerRuns(marker); }));
    EXPECT_EQ(runSandboxed(QStringLiteral("echo after")), QStringLiteral("result: after"));
}

} // namespace
} // namespace vorlex
