// The reminder center on the manual clock, with the real store in the test's home, the real
// AppState and the task center's notification layer on a bus with no notification service
// (dunst joins in ReminderCenterDunstTest), and its alarm on the private sound server.
#include "reminders/center/ReminderCenter.h"

#include "foundation/AppSettings.h"
#include "foundation/DBusCall.h"
#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "foundation/SystemSounds.h"
#include "records/ApprovalRequest.h"
#include "state/AppState.h"
#include "support/CountingUuids.h"
#include "support/ManualClock.h"
#include "support/PrivateSoundServer.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/ScopedEnvironment.h"
#include "support/SourceRecorder.h"
#include "tasks/NotificationRoutesRecorder.h"
#include "tasks/TaskNotifications.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

using namespace vorlex;
using namespace std::chrono_literals;

namespace center_unit {

// Wednesday 5 August 2026, 14:05 UTC.
const QDateTime t0(QDate(2026, 8, 5), QTime(14, 5), Qt::UTC);

// In this month the 1st and 8th are Saturdays, the 5th is a Wednesday and the 10th a Monday, which
// the weekday cases below rely on.
QDateTime at(int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2026, 8, day), QTime(hour, minute, second), Qt::UTC);
}

// The rule must be a valid text, as the optional is dereferenced unchecked. Drafts start without a
// note or a task prompt; tests that need a prompt set it afterwards.
ReminderDraft draft(const char* title, const QDateTime& fireDate, const char* rule = "none")
{
    return ReminderDraft{QString::fromUtf8(title), fireDate, std::nullopt,
                         *ReminderRepeat::validated(QString::fromLatin1(rule)), std::nullopt};
}

// Runs the center on a clock that moves only when a test moves it, so timers fire at exact
// moments. The center itself is a local of each test and is gone before the state and
// notifications it uses.
class ReminderCenterTest : public testing::Test {
protected:
    // The settings are shared by the whole process, so each test starts by silencing the alarm
    // again, whatever sound an earlier one chose.
    ReminderCenterTest() { AppSettings::shared().defaults().set(QStringLiteral("reminderSound"), JSONValue("")); }
    // Bus answers are awaited first, while the notification layer is still there to take them; the
    // store's outstanding work is drained after that.
    ~ReminderCenterTest() override
    {
        test::processEventsUntil([] { return dbusCallsInFlight() == 0; });
        ReminderStore::drain();
    }

    // A center attached as the shell attaches it, over a reminders.json that held the list.
    std::unique_ptr<ReminderCenter> attached(const std::vector<Reminder>& stored = {})
    {
        // The file is closed at the end of this block, before the center is built. An empty list
        // writes nothing.
        if (!stored.empty()) {
            QDir().mkpath(QFileInfo(ReminderStore::filePath()).path());
            QFile file(ReminderStore::filePath());
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(encodeReminders(stored));
        }
        auto center = std::make_unique<ReminderCenter>(&notifications);
        // Missed reminders are dealt with during this call, so their new dates can be read as soon
        // as it returns. Bus calls may still be under way; a test that reads their log lines waits
        // for them itself.
        center->attachAppState(state);
        return center;
    }
    // The id must be in the store. The result is a copy, so read it again after a change instead
    // of keeping it.
    static Reminder stored(ReminderCenter& center, const QUuid& id) { return *center.store().find(id); }
    // Taking the log empties it: each call sees the lines since the last take, and the lines that
    // do not match are gone as well. Its counts therefore depend on where it was last called.
    QStringList firings() { return log.take().filter(QStringLiteral("Hatırlatıcı çaldı")); }

    const test::ScopedEnvironment zone{{"TZ", QByteArray("UTC")}};
    test::ManualClock clock{t0};
    test::CountingUuids uuids;
    test::LogLines log;
    AppState state;
    TaskNotifications notifications;
};

