// The reminders' notifications on Debian's dunst, on the desktop harness's bus and X server.
#include "reminders/center/ReminderCenter.h"

#include "foundation/DBusCall.h"
#include "foundation/Localization.h"
#include "state/AppState.h"
#include "support/Dunst.h"
#include "support/ManualClock.h"
#include "support/RunTask.h"
#include "support/ScopedEnvironment.h"
#include "tasks/NotificationRoutesRecorder.h"
#include "tasks/TaskNotifications.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

using namespace vorlex;
using namespace std::chrono_literals;

namespace center_dunst {

QString text(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

QDateTime at(int month, int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute, second), Qt::UTC);
}

// The rule text must be a valid one, because the result of validated is dereferenced without a
// check.
ReminderDraft draft(const char* title, const QDateTime& fireDate, const char* rule = "none",
                    std::optional<QString> note = std::nullopt)
{
    return ReminderDraft{QString::fromUtf8(title), fireDate, std::move(note),
                         *ReminderRepeat::validated(QString::fromLatin1(rule)), std::nullopt};
}

// The first identifier is the stem of the others the tests ask for: the snooze request adds
// "-snooze" to it, a weekday request would add "-w2".
QString base(const Reminder& r) { return ReminderCenter::notificationIDs(r).front(); }

// Members are destroyed in reverse order, so the center goes before the notifications and the
// state it was given, and the time zone is restored last. Keep center at the end of the list when
// adding members.
class ReminderCenterDunstTest : public testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so a dunst that did not start is
    // reported once and not through every later check.
    void SetUp() override
    {
        ASSERT_TRUE(dunst.started());
        // The shell's routes, as far as the reminders go.
        notifications.configure({{}, {}, [this](const QUuid& id, const QString& action) {
                                     // The action is recorded before it is acted on, so a test can
                                     // wait for the answer and then for its effect. The center is
                                     // looked up when the action arrives, since attach() creates
                                     // it after these routes are set. An action other than these
                                     // two is recorded and nothing more.
                                     answers.push_back(action);
                                     if (action == QLatin1String("REMINDER_COMPLETE"))
                                         center->complete(id);
                                     else if (action == QLatin1String("REMINDER_SNOOZE"))
                                         center->snooze(id, 15);
                                 }});
    }
    // Waits while the center, the state and the notifications still exist for the answers to
    // arrive at.
    void TearDown() override { settle(); }
    ~ReminderCenterDunstTest() override { ReminderStore::drain(); }

    // Every call made so far has its answer, so a move of the clock times none of them out.
    static void settle() { ASSERT_TRUE(test::processEventsUntil([] { return dbusCallsInFlight() == 0; })); }
    // The first wait keeps the step from ageing calls already in flight; the second collects the
    // answers to the calls that the step itself set off.
    void advance(Clock::Duration by)
    {
        settle();
        clock.advance(by);
        settle();
    }
    // Stops at the moment a notification comes due, so its calls are answered before the
    // clock moves past their time-outs.
    void advanceTo(const QDateTime& moment) { advance(Clock::Duration(clock.now().msecsTo(moment))); }
    // The file is written and closed before the center is built. An empty list leaves an existing
    // file alone, so a second attach() in one test carries on from what the first center left
    // there.
    void attach(const std::vector<Reminder>& stored = {})
    {
        if (!stored.empty()) {
            QDir().mkpath(QFileInfo(ReminderStore::filePath()).path());
            QFile file(ReminderStore::filePath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(encodeReminders(stored));
        }
        center = std::make_unique<ReminderCenter>(&notifications);
        center->attachAppState(state);
        settle();
    }
    // Empty when no request is pending under the identifier.
    std::optional<QDateTime> pending(const QString& identifier)
    {
        return notifications.scheduler().nextFireDate(identifier);
    }
    bool answered(size_t count)
    {
        return test::processEventsUntil([&] { return answers.size() >= count; });
    }

    const test::ScopedEnvironment zone{{"TZ", QByteArray("UTC")}};
    // Half a minute before 14:05, so an advance of 30 s lands exactly on that minute.
    test::ManualClock clock{at(8, 5, 14, 4, 30)};
    test::Dunst dunst;
    test::LogLines log;
    AppState state;
    TaskNotifications notifications;
    std::vector<QString> answers;
    std::unique_ptr<ReminderCenter> center;
};

