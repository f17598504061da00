/*
 * Checks what TaskNotifications sends to a notification service, which route an answer takes and
 * what is logged when the service is absent, silent or refusing. A test that needs a service makes
 * one on the private bus, reads the calls it received and plays the user by invoking or closing a
 * notification by id. Answers return through the main loop to the recorder. Time moves only when a
 * test advances the manual clock, which drives both the reminders and the time-outs of calls, so a
 * call still open must be settled before the clock is moved for a reminder.
 */
#include "tasks/TaskNotifications.h"

#include "foundation/DBusCall.h"
#include "foundation/Job.h"
#include "foundation/Localization.h"
#include "support/ManualClock.h"
#include "support/NotificationTestService.h"
#include "support/PrivateBus.h"
#include "support/RunTask.h"
#include "support/ScopedEnvironment.h"
#include "support/TestEnvironment.h"
#include "tasks/NotificationRoutesRecorder.h"

#include <QtDBus/QDBusConnection>

using namespace vorlex;
using namespace std::chrono_literals;
using Service = test::NotificationTestService;

namespace {

// The session bus of the program, with a notification service only while a test runs one.
[[maybe_unused]] testing::Environment* const g_bus = testing::AddGlobalTestEnvironment(new test::PrivateSessionBus);

// Expected titles are looked up rather than written out, so the checks hold in whichever interface
// language the tests run.
QString text(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

const QString task = QStringLiteral("6A1D4C52-2F0B-4B0E-9E55-1B9D7C6B8A01");
const QString reminder = QStringLiteral("0C3A9B7E-5D41-4F2A-8C10-77E2B4D9F602");

// The destructor's wait runs after the test body's own Service is gone but before the members are
// destroyed, so a late answer still finds notifications and the recorder alive.
class TaskNotificationsTest : public testing::Test {
protected:
    // No call of ours is left for the next test (or the leak check) to answer.
    ~TaskNotificationsTest() override { test::processEventsUntil([] { return dbusCallsInFlight() == 0; }); }

    // The service's answer to the last notification shown, once it came.
    bool waitForAnswer(size_t count)
    {
        return test::processEventsUntil([&] { return recorder.answers.size() >= count; });
    }

    // Moves the clock once every call made so far has its answer, so no wait times out early.
    void advance(Clock::Duration by)
    {
        // A failed assertion here returns from this helper only: the clock stays where it is, the
        // test is marked as failed and its body goes on.
        ASSERT_TRUE(test::processEventsUntil([] { return dbusCallsInFlight() == 0; }));
        clock.advance(by);
    }

    // First of the members, so the zone is set before the others are built and restored after they
    // are gone. It fixes which moment 9:16 is on every machine.
    const test::ScopedEnvironment zone{{"TZ", QByteArray("UTC")}};
    test::ManualClock clock;
    test::NotificationRoutesRecorder recorder;
    test::LogLines log;
    TaskNotifications notifications;
};

TEST_F(TaskNotificationsTest, WithoutAServiceEverySenderLogsAndNoCallWaits)
{
    notifications.configure(recorder.routes());
    test::runTask(notifications.postNotification(QStringLiteral("Task finished"), QStringLiteral("Write the report"),
                                                 {{QStringLiteral("taskID"), task}}, true));
    test::runTask(notifications.postReminderNotification(QStringLiteral("Call Ana"), QStringLiteral("Now"),
                                                          QStringLiteral("REMINDER"), {}));
    EXPECT_EQ(test::runTask(notifications.notificationStatusText()), text("tasks.notify.unbundled"));
    // A scheduled one is armed all the same, and logged when it comes due without a service.
    test::runTask(notifications.scheduleReminderNotification(QStringLiteral("Stretch"), QStringLiteral("Stand up"), {},
                                                             {std::nullopt, std::nullopt, std::nullopt, 9, 16,
                                                              std::nullopt, std::nullopt},
                                                             false, QStringLiteral("reminder-1")));
    advance(1min);
    EXPECT_TRUE(test::processEventsUntil([&] { return log.take().contains(
        QStringLiteral("INFO Hatırlatıcı bildirimi (paketsiz mod): Stretch — Stand up")); }));
    // A call left waiting would still have its time-out on this clock. The reminder leaves nothing
    // either, as it was scheduled with false and has come due; a repeating one would have its next
    // day pending.
    EXPECT_EQ(clock.pendingTimers(), 0) << "every call was answered at once";
    // The lines have to be written out before the file is read. There the level stands in
    // brackets, "[INFO]", while the lines from log.take() start with a plain "INFO".
    flushLog();
    QFile file(Paths::logFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString all = QString::fromUtf8(file.readAll());
    for (const char* line : {"[INFO] Bildirim izni: verilmedi", "[INFO] Bildirim (paketsiz mod): Task finished — Write the report",
                             "[INFO] Hatırlatıcı bildirimi (paketsiz mod): Call Ana — Now"})
        EXPECT_TRUE(all.contains(QString::fromUtf8(line))) << line;
}

TEST_F(TaskNotificationsTest, NotificationsCarryOurNameEntryButtonsAndSoundHints)
{
    // The service has to be on the bus before configure(), which logs whether notifications are
    // permitted: "verildi" (granted) here, "verilmedi" (not granted) in the test without a
    // service.
    Service service(test::PrivateSessionBus::address());
    ASSERT_TRUE(service.registered());
    notifications.configure(recorder.routes());
    EXPECT_TRUE(notifications.permissionAsked());
    test::runTask(notifications.postNotification(QStringLiteral("Task finished"), QStringLiteral("Write the report"),
                                                 {{QStringLiteral("taskID"), task}}, true));
    for (int i = 0; i < 2; ++i)
        test::runTask(notifications.postReminderNotification(QStringLiteral("Call Ana"), QStringLiteral("Now"),
                                                              QStringLiteral("REMINDER"), {{QStringLiteral("reminderID"), reminder}}));
    test::runTask(notifications.postReminderNotification(QStringLiteral("Report ready"), QStringLiteral("Open it"),
                                                          QStringLiteral("REMINDER_RESULT"), {}));
    EXPECT_EQ(test::runTask(notifications.notificationStatusText()), text("tasks.notify.authorized"));

    const std::vector<Service::Notify>& shown = service.notifies();
    ASSERT_EQ(shown.size(), 4u);
    const Service::Notify& done = shown[0];
    EXPECT_EQ(done.appName, QStringLiteral("Vorlex"));
    EXPECT_EQ(done.appIcon, QStringLiteral("vorlex"));
    EXPECT_EQ(done.summary, QStringLiteral("Task finished"));
    EXPECT_EQ(done.body, QStringLiteral("Write the report"));
    EXPECT_EQ(done.expireTimeout, -1);
    // The list is flat, with a key followed by its title. These two entries are one action, the
    // click on the notification itself, with an empty title; the six of a reminder further down
    // are three actions.
    EXPECT_EQ(done.actions, (QStringList{"default", ""}));
    EXPECT_EQ(done.hints, (QVariantMap{{"desktop-entry", "vorlex"}, {"sound-name", "message-new-instant"}}));
    const QString complete = text("reminders.action.complete");
    EXPECT_EQ(shown[1].actions, (QStringList{"default", "", "REMINDER_COMPLETE", complete, "REMINDER_SNOOZE",
                                             text("reminders.action.snooze")}));
    EXPECT_EQ(shown[1].hints, (QVariantMap{{"desktop-entry", "vorlex"}, {"suppress-sound", true}}));
    // Two immediate reminders alike are two notifications.
    EXPECT_EQ(shown[2].replacesID, 0u);
    EXPECT_NE(shown[2].id, shown[1].id);
    EXPECT_EQ(shown[3].actions, (QStringList{"default", "", "REMINDER_OPEN", text("reminders.action.open"),
                                             "REMINDER_COMPLETE", complete}));
    // The whole list is compared, so it also shows that the three reminders, though sent, add no
    // line of their own.
    EXPECT_EQ(log.take(), (QStringList{"INFO Bildirim izni: verildi", "INFO Bildirim gönderildi: Task finished"}));
}

TEST_F(TaskNotificationsTest, AnswersTakeTheFirstRouteThatApplies)
{
    Service service(test::PrivateSessionBus::address());
    ASSERT_TRUE(service.registered());
    notifications.configure(recorder.routes());
    // A click arrives from the service under the key "default", but the route is given this
    // identifier, so the table uses "default" for what is invoked and this for the expected
    // answer.
    const QString defaultAction = TaskNotifications::defaultActionIdentifier;
    struct Case {
        const char* name;
        TaskNotifications::UserInfo userInfo;
        QString action;
        QString answer;
    };
    // A click goes to the task if there is a valid task id, even beside a reminder. Otherwise a
    // valid reminder id takes the answer together with its action, then a task id does, and "tap"
    // is what remains. In the malformed case the braces make the reminder id invalid, so
    // REMINDER_COMPLETE, although a reminder's button, ends at "task " with the task's id.
    const std::vector<Case> cases{
        {"a reminder's button", {{"reminderID", reminder}}, "REMINDER_SNOOZE", "reminder " + reminder + " REMINDER_SNOOZE"},
        {"a click on a reminder", {{"reminderID", reminder}}, "default", "reminder " + reminder + " " + defaultAction},
        {"a click on a prepared result", {{"reminderID", reminder}, {"taskID", task}}, "default", "task " + task},
        {"a prepared result's button", {{"reminderID", reminder}, {"taskID", task}}, "REMINDER_OPEN",
         "reminder " + reminder + " REMINDER_OPEN"},
        {"a click on a task's", {{"taskID", task}}, "default", "task " + task},
        {"a task id that is no UUID", {{"taskID", "not-a-uuid"}}, "default", "tap"},
        {"a malformed reminder id beside a task", {{"reminderID", "{" + reminder + "}"}, {"taskID", task}},
         "REMINDER_COMPLETE", "task " + task},
        {"neither", {}, "default", "tap"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.answers.clear();
        // Every case is posted as REMINDER_RESULT, which has no snooze button, yet the first one
        // invokes REMINDER_SNOOZE: the route depends on the ids and the action, not on the buttons
        // offered.
        test::runTask(notifications.postReminderNotification(QStringLiteral("T"), QStringLiteral("B"),
                                                              QStringLiteral("REMINDER_RESULT"), c.userInfo));
        service.invoke(service.notifies().back().id, c.action);
        ASSERT_TRUE(waitForAnswer(1));
        EXPECT_EQ(recorder.answers, std::vector<QString>{c.answer});
    }

    // A closed notification is no longer ours to answer; the next one still is.
    recorder.answers.clear();
    // Kept now, because back() is another notification after the next post.
    const uint closed = service.notifies().back().id;
    service.close(closed, 2);
    test::runTask(notifications.postNotification(QStringLiteral("T"), QStringLiteral("B"), {}, true));
    // Both notifications were posted without ids, so either would answer "tap" and only the number
    // of answers tells them apart. The closed one is invoked first, and the extra processEvents()
    // below gives a second answer the chance to show up before the list is compared.
    service.invoke(closed, QStringLiteral("default"));
    service.invoke(service.notifies().back().id, QStringLiteral("default"));
    ASSERT_TRUE(waitForAnswer(1));
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.answers, std::vector<QString>{"tap"});

    // A route runs in a job of its own, after the answer was taken.
    recorder.answers.clear();
    // Called directly, without the service. The list is still empty on return because the job
    // needs the main loop, which first runs in the wait below.
    notifications.routeNotificationResponse(defaultAction, {});
    EXPECT_TRUE(recorder.answers.empty());
    ASSERT_TRUE(waitForAnswer(1));
}

TEST_F(TaskNotificationsTest, AHangingServiceCostsItsTimeOutAndRefusalsAreLogged)
{
    Service service(test::PrivateSessionBus::address());
    ASSERT_TRUE(service.registered());
    service.answer = Service::Answer::none;
    bool done = false;
    // runTask() would not return here, as the post ends only when the clock moves and this test
    // has to move it. The job lets the post wait while the test goes on; done is declared first,
    // so it outlives the job that writes to it.
    Job post = Job::start([&](CancelToken) -> QCoro::Task<void> {
        co_await notifications.postNotification(QStringLiteral("Approval needed"), QStringLiteral("rm -rf build"), {}, true);
        done = true;
    });
    ASSERT_TRUE(test::processEventsUntil([&] { return !service.notifies().empty(); }));
    EXPECT_FALSE(done);
    // The clock is moved directly, since the fixture's advance() first waits until no call is
    // open, and this one stays open until its time-out. The wait above makes sure the call has
    // reached the service before time passes.
    clock.advance(DesktopNotifications::callTimeout);
    ASSERT_TRUE(test::processEventsUntil([&] { return done; }));

    service.answer = Service::Answer::error;
    test::runTask(notifications.postNotification(QStringLiteral("Approval needed"), QStringLiteral("x"), {}, true));
    test::runTask(notifications.postReminderNotification(QStringLiteral("Call Ana"), QStringLiteral("Now"),
                                                          QStringLiteral("REMINDER"), {}));
    // Hour 25 doesn't exist, so the reminder is turned down for its date fields. The last line
    // expected below names that reason and not the service's refusal.
    test::runTask(notifications.scheduleReminderNotification(
        QStringLiteral("Call Ana"), {}, {}, {std::nullopt, std::nullopt, std::nullopt, 25, 0, std::nullopt, std::nullopt},
        false, QStringLiteral("reminder-1")));
    const QString refused = QStringLiteral("org.freedesktop.Notifications.Error.Refused: too many notifications");
    EXPECT_EQ(log.take(), (QStringList{"HATA Bildirim eklenemedi: bildirim servisi zamanında yanıt vermedi",
                                       "HATA Bildirim eklenemedi: " + refused,
                                       "HATA Hatırlatıcı bildirimi gönderilemedi: " + refused,
                                       "HATA Hatırlatıcı bildirimi kurulamadı: tarih alanları geçersiz"}));
}

TEST_F(TaskNotificationsTest, AScheduledReminderShowsWhenDueReplacesItsEarlierOneAndCanBeRemoved)
{
    Service service(test::PrivateSessionBus::address());
    ASSERT_TRUE(service.registered());
    notifications.configure(recorder.routes());
    // Scheduled with true below, this comes due at 9:16 each day: after the first minute, and
    // again when the clock moves on by 24 hours.
    const TaskNotifications::DateComponents daily{std::nullopt, std::nullopt, std::nullopt, 9, 16, std::nullopt, std::nullopt};
    const TaskNotifications::UserInfo info{{QStringLiteral("reminderID"), reminder}};
    test::runTask(notifications.scheduleReminderNotification(QStringLiteral("Stretch"), QStringLiteral("Stand up"), info,
                                                             daily, true, QStringLiteral("reminder-1")));
    EXPECT_EQ(notifications.scheduler().pendingIdentifiers(), QStringList{"reminder-1"});
    advance(1min);
    ASSERT_TRUE(test::processEventsUntil([&] { return service.notifies().size() == 1; }));
    // A copy, because the list grows when the next day's notification arrives and a reference into
    // a vector may not survive that.
    const Service::Notify first = service.notifies()[0];
    EXPECT_EQ(first.summary, QStringLiteral("Stretch"));
    // Entries 0 and 1 are the click's key and its empty title, so 2 is the key of the first
    // button.
    EXPECT_EQ(first.actions.value(2), QStringLiteral("REMINDER_COMPLETE"));
    EXPECT_EQ(first.hints.value(QStringLiteral("suppress-sound")), QVariant(true));

    // The next day's comes in its place while the first is still shown.
    advance(24h);
    ASSERT_TRUE(test::processEventsUntil([&] { return service.notifies().size() == 2; }));
    EXPECT_EQ(service.notifies()[1].replacesID, first.id);

    // The replacement is still answered under the first one's id, with the user info given when
    // the reminder was scheduled.
    service.invoke(first.id, QStringLiteral("REMINDER_SNOOZE"));
    ASSERT_TRUE(waitForAnswer(1));
    EXPECT_EQ(recorder.answers, std::vector<QString>{"reminder " + reminder + " REMINDER_SNOOZE"});

    // Nothing was delivered for "reminder-2", so it causes no close call, and the service sees a
    // single id. Taking a notification off the desktop leaves the schedule alone: "reminder-1"
    // stays pending until it is removed there as well.
    notifications.removeDeliveredNotifications({QStringLiteral("reminder-1"), QStringLiteral("reminder-2")});
    ASSERT_TRUE(test::processEventsUntil([&] { return !service.closed().isEmpty(); }));
    EXPECT_EQ(service.closed(), QList<uint>{first.id});
    EXPECT_EQ(notifications.scheduler().pendingIdentifiers(), QStringList{"reminder-1"});
    notifications.removePendingNotifications({QStringLiteral("reminder-1")});
    EXPECT_TRUE(notifications.scheduler().pendingIdentifiers().isEmpty());
}

} // namespace