// The alarm through libcanberra to the private server's null sink, heard on its monitor; an
// empty or unknown name is silent, and card and notification come all the same. First in the
// executable, so no earlier alarm still sounds on the sink; the tests after it ring silently,
// but for the one that checks the sound's file.
TEST_F(ReminderCenterTest, TheAlarmSoundIsHeardAndAnEmptyOrUnknownNameIsSilent)
{
    // Checked first, so a sound server that did not start is reported with its own message and not
    // as a missing sound.
    ASSERT_TRUE(test::PrivateSoundServer::instance().failure().isEmpty())
        << test::PrivateSoundServer::instance().failure().toStdString();
    auto center = attached();
    SettingsStore& settings = AppSettings::shared().defaults();
    for (const char* name : {"", "Nope"}) {
        SCOPED_TRACE(name);
        settings.set(QStringLiteral("reminderSound"), JSONValue(name));
        // Recording starts before the reminder is added, so the very beginning of a cue would be
        // caught too.
        test::SourceRecorder monitor(QString::fromLatin1(test::PrivateSoundServer::monitorName), 48000);
        ASSERT_TRUE(monitor.failure().isEmpty()) << monitor.failure().toStdString();
        // Due five minutes before the clock's time, so add() rings at once and no step of the
        // clock is needed.
        const Reminder r = center->add(draft("Quiet", at(5, 14, 0)));
        EXPECT_FALSE(center->alarmSound());
        ASSERT_TRUE(state.reminderAlert());
        EXPECT_EQ(log.take().filter(QStringLiteral("Quiet")).size(), 2) << "set, then rang";
        // Long enough for a cue to have been heard, counted on the monitor's own stream.
        EXPECT_TRUE(test::processEventsUntil([&] { return monitor.frames() >= 24000; }));
        // 24,000 frames at 48,000 a second are half a second of the sink's own time, so zero
        // energy means silence and not a stream that had yet to deliver anything.
        EXPECT_EQ(monitor.energy(), 0);
        // Takes the card down, so that the next reminder's alarm can put up its own.
        center->markCompleted(r.id);
    }
    settings.set(QStringLiteral("reminderSound"), JSONValue("Glass"));
    // A fresh recorder begins with no energy counted, so what it hears belongs to this alarm.
    test::SourceRecorder monitor(QString::fromLatin1(test::PrivateSoundServer::monitorName), 48000);
    center->add(draft("Loud", at(5, 14, 0)));
    ASSERT_TRUE(center->alarmSound());
    EXPECT_TRUE(test::processEventsUntil([&] { return monitor.energy() > 0; }));
}

// What add stores and what the agent is told, for the rules' edge cases.
TEST_F(ReminderCenterTest, AddMovesRepeatingDatesAheadAndTheReplyNamesTheResolvedDate)
{
    struct Case {
        const char* name;
        ReminderDraft draft;
        QDateTime stored;
        QString reply;
    };
    const QString confirm = QStringLiteral(". Confirm to the user in one sentence; state the resolved date and time.");
    // At 5 August 14:05 a daily 09:00 from the 4th skips the 5th, already past, and lands on the
    // 6th. Saturday the 8th moves to Monday the 10th. Saturday the 1st first has to pass now,
    // which gives Thursday the 6th, a weekday that needs no further move; going to the next Monday
    // straight away would give the 3rd, still in the past.
    const Case cases[] = {
        {"daily dated yesterday 09:00", draft("Stretch", at(4, 9, 0), "daily"), at(6, 9, 0),
         "Reminder set for 6 August Thursday 09:00 · repeats: every day" + confirm},
        {"weekdays on a coming Saturday", draft("Standup", at(8, 10, 0), "weekdays"), at(10, 10, 0),
         "Reminder set for 10 August Monday 10:00 · repeats: every weekday" + confirm},
        {"weekdays on a past Saturday, rolled past now first", draft("Review", at(1, 10, 0), "weekdays"), at(6, 10, 0),
         "Reminder set for 6 August Thursday 10:00 · repeats: every weekday" + confirm},
        {"a one-shot has no middle dot", draft("Call Ana", at(5, 16, 30)), at(5, 16, 30),
         "Reminder set for 5 August Wednesday 16:30" + confirm},
    };
    auto center = attached();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(center->createForAgent(c.draft), c.reply);
        // The list is newest first, so the front entry is the one this case has just added.
        EXPECT_EQ(center->store().reminders().front().fireDate, c.stored);
    }
    // Already in the future, so the weekly date stays as given; the prompt adds one more clause to
    // the reply, after the rule.
    ReminderDraft withTask = draft("Report", at(12, 9, 0), "weekly");
    withTask.taskPrompt = QStringLiteral("Summarize the week");
    EXPECT_EQ(center->createForAgent(withTask), "Reminder set for 12 August Wednesday 09:00 · repeats: every week · a "
                                                "background task will run when the time comes" + confirm);
    // Of all the dates added above, the one-shot of 5 August 16:30 comes first although it was not
    // the last one added.
    EXPECT_EQ(center->timerDate(), at(5, 16, 30).addMSecs(200)) << "the earliest event, plus the slack";
}