// A one-shot at 14:05:40 shows at the start of its minute with its note; a snooze comes to the
// second; Complete picked in dunst's menu completes it.
TEST_F(ReminderCenterDunstTest, AOneShotShowsAtItsMinuteAndItsCompleteButtonCompletesIt)
{
    attach();
    const Reminder r = center->add(draft("Call Ana", at(8, 5, 14, 5, 40), "none", QStringLiteral("About the trip")));
    settle();
    // The request drops the 40 seconds, while the alarm keeps them, so the two come at different
    // moments and the test steps to each in turn.
    EXPECT_EQ(pending(base(r)), at(8, 5, 14, 5));
    advance(30s);
    ASSERT_TRUE(test::Dunst::displays(1));
    EXPECT_EQ(dunst.shown(1), QStringList{"Vorlex|Call Ana|About the trip|vorlex"});
    EXPECT_FALSE(state.reminderAlert()) << "the alarm comes at its second";
    // From 14:05:00 to 14:05:40.200, because the alarm's timer runs 200 ms after its date.
    advance(40s + 200ms);
    ASSERT_TRUE(state.reminderAlert());

    center->snooze(r.id, 15);
    settle();
    // Snoozed at 14:05:40.200, so 15 minutes on is 14:20:40.200; the request drops the 200 ms but
    // not the seconds, unlike the first one.
    EXPECT_EQ(pending(base(r) + QStringLiteral("-snooze")), at(8, 5, 14, 20, 40))
        << "to the second";
    advance(15min);
    ASSERT_TRUE(test::Dunst::displays(2));
    // value(1) gives an empty string when there is no second entry, so a missing notification
    // fails the comparison instead of reading out of bounds.
    EXPECT_EQ(dunst.shown(2).value(1), "Vorlex|Call Ana|" + text("reminder.notification.snoozed") + "|vorlex");

    // The choice has to be in place before the context command opens dunst's menu.
    dunst.pick(QStringLiteral("\\(Call Ana\\).*,REMINDER_COMPLETE\\]$"));
    test::Dunst::control({QStringLiteral("context")});
    ASSERT_TRUE(answered(1));
    EXPECT_EQ(answers, std::vector<QString>{"REMINDER_COMPLETE"});
    EXPECT_TRUE(test::processEventsUntil([&] { return center->store().find(r.id)->isCompleted(); }));
    EXPECT_TRUE(test::Dunst::displays(0)) << "a completed one-shot takes its notifications off the desktop";
}

// Each reminder keeps one pending request, at the alarm's own next fire date, made again after
// each firing.
TEST_F(ReminderCenterDunstTest, TheOnePendingRequestFollowsTheAlarmForEveryRule)
{
    attach();
    ReminderDraft withTask = draft("Report", at(8, 5, 16, 0));
    // With a task prompt the notification carries the general due text and not the note, which is
    // why this note must not turn up below.
    withTask.taskPrompt = QStringLiteral("Write it");
    withTask.note = QStringLiteral("Not shown");
    const Reminder task = center->add(withTask);
    const Reminder daily = center->add(draft("Stretch", at(8, 1, 7, 30), "daily"));
    const Reminder weekdays = center->add(draft("Standup", at(8, 7, 9, 0), "weekdays"));
    const Reminder every = center->add(draft("Water", at(8, 5, 14, 5), "every:3:day"));
    settle();
    // The clock stands at 5 August 14:04:30, so 07:30 has passed for today and the next one is on
    // the 6th.
    EXPECT_EQ(pending(base(daily)), at(8, 6, 7, 30)) << "a past daily one: the next 07:30";
    EXPECT_EQ(pending(base(weekdays)), at(8, 7, 9, 0));
    EXPECT_FALSE(pending(base(weekdays) + QStringLiteral("-w2"))) << "the weekday requests are never made";
    EXPECT_EQ(pending(base(every)), at(8, 5, 14, 5));
    EXPECT_EQ(pending(base(task)), at(8, 5, 16, 0));

    advanceTo(at(8, 5, 14, 5));
    // The request shows at 14:05:00 and the alarm fires 200 ms later; that firing moves the date
    // three days on and makes the request for 8 August.
    advance(1s);
    ASSERT_TRUE(test::Dunst::displays(1));
    EXPECT_EQ(dunst.shown(1), QStringList{"Vorlex|Water|" + text("reminder.notification.due") + "|vorlex"});
    EXPECT_EQ(pending(base(every)), at(8, 8, 14, 5)) << "made again after the firing";
    EXPECT_TRUE(test::Dunst::displays(1)) << "the shown one stays, with its buttons";

    // Past its task's start, so the firing has a moment of its own.
    clock.setNow(at(8, 5, 15, 59));
    settle();
    // Exactly on the minute: the due text shows now, and the alarm is still 200 ms away, so the
    // two notices can be checked apart.
    clock.setNow(at(8, 5, 16, 0));
    settle();
    ASSERT_TRUE(test::Dunst::displays(2));
    EXPECT_EQ(dunst.shown(2).value(1), "Vorlex|Report|" + text("reminder.notification.due") + "|vorlex");
    advance(200ms);
    // Three texts have been shown by now, yet two notifications are on display, because the
    // preparing notice replaced the due one.
    EXPECT_TRUE(dunst.shown(3).contains("Vorlex|Report|" + text("reminders.notify.preparing.body") + "|vorlex"))
        << "with no task to tell of, the one with a task prompt takes the preparing notice in its place";
    EXPECT_TRUE(test::Dunst::displays(2));
    EXPECT_FALSE(pending(base(task))) << "a fired one-shot has no request left";
}

