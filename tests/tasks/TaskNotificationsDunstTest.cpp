/*
 * Puts TaskNotifications in front of a real dunst and checks the round trip from a posted
 * notification to the route its answer reaches. The server runs with scripts that leave what it
 * showed and offered in files of a temporary directory, which the tests read back. dunstctl plays
 * the user: it clicks, opens the context menu or closes what is displayed. The answer comes back
 * over the session bus, and the recorder keeps it as text. Waits during a test process events,
 * since those answers need a running main loop.
 */
#include "tasks/TaskNotifications.h"

#include "foundation/DBusCall.h"
#include "foundation/Localization.h"
#include "support/DesktopHarness.h"
#include "support/ManualClock.h"
#include "support/RunTask.h"
#include "tasks/NotificationRoutesRecorder.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtDBus/QDBusConnectionInterface>

using namespace vorlex;
using namespace std::chrono_literals;

namespace {

// Xvfb and a private session bus, where each test starts Debian's dunst with a dunstrc of its own.
[[maybe_unused]] testing::Environment* const g_desktop = testing::AddGlobalTestEnvironment(new test::DesktopHarness);

const QString task = QStringLiteral("6A1D4C52-2F0B-4B0E-9E55-1B9D7C6B8A01");
const QString reminder = QStringLiteral("0C3A9B7E-5D41-4F2A-8C10-77E2B4D9F602");

// dunst as the desktop runs it, with two scripts of the test's: every notification it gets
// is written down with the fields it read, and its context menu ("dmenu") picks the first
// line that matches the pattern the test put in "pick".
class Dunst {
public:
    // The files have to be in place before dunst starts, as its command line names the dunstrc and
    // that names both scripts. start() doesn't wait for the bus name; started() does.
    Dunst()
    {
        write(QStringLiteral("record.sh"),
              "#!/bin/sh\nprintf '%s|%s|%s|%s\\n' \"$DUNST_APP_NAME\" \"$DUNST_SUMMARY\" \"$DUNST_BODY\" "
              "\"$DUNST_DESKTOP_ENTRY\" >> \"$(dirname \"$0\")/shown\"\n");
        // What this prints is taken as the choice from the menu, so "pick" has to be written
        // before the context menu is opened.
        write(QStringLiteral("dmenu.sh"),
              "#!/bin/sh\nd=\"$(dirname \"$0\")\"\ncat > \"$d/menu\"\ngrep -m1 -E -e \"$(cat \"$d/pick\")\" \"$d/menu\"\n");
        // No expiry: a notification stays until the test has answered it.
        write(QStringLiteral("dunstrc"), QStringLiteral("[global]\n    dmenu = %1/dmenu.sh\n"
                                                        "[urgency_normal]\n    timeout = 0\n"
                                                        "[urgency_low]\n    timeout = 0\n"
                                                        "[record]\n    summary = \"*\"\n    script = %1/record.sh\n")
                                             .arg(m_dir.path())
                                             .toUtf8());
        test::endWithParent(m_process);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("dunst"), {QStringLiteral("-config"), m_dir.filePath(QStringLiteral("dunstrc"))});
    }
    ~Dunst()
    {
        // The bus name has one owner, so this dunst should be gone before the next fixture starts
        // another. The wait gives up after five seconds, and ~QProcess then kills what still runs.
        m_process.terminate();
        m_process.waitForFinished(5000);
    }

    // dunst has taken the service's name.
    bool started()
    {
        // The name alone could belong to another server; a dunst that couldn't get it and quit
        // shows in the process state.
        return test::processEventsUntil([&] {
            return m_process.state() == QProcess::Running &&
                QDBusConnection::sessionBus().interface()->isServiceRegistered(DesktopNotifications::service).value();
        });
    }
    void pick(const QString& pattern) { write(QStringLiteral("pick"), pattern.toUtf8()); }
    // What dunst's script wrote down, once it has written count lines.
    QStringList shown(int count) const
    {
        // dunst runs the script as a process of its own, so a notification can be displayed before
        // its line is written. The wait's result is dropped: with too few lines the caller gets
        // those there are, and its comparison fails.
        test::processEventsUntil([&] { return read(QStringLiteral("shown")).size() >= count; });
        return read(QStringLiteral("shown"));
    }
    QStringList menu() const { return read(QStringLiteral("menu")); }

    // Runs dunstctl and gives its output, without holding up the main loop.
    static QString control(const QStringList& arguments)
    {
        QProcess process;
        process.start(QStringLiteral("dunstctl"), arguments);
        // start() sets the state to Starting at once, so this can't end before dunstctl has run.
        // If it can't be started, the state returns to NotRunning and the output is empty.
        test::processEventsUntil([&] { return process.state() == QProcess::NotRunning; });
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }
    static bool displays(int count)
    {
        return test::processEventsUntil([&] {
            return control({QStringLiteral("count"), QStringLiteral("displayed")}) == QString::number(count);
        });
    }

private:
    void write(const QString& name, const QByteArray& contents)
    {
        QFile file(m_dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
        file.setPermissions(file.permissions() | QFile::ExeOwner);
    }
    QStringList read(const QString& name) const
    {
        QFile file(m_dir.filePath(name));
        // A missing file reads as no lines, so shown() can poll before the script has first run.
        // Skipping empty parts drops the piece after the last newline, so size() is the number of
        // lines written.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                              : QStringList();
    }

    // Declared before the process and so destroyed after it: the files outlive the dunst that uses
    // them.
    QTemporaryDir m_dir;
    QProcess m_process;
};

// gtest builds a new fixture for each test, so none sees another's dunst, files or answers.
// notifications is declared last and destroyed first, while the clock, dunst and recorder still
// exist.
class DunstTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dunst.started());
        notifications.configure(recorder.routes());
    }
    // No call of ours is left for the next test (or the leak check) to answer.
    void TearDown() override { test::processEventsUntil([] { return dbusCallsInFlight() == 0; }); }
    bool answered(size_t count)
    {
        return test::processEventsUntil([&] { return recorder.answers.size() >= count; });
    }

    test::ManualClock clock;
    Dunst dunst;
    test::NotificationRoutesRecorder recorder;
    TaskNotifications notifications;
};