TEST_F(ReminderCenterTest, APastOneShotRingsAtOnceAndIsListedOverdue)
{
    // Overrides the silent setting of the fixture, since an empty name would leave no sound file
    // to compare.
    AppSettings::shared().defaults().set(QStringLiteral("reminderSound"), JSONValue("Glass"));
    auto center = attached();
    EXPECT_EQ(center->listForAgent(), QStringLiteral("There are no reminders set."));
    const Reminder late = center->add(draft("Water the plants", at(5, 13, 0)));
    EXPECT_EQ(firings(), QStringList{"INFO Hatırlatıcı çaldı: \"Water the plants\""});
    EXPECT_EQ(center->alarmSound(), SystemSounds::file(QStringLiteral("Glass")));
    EXPECT_EQ(center->alarmQueue(), std::vector<QUuid>{late.id});
    ASSERT_TRUE(state.reminderAlert());
    EXPECT_EQ(state.reminderAlert()->id, late.id);
    // A reminder that rings records when it rang, 14:05, and not its fire date of 13:00. One that
    // was missed while the program was closed records the fire date instead.
    EXPECT_EQ(stored(*center, late.id).firedAt, t0);
    // The one-shot has fired and has no later date, so nothing is left to wait for.
    EXPECT_FALSE(center->timerDate());
    const Reminder daily = center->add(draft("Stretch", at(6, 9, 0), "daily"));
    // Newest first and not by date: Stretch is due later but was added last. The overdue mark
    // takes the place of the rule's label.
    EXPECT_EQ(center->listForAgent(),
              "- id: " + UuidSource::text(daily.id) + " | Stretch | 6 August Thursday 09:00 | Every day\n- id: " +
                  UuidSource::text(late.id) + " | Water the plants | 5 August Wednesday 13:00 | overdue");

    center->markCompleted(late.id);
    center->markCompleted(daily.id);
    EXPECT_FALSE(state.reminderAlert());
    EXPECT_EQ(center->listForAgent(), QStringLiteral("There are no reminders set."));
    EXPECT_FALSE(center->timerDate()) << "only completed reminders: no timer";
}

TEST_F(ReminderCenterTest, UnknownIdsBlankPromptsAndCompletedRemindersChangeNothing)
{
    auto center = attached();
    // Rings as soon as it is added, which gives the checks below a reminder that has already fired
    // next to one that has not.
    const Reminder due = center->add(draft("Due now", at(5, 14, 0)));
    const Reminder later = center->add(draft("Later", at(5, 18, 0)));
    // A copy of the whole list, so a change to any field by one of the calls below would show.
    const std::vector<Reminder> before = center->store().reminders();
    const QUuid unknown = test::CountingUuids::number(99);
    EXPECT_FALSE(center->cancelForAgent(unknown));
    center->markCompleted(unknown);
    center->snooze(unknown, 15);
    // Only white space is left out of this prompt by trimming, so it counts as none. The next call
    // has a real prompt, but its reminder has already fired and takes no task any more.
    center->applyDetectedTask(later.id, QStringLiteral(" \n\t "));
    center->applyDetectedTask(due.id, QStringLiteral("Water them"));
    center->openResult(unknown);
    EXPECT_EQ(center->store().reminders(), before);

    center->applyDetectedTask(later.id, QStringLiteral("  Draft the agenda\n"));
    EXPECT_EQ(stored(*center, later.id).taskPrompt, QStringLiteral("Draft the agenda"));
    center->applyDetectedTask(later.id, QStringLiteral("Something else"));
    EXPECT_EQ(stored(*center, later.id).taskPrompt, QStringLiteral("Draft the agenda")) << "a prompt is kept";

    // A snooze of a completed reminder leaves its card.
    center->complete(due.id);
    ASSERT_TRUE(stored(*center, due.id).isCompleted());
    // complete() took the card down, so it is put back by hand; otherwise there would be no card
    // for the refused snooze to leave alone.
    state.setReminderAlert(stored(*center, due.id));
    center->snooze(due.id, 15);
    EXPECT_TRUE(state.reminderAlert());
    EXPECT_FALSE(stored(*center, due.id).snoozedUntil);
    // The counterpart of the unknown id above: the answer is true when the reminder was there, and
    // it is then gone from the store.
    EXPECT_TRUE(center->cancelForAgent(later.id));
    EXPECT_FALSE(center->store().find(later.id));
}