TEST_F(ReminderCenterDunstTest, AMonthlyReminderOnThe31stIsNotifiedOnThe30thOfApril)
{
    // Moved before attach(), so the center starts in March and does not find the reminder already
    // long past.
    clock.setNow(at(3, 31, 8, 0));
    attach();
    const Reminder monthly = center->add(draft("Rent", at(3, 31, 9, 0), "monthly"));
    settle();
    EXPECT_EQ(pending(base(monthly)), at(3, 31, 9, 0));
    advanceTo(at(3, 31, 9, 0));
    advance(1s);
    // April has no 31st, so the date falls back to its last day, and the pending request must
    // follow the alarm to that same day.
    EXPECT_EQ(center->store().find(monthly.id)->fireDate, at(4, 30, 9, 0));
    EXPECT_EQ(pending(base(monthly)), at(4, 30, 9, 0)) << "as the alarm, not on 1 May";
}

// What each removal takes off the desktop, dunst's displayed count as the witness.
TEST_F(ReminderCenterDunstTest, RemovalsTakeTheRightNotificationsOffTheDesktop)
{
    attach();
    struct Case {
        const char* name;
        const char* rule;
        std::function<void(ReminderCenter&, const QUuid&)> act;
        int displayedAfter;
        bool snoozePendingAfter;
    };
    // Each act meets two displayed notifications, the due one and the snoozed one, and a second
    // snooze still pending. Completing a repeating reminder leaves one of the two displayed;
    // marking it completed clears both.
    const Case cases[] = {
        {"complete of a snoozed one-shot drops its snooze request too", "none",
         [](ReminderCenter& c, const QUuid& id) { c.complete(id); }, 0, false},
        {"complete of a snoozed repeating one", "daily", [](ReminderCenter& c, const QUuid& id) { c.complete(id); }, 1,
         false},
        {"mark completed", "daily", [](ReminderCenter& c, const QUuid& id) { c.markCompleted(id); }, 0, false},
        {"delete", "none", [](ReminderCenter& c, const QUuid& id) { c.deleteReminder(id); }, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A minute ahead with the seconds dropped, which is still later than now: 14:04:30 gives
        // 14:05:30 and then 14:05:00. A whole minute makes the request and the alarm share their
        // date.
        QDateTime minute = clock.now().addSecs(60);
        minute.setTime(QTime(minute.time().hour(), minute.time().minute()));
        const Reminder r = center->add(draft(c.name, minute, c.rule));
        advanceTo(minute);
        advance(1s);
        ASSERT_TRUE(test::Dunst::displays(1));
        center->snooze(r.id, 15);
        advance(15min);
        advance(1s);
        ASSERT_TRUE(test::Dunst::displays(2));
        // Snoozed a second time so that a request is pending while both notifications show;
        // without it the check on the dropped snooze would prove nothing.
        center->snooze(r.id, 15);
        settle();
        ASSERT_TRUE(pending(base(r) + QStringLiteral("-snooze")));
        c.act(*center, r.id);
        EXPECT_TRUE(test::Dunst::displays(c.displayedAfter));
        EXPECT_EQ(bool(pending(base(r) + QStringLiteral("-snooze"))), c.snoozePendingAfter);
        test::Dunst::control({QStringLiteral("close-all")});
        ASSERT_TRUE(test::Dunst::displays(0));
        // Ends the daily reminders, which would otherwise fire again or keep a card up in a later
        // case. For the deleted one the id is unknown and nothing happens.
        center->markCompleted(r.id);
        settle();
    }
}

TEST_F(ReminderCenterDunstTest, AClickOnTheNotificationTakesTheDefaultRoute)
{
    attach();
    center->add(draft("Call Ana", at(8, 5, 14, 5)));
    advance(30s);
    ASSERT_TRUE(test::Dunst::displays(1));
    // Action 0 runs the default action of the topmost notification, as a click would.
    test::Dunst::control({QStringLiteral("action"), QStringLiteral("0")});
    ASSERT_TRUE(answered(1));
    EXPECT_EQ(answers, std::vector<QString>{TaskNotifications::defaultActionIdentifier});
}

TEST_F(ReminderCenterDunstTest, AReminderMissedWhileClosedIsPostedOnce)
{
    // Due five hours before the clock's start and without a firedAt, so the center has to treat it
    // as not yet announced.
    Reminder missed;
    missed.id = QUuid::fromString(QStringLiteral("0C3A9B7E-5D41-4F2A-8C10-77E2B4D9F602"));
    missed.title = QStringLiteral("Missed");
    missed.note = QStringLiteral("While you were away");
    missed.fireDate = at(8, 5, 9, 0);
    missed.createdAt = at(8, 4, 9, 0);
    attach({missed});
    ASSERT_TRUE(test::Dunst::displays(1));
    EXPECT_EQ(dunst.shown(1), QStringList{"Vorlex|Missed|While you were away|vorlex"});
    // A missed reminder is told to the desktop only; it does not ring and puts up no card.
    EXPECT_FALSE(state.reminderAlert());
    // The first center is gone before the second starts, and attach() without a list keeps the
    // file, so the second start sees the state left by the first and not the record written above.
    center.reset();
    attach();
    EXPECT_TRUE(test::Dunst::displays(1)) << "a second start posts nothing more";
}

} // namespace center_dunst