TEST_F(DunstTest, ATaskNotificationIsShownAndItsClickOpensTheTask)
{
    const std::optional<DesktopNotifications::ServerInformation> server =
        test::runTask(notifications.desktop().serverInformation());
    ASSERT_TRUE(server);
    EXPECT_EQ(server->name, QStringLiteral("dunst"));

    test::runTask(notifications.postNotification(QStringLiteral("Task finished"), QStringLiteral("Write the report"),
                                                 {{QStringLiteral("taskID"), task}}, true));
    ASSERT_TRUE(Dunst::displays(1));
    EXPECT_EQ(dunst.shown(1), QStringList{"Vorlex|Task finished|Write the report|vorlex"});
    // The 0 is a position, the topmost notification, not an id. dunst performs that notification's
    // default action, as for a click.
    Dunst::control({QStringLiteral("action"), QStringLiteral("0")});
    ASSERT_TRUE(answered(1));
    EXPECT_EQ(recorder.answers, std::vector<QString>{"task " + task});
}

TEST_F(DunstTest, AReminderComesDueAndItsSnoozeButtonReachesTheReminderRoute)
{
    // Of the date only hour 9 and minute 16 are set, a time the manual clock reaches within the
    // minute it is advanced below.
    test::runTask(notifications.scheduleReminderNotification(
        QStringLiteral("Call Ana"), QStringLiteral("About the trip"), {{QStringLiteral("reminderID"), reminder}},
        {std::nullopt, std::nullopt, std::nullopt, 9, 16, std::nullopt, std::nullopt}, false, QStringLiteral("reminder-1")));
    ASSERT_TRUE(test::processEventsUntil([] { return dbusCallsInFlight() == 0; }));
    clock.advance(1min);
    ASSERT_TRUE(Dunst::displays(1));
    EXPECT_EQ(dunst.shown(1), QStringList{"Vorlex|Call Ana|About the trip|vorlex"});

    // A menu line starts with the button's title, has the summary in parentheses and ends in the
    // action's key. Tying the pattern to the end of the line keeps it from matching text in a
    // title or summary.
    dunst.pick(QStringLiteral(",REMINDER_SNOOZE\\]$"));
    Dunst::control({QStringLiteral("context")});
    ASSERT_TRUE(answered(1));
    EXPECT_EQ(recorder.answers, std::vector<QString>{"reminder " + reminder + " REMINDER_SNOOZE"});
    // The buttons dunst offered, with their titles in the interface language.
    const QString snooze = Localization::shared().string(QStringLiteral("reminders.action.snooze"));
    // filter() takes plain text here, so the bracket needs no escape. With no such line value(0)
    // is an empty string, which fails the check.
    EXPECT_TRUE(dunst.menu().filter(QStringLiteral(",REMINDER_SNOOZE]")).value(0).startsWith(QLatin1Char('#') + snooze));

    // Taken off the desktop by its identifier.
    notifications.removeDeliveredNotifications({QStringLiteral("reminder-1")});
    EXPECT_TRUE(Dunst::displays(0));
}

TEST_F(DunstTest, APreparedResultOpensItsTaskOnAClickAndTheReminderOnItsButton)
{
    const TaskNotifications::UserInfo both{{QStringLiteral("reminderID"), reminder}, {QStringLiteral("taskID"), task}};
    test::runTask(notifications.postReminderNotification(QStringLiteral("Report ready"), QStringLiteral("Open it"),
                                                          QStringLiteral("REMINDER_RESULT"), both));
    ASSERT_TRUE(Dunst::displays(1));
    Dunst::control({QStringLiteral("action"), QStringLiteral("0")});
    ASSERT_TRUE(answered(1));

    test::runTask(notifications.postReminderNotification(QStringLiteral("Slides ready"), QStringLiteral("Open them"),
                                                          QStringLiteral("REMINDER_RESULT"), both));
    // The first result may still be displayed and offers REMINDER_OPEN too, so the summary has to
    // be in the pattern to pick the second.
    dunst.pick(QStringLiteral("\\(Slides ready\\).*,REMINDER_OPEN\\]$"));
    Dunst::control({QStringLiteral("context")});
    ASSERT_TRUE(answered(2));

    // A task id that is no UUID counts as none.
    Dunst::control({QStringLiteral("close-all")});
    // The click below goes by position, so the earlier notifications have to be gone for 0 to mean
    // the new one.
    ASSERT_TRUE(Dunst::displays(0));
    test::runTask(notifications.postNotification(QStringLiteral("Task failed"), QStringLiteral("Write"),
                                                 {{QStringLiteral("taskID"), QStringLiteral("not-a-uuid")}}, true));
    ASSERT_TRUE(Dunst::displays(1));
    Dunst::control({QStringLiteral("action"), QStringLiteral("0")});
    ASSERT_TRUE(answered(3));
    EXPECT_EQ(recorder.answers,
              (std::vector<QString>{"task " + task, "reminder " + reminder + " REMINDER_OPEN", "tap"}));
}

} // namespace