TEST_F(ReminderCenterTest, CompleteEndsTheRingingOccurrenceAndMarkCompletedTheReminder)
{
    auto center = attached();
    const Reminder daily = center->add(draft("Stretch", at(5, 14, 10), "daily"));
    // 14:05 plus five minutes is the fire date of 14:10, and the 200 ms are the timer's slack.
    clock.advance(5min + 200ms);
    EXPECT_EQ(firings().size(), 1);
    ASSERT_TRUE(state.reminderAlert());
    // The date moves on when the reminder fires, not when its card is answered, so complete() has
    // only the card and a snooze to clear.
    EXPECT_EQ(stored(*center, daily.id).fireDate, at(6, 14, 10));

    center->complete(daily.id);
    EXPECT_FALSE(state.reminderAlert());
    EXPECT_FALSE(stored(*center, daily.id).isCompleted()) << "a repeating one stays active";
    EXPECT_EQ(center->timerDate(), at(6, 14, 10).addMSecs(200));

    // A snooze is accepted after the card is gone, and is counted from now, 14:10:00.200, not from
    // the fire date.
    center->snooze(daily.id, 15);
    EXPECT_EQ(stored(*center, daily.id).snoozedUntil, clock.now().addSecs(900));
    center->complete(daily.id);
    EXPECT_FALSE(stored(*center, daily.id).snoozedUntil) << "complete clears the snooze";
    // With the snooze cleared, the timer goes back from 14:25 today to tomorrow's occurrence.
    EXPECT_EQ(center->timerDate(), at(6, 14, 10).addMSecs(200));

    // Unlike complete(), this ends the repeating reminder itself, so no timer remains.
    center->markCompleted(daily.id);
    EXPECT_TRUE(stored(*center, daily.id).isCompleted());
    EXPECT_FALSE(center->timerDate());
}

// Two reminders of one minute ring in list order; the second card waits for whatever ends the
// first, for each way of ending it.
TEST_F(ReminderCenterTest, TheSecondAlarmShowsWhenTheFirstIsDismissedSnoozedCompletedOrDeleted)
{
    // Closing is done in two calls, since dismissAlarm takes the card away and showNextAlarm
    // brings up the next. The other three endings bring it up themselves.
    const std::vector<std::pair<const char*, std::function<void(ReminderCenter&, const QUuid&)>>> endings = {
        {"closed", [](ReminderCenter& c, const QUuid& id) { c.dismissAlarm(id); c.showNextAlarm(); }},
        {"snoozed", [](ReminderCenter& c, const QUuid& id) { c.snooze(id, 15); }},
        {"completed", [](ReminderCenter& c, const QUuid& id) { c.complete(id); }},
        {"deleted", [](ReminderCenter& c, const QUuid& id) { c.deleteReminder(id); }},
    };
    auto center = attached();
    for (const auto& [name, end] : endings) {
        SCOPED_TRACE(name);
        // Counted from the clock as it stands, because each round moves it on by 90 s: First is
        // due after 60 s and Second after 80 s.
        const QDateTime due = clock.now().addSecs(60);
        const Reminder first = center->add(draft("First", due));
        const Reminder second = center->add(draft("Second", due.addSecs(20)));
        clock.advance(90s);
        EXPECT_EQ(firings(), (QStringList{"INFO Hatırlatıcı çaldı: \"First\"", "INFO Hatırlatıcı çaldı: \"Second\""}))
            << "one tick, in list order (newest first) once both are due";
        ASSERT_TRUE(state.reminderAlert());
        // Which of the two shows is read from the state, so the check does not depend on their
        // order in the queue.
        const QUuid shown = state.reminderAlert()->id;
        const QUuid waiting = shown == first.id ? second.id : first.id;
        end(*center, shown);
        ASSERT_TRUE(state.reminderAlert());
        EXPECT_EQ(state.reminderAlert()->id, waiting);
        // Clears the queue for the next round. The reminder snoozed in the second round stays away
        // for 15 minutes, and the two rounds after it take only three, so it does not ring into
        // them.
        center->markCompleted(waiting);
        EXPECT_FALSE(state.reminderAlert());
    }
}

