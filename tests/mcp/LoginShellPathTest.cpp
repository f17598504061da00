// The login shell's PATH for local servers, asked of stand-in shells.
#include "foundation/Paths.h"
#include "mcp/LoginShellPath.h"
#include "support/ManualClock.h"
#include "support/QtPrinters.h"
#include "support/ScopedEnvironment.h"

#include "MCPTestKit.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

#include <pwd.h>
#include <unistd.h>

using namespace vorlex;
using namespace std::chrono_literals;
using test::runTask;

namespace {

// Checks how LoginShellPath learns a PATH by running the user's shell, with small scripts standing
// in for that shell. A test writes a script with shell(), names it in SHELL and runs probe(),
// which tries -ilc, then -lc, and ends at fallback(). Every shell() call rewrites the same file,
// so a path handed out earlier runs the newest body.
class LoginShell : public testing::Test {
protected:
    // A shell that prints noise the way an rc file may, then runs the command with its own PATH.
    // body runs first and may end it early.
    QString shell(const QByteArray& body)
    {
        const QString path = dir.filePath(QStringLiteral("shell"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\necho 'Welcome! PATH=/from/rc'\n" + body
                   + "\nPATH=/opt/tools/bin:/usr/bin\neval \"$2\"\necho ' and goodbye'\n");
        // Closing flushes the buffered script, so the whole text is on disk before anything runs
        // it.
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }

    QTemporaryDir dir;
    test::ManualClock clock;
};

} // namespace

TEST_F(LoginShell, TakesOnlyThePathBetweenTheMarkers)
{
    test::ScopedEnvironment environment{{"SHELL", shell("").toUtf8()}};
    // The shell's answer goes in front of the fallback and repeats are kept: /usr/bin appears in
    // both halves.
    EXPECT_EQ(runTask(LoginShellPath::probe()), QStringLiteral("/opt/tools/bin:/usr/bin:") + LoginShellPath::fallback());
    EXPECT_EQ(LoginShellPath::fallback(),
              QStringLiteral("/usr/local/bin:") + Paths::home() + QStringLiteral("/.local/bin:/usr/bin:/bin:/usr/sbin:/sbin"));
}

TEST_F(LoginShell, AsksAgainWithoutInteractionThenFallsBack)
{
    // Exits with success but prints no markers for -ilc, so ask() has no value and probe() gets
    // its answer from -lc.
    const QString quietWhenInteractive = shell("[ \"$1\" = -ilc ] && exit 0");
    EXPECT_EQ(runTask(LoginShellPath::ask(quietWhenInteractive, QStringLiteral("-ilc"))), std::nullopt);
    test::ScopedEnvironment environment{{"SHELL", quietWhenInteractive.toUtf8()}};
    EXPECT_EQ(runTask(LoginShellPath::probe()), QStringLiteral("/opt/tools/bin:/usr/bin:") + LoginShellPath::fallback());

    // This body ends the script for both option sets, which leaves the fallback alone.
    environment.set("SHELL", shell("exit 0").toUtf8());
    EXPECT_EQ(runTask(LoginShellPath::probe()), LoginShellPath::fallback());
    environment.set("SHELL", dir.filePath(QStringLiteral("missing")).toUtf8());
    EXPECT_EQ(runTask(LoginShellPath::probe()), LoginShellPath::fallback());
    EXPECT_TRUE(test::logContents().contains("Kabuk çalıştırılamadı (" + dir.filePath(QStringLiteral("missing")).toUtf8() + "): "));
}

TEST_F(LoginShell, GivesUpOnAShellThatHangs)
{
    const QString started = dir.filePath(QStringLiteral("started"));
    // exec turns the shell itself into the sleep, so the process that was started is the one that
    // hangs.
    const QString hanging = shell("echo \"$1\" >> '" + started.toUtf8() + "'\nexec sleep 600");
    bool done = false;
    QString path;
    auto probe = [&]() -> QCoro::Task<void> {
        // The override lives in the coroutine frame and so holds across the co_await until the
        // probe ends.
        test::ScopedEnvironment environment{{"SHELL", hanging.toUtf8()}};
        path = co_await LoginShellPath::probe();
        done = true;
    };
    probe();
    // Waits until the script has recorded its options. A search for "-lc" cannot match "-ilc",
    // where an i follows the dash.
    const auto startedWith = [&](const QByteArray& options) {
        return test::processEventsUntil([&] {
            QFile file(started);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains(options);
        });
    };
    ASSERT_TRUE(startedWith("-ilc"));
    // Each attempt has its own five seconds, so the clock moves once per attempt, and only after
    // that shell has started.
    clock.advance(5s);
    ASSERT_TRUE(startedWith("-lc"));
    clock.advance(5s);
    ASSERT_TRUE(test::processEventsUntil([&] { return done; }));
    EXPECT_EQ(path, LoginShellPath::fallback());
    EXPECT_TRUE(test::logContents().contains("Kabuk PATH sorgusu zaman aşımına uğradı (-ilc)."));
    EXPECT_TRUE(test::logContents().contains("Kabuk PATH sorgusu zaman aşımına uğradı (-lc)."));
}

TEST_F(LoginShell, IsTheUsersShellByDefault)
{
    test::ScopedEnvironment environment{{"SHELL", std::nullopt}};
    const passwd* entry = getpwuid(getuid());
    // A missing account entry or an empty shell field gives /bin/sh.
    EXPECT_EQ(LoginShellPath::shell(), entry && *entry->pw_shell ? QString::fromLocal8Bit(entry->pw_shell) : QStringLiteral("/bin/sh"));
}
