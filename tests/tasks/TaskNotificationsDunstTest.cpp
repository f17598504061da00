#include "tasks/TaskNotifications.h"

#include "foundation/DBusCall.h"
#include "foundation/Localization.h"
#include "support/DesktopHarness.h"
#include "support/Dunst.h"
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
    test::Dunst dunst;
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
    ASSERT_TRUE(test::Dunst::displays(1));
    EXPECT_EQ(dunst.shown(1), QStringList{"Vorlex|Task finished|Write the report|vorlex"});
    test::Dunst::control({QStringLiteral("action"), QStringLiteral("0")});
    ASSERT_TRUE(answered(1));
    EXPECT_EQ(recorder.answers, std::vector<QString>{"task " + task});
}

TEST_F(DunstTest, AReminderComesDueAndItsSnoozeButtonReachesTheReminderRoute)
{
    test::runTask(notifications.scheduleReminderNotification(
        QStringLiteral("Call Ana"), QStringLiteral("About the trip"), {{QStringLiteral("reminderID"), reminder}},
        {std::nullopt, std::nullopt, std::nullopt, 9, 16, std::nullopt, std::nullopt}, false, QStringLiteral("reminder-1")));
    ASSERT_TRUE(test::processEventsUntil([] { return dbusCallsInFlight() == 0; }));
    clock.advance(1min);
    ASSERT_TRUE(test::Dunst::displays(1));
    EXPECT_EQ(dunst.shown(1), QStringList{"Vorlex|Call Ana|About the trip|vorlex"});

    dunst.pick(QStringLiteral(",REMINDER_SNOOZE\\]$"));
    test::Dunst::control({QStringLiteral("context")});
    ASSERT_TRUE(answered(1));
    EXPECT_EQ(recorder.answers, std::vector<QString>{"reminder " + reminder + " REMINDER_SNOOZE"});
    // The buttons dunst offered, with their titles in the interface language.
    const QString snooze = Localization::shared().string(QStringLiteral("reminders.action.snooze"));
    EXPECT_TRUE(dunst.menu().filter(QStringLiteral(",REMINDER_SNOOZE]")).value(0).startsWith(QLatin1Char('#') + snooze));

    // Taken off the desktop by its identifier.
    notifications.removeDeliveredNotifications({QStringLiteral("reminder-1")});
    EXPECT_TRUE(test::Dunst::displays(0));
}

TEST_F(DunstTest, APreparedResultOpensItsTaskOnAClickAndTheReminderOnItsButton)
{
    const TaskNotifications::UserInfo both{{QStringLiteral("reminderID"), reminder}, {QStringLiteral("taskID"), task}};
    test::runTask(notifications.postReminderNotification(QStringLiteral("Report ready"), QStringLiteral("Open it"),
                                                          QStringLiteral("REMINDER_RESULT"), both));
    ASSERT_TRUE(test::Dunst::displays(1));
    test::Dunst::control({QStringLiteral("action"), QStringLiteral("0")});
    ASSERT_TRUE(answered(1));

    test::runTask(notifications.postReminderNotification(QStringLiteral("Slides ready"), QStringLiteral("Open them"),
                                                          QStringLiteral("REMINDER_RESULT"), both));
    dunst.pick(QStringLiteral("\\(Slides ready\\).*,REMINDER_OPEN\\]$"));
    test::Dunst::control({QStringLiteral("context")});
    ASSERT_TRUE(answered(2));

    // A task id that is no UUID counts as none.
    test::Dunst::control({QStringLiteral("close-all")});
    ASSERT_TRUE(test::Dunst::displays(0));
    test::runTask(notifications.postNotification(QStringLiteral("Task failed"), QStringLiteral("Write"),
                                                 {{QStringLiteral("taskID"), QStringLiteral("not-a-uuid")}}, true));
    ASSERT_TRUE(test::Dunst::displays(1));
    test::Dunst::control({QStringLiteral("action"), QStringLiteral("0")});
    ASSERT_TRUE(answered(3));
    EXPECT_EQ(recorder.answers,
              (std::vector<QString>{"task " + task, "reminder " + reminder + " REMINDER_OPEN", "tap"}));
}

} // namespace