TEST_F(ReminderCenterTest, ARepeatingReminderThatFiresAgainWhileItsCardShowsIsNotQueuedTwice)
{
    auto center = attached();
    // Due one minute after the start and then daily, so the jump to the next day makes it fire
    // again with its card still up.
    const Reminder everyMinute = center->add(draft("Breathe", at(5, 14, 6), "daily"));
    clock.advance(1min + 200ms);
    ASSERT_EQ(center->alarmQueue(), std::vector<QUuid>{everyMinute.id});
    // The clock jumps a day ahead while the card still shows.
    clock.setNow(at(6, 14, 7));
    // The log has not been taken since the start, so this counts both rings, one for each day,
    // while the queue still holds the id once.
    EXPECT_EQ(firings().size(), 2);
    EXPECT_EQ(center->alarmQueue(), std::vector<QUuid>{everyMinute.id});
    EXPECT_EQ(stored(*center, everyMinute.id).fireDate, at(7, 14, 6));
}

// While the agent is busy, an approval shows or the tour runs, a reminder rings but its card
// waits until 150 ms after the state allows it.
TEST_F(ReminderCenterTest, BlockingStatesHoldTheCardUntil150MsAfterTheyEnd)
{
    // Each entry switches one blocking state on and off. Speaking ends in the success phase and
    // not in idle, so the card must be released there too.
    const std::vector<std::pair<const char*, std::function<void(bool)>>> blockers = {
        {"thinking", [&](bool on) { state.setPhase(on ? AppState::Phase::thinking : AppState::Phase::idle); }},
        {"speaking", [&](bool on) { state.setPhase(on ? AppState::Phase::speaking : AppState::Phase::success); }},
        {"approval",
         [&](bool on) {
             state.setApprovalRequest(on ? std::optional(ApprovalRequest{QUuid(), QStringLiteral("Task"), QStringLiteral("rm x"), {}})
                                         : std::nullopt);
         }},
        {"tour", [&](bool on) { state.setOnboardingStep(on ? std::optional(2) : std::nullopt); }},
    };
    auto center = attached();
    for (const auto& [name, block] : blockers) {
        SCOPED_TRACE(name);
        block(true);
        const Reminder r = center->add(draft("Held", clock.now().addSecs(30)));
        // Passes the fire date and the timer's slack while the state still blocks, so the ring and
        // the card can be checked apart.
        clock.advance(30s + 200ms);
        EXPECT_EQ(firings().size(), 1) << "it rings all the same";
        EXPECT_FALSE(state.reminderAlert());
        block(false);
        // The two steps add up to 150 ms and pin the wait from both sides: no card at 149 ms, the
        // card at 150 ms.
        clock.advance(149ms);
        EXPECT_FALSE(state.reminderAlert());
        clock.advance(1ms);
        ASSERT_TRUE(state.reminderAlert());
        EXPECT_EQ(state.reminderAlert()->id, r.id);
        // Leaves no card and no queued id behind, so the next blocker starts from the same
        // position.
        center->complete(r.id);
    }
}

// What came due while the program was closed is brought up to date without ringing, and the
// desktop is told once for each; a clock step past a fire date rings once.
TEST_F(ReminderCenterTest, MissedRemindersAreReconciledSilentlyAndAClockStepRingsOnce)
{
    // The numbered ids let the checks find each record in the store and in the log, where the
    // title carries the same number.
    auto reminder = [](int n, const char* rule, QDateTime fireDate) {
        Reminder r;
        r.id = test::CountingUuids::number(n);
        r.title = QStringLiteral("Missed %1").arg(n);
        r.fireDate = fireDate;
        r.repeatRule = *ReminderRepeat::validated(QString::fromLatin1(rule));
        r.createdAt = t0.addDays(-3);
        return r;
    };
    // A one-shot that had already fired and whose snooze ran out at 09:15, so it is the snooze
    // that was missed here, not the reminder.
    Reminder snoozed = reminder(3, "none", at(5, 9, 0));
    snoozed.firedAt = at(5, 9, 0);
    snoozed.snoozedUntil = at(5, 9, 15);
    Reminder upcoming = reminder(4, "none", at(5, 20, 0));
    auto center = attached({reminder(1, "none", at(5, 10, 0)), reminder(2, "daily", at(4, 10, 0)), snoozed, upcoming});
    // The fire date is recorded, not the time of this start, as the reminder never rang.
    EXPECT_EQ(stored(*center, test::CountingUuids::number(1)).firedAt, at(5, 10, 0));
    // Both the 4th and the 5th at 10:00 were missed, yet the date moves straight to the 6th and
    // one notice is posted for the two.
    EXPECT_EQ(stored(*center, test::CountingUuids::number(2)).fireDate, at(6, 10, 0));
    EXPECT_FALSE(stored(*center, snoozed.id).snoozedUntil);
    EXPECT_TRUE(center->alarmQueue().empty());
    EXPECT_FALSE(center->alarmSound());
    // The log lines checked below are written when the bus answers, so taking the log earlier
    // could miss some of them.
    ASSERT_TRUE(test::processEventsUntil([] { return dbusCallsInFlight() == 0; }));
    const QStringList lines = log.take();
    EXPECT_TRUE(lines.filter(QStringLiteral("Hatırlatıcı çaldı")).isEmpty());
    // Each waits for its own answer from the bus, so they come in any order.
    QStringList posted = lines.filter(QStringLiteral("Hatırlatıcı bildirimi (paketsiz mod): Missed"));
    posted.sort();
    // Only reminders with a date still ahead ask for a request: Missed 2, moved on to tomorrow,
    // and Missed 4, due at 20:00.
    QStringList requested = lines.filter(QStringLiteral("planlanamadı"));
    requested.sort();
    // Missed 4 is absent from this list because it is not due yet.
    EXPECT_EQ(posted,
              (QStringList{"INFO Hatırlatıcı bildirimi (paketsiz mod): Missed 1 — " +
                               Localization::shared().string(QStringLiteral("reminder.notification.due")),
                           "INFO Hatırlatıcı bildirimi (paketsiz mod): Missed 2 — " +
                               Localization::shared().string(QStringLiteral("reminder.notification.due")),
                           "INFO Hatırlatıcı bildirimi (paketsiz mod): Missed 3 — " +
                               Localization::shared().string(QStringLiteral("reminder.notification.due"))}));
    // Without a service each request is a log line instead.
    EXPECT_EQ(requested,
              (QStringList{"INFO Hatırlatıcı bildirimi planlanamadı (paketsiz mod): Missed 2",
                           "INFO Hatırlatıcı bildirimi planlanamadı (paketsiz mod): Missed 4"}));

    // A suspend over 20:00, seen as a step of the wall clock: one ring.
    EXPECT_EQ(center->timerDate(), at(5, 20, 0).addMSecs(200));
    // Three hours past the fire date in a single step. The program was running, so this counts as
    // a firing and rings, unlike the reminders that were missed before the start.
    clock.setNow(at(5, 23, 0));
    EXPECT_EQ(firings(), QStringList{"INFO Hatırlatıcı çaldı: \"Missed 4\""});
    // Another minute shows that the late firing used up the timer and does not repeat.
    clock.advance(1min);
    EXPECT_TRUE(firings().isEmpty());
}

TEST_F(ReminderCenterTest, OnePermissionAskPerRunSharedWithTheTaskCenter)
{
    test::NotificationRoutesRecorder recorder;
    notifications.configure(recorder.routes());
    auto center = attached();
    // Both reminders lie in the future, so neither rings, but each needs a notification request
    // and so might ask for permission.
    center->add(draft("One", at(5, 15, 0)));
    center->add(draft("Two", at(5, 16, 0)));
    ASSERT_TRUE(test::processEventsUntil([] { return dbusCallsInFlight() == 0; }));
    // One line for two reminders: the second uses the answer already given to the first.
    EXPECT_EQ(log.take().filter(QStringLiteral("Bildirim izni")), QStringList{"INFO Bildirim izni: verilmedi"});
}

} // namespace center_unit
