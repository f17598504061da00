/*
 * Keeps a single timer set for the nearest moment any open reminder needs, and handles what is due
 * when it goes off. tick() starts the prepared tasks, fires the due reminders and arms the timer
 * again. A firing first writes its mark to the store, then moves the desktop notification, plays
 * the sound and queues the reminder's id. showNextAlarm() copies the head of that queue into the
 * alert slot of AppState, unless something more urgent is on screen. The queue holds ids, not
 * reminders, so the store stays the one source of their state.
 */
#include "reminders/center/ReminderCenter.h"

#include "foundation/AppSettings.h"
#include "foundation/Executor.h"
#include "foundation/Job.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/SettingsStore.h"
#include "foundation/SystemSounds.h"
#include "reminders/ReminderCalendar.h"
#include "state/AppState.h"
#include "voice/CuePlayer.h"

#include <algorithm>

// The in-process alarm: the one timer, firing, the alarm queue and its sound.

namespace vorlex {

void ReminderCenter::reconcileOnLaunch()
{
    const QDateTime now = Clock::shared().now();
    const ReminderCalendar calendar = ReminderCalendar::current();
    std::vector<QUuid> missed;
    // The loop walks a copy and edits the stored reminder through find(), so a change to the
    // store's list cannot break the iteration.
    for (const Reminder& listed : std::vector<Reminder>(m_store.reminders())) {
        Reminder* r = m_store.find(listed.id);
        if (!r || r->isCompleted())
            continue;
        bool cameDue = false;
        // A repeating reminder moves straight to its next date after now, so a daily one missed on
        // three days gives one notice, not three. Without a next date it keeps the old one.
        if (r->repeatRule.isRepeating() && r->fireDate <= now) {
            r->fireDate = nextFireDate(*r, now, calendar).value_or(r->fireDate);
            cameDue = true;
        } else if (!r->repeatRule.isRepeating() && r->fireDate <= now && !r->firedAt) {
            // The mark is the due date itself, not now. tick() fires while firedAt is earlier than
            // fireDate; with both equal, this reminder does not ring after the launch.
            r->firedAt = r->fireDate;
            cameDue = true;
        }
        // A snooze that ran out is cleared here, or the next tick() would ring it.
        if (r->snoozedUntil && *r->snoozedUntil <= now) {
            r->snoozedUntil.reset();
            cameDue = true;
        }
        if (cameDue) {
            m_store.save();
            missed.push_back(r->id);
        }
    }
    // Nothing rings for these, but the desktop showed nothing while the program was closed.
    for (const QUuid& id : missed)
        if (const Reminder* r = m_store.find(id))
            postNow(*r, r->note && !r->taskPrompt ? *r->note
                                                 : Localization::shared().string(QStringLiteral("reminder.notification.due")));
}

void ReminderCenter::rescheduleTimer()
{
    m_timer.reset();
    m_timerDate.reset();
    const QDateTime now = Clock::shared().now();
    std::optional<QDateTime> earliest;
    const auto consider = [&](const QDateTime& moment) {
        // A moment that has passed cannot arm the timer, otherwise an old date would set it off
        // again and again.
        if (moment > now && (!earliest || moment < *earliest))
            earliest = moment;
    };
    for (const Reminder& r : m_store.reminders()) {
        if (r.isCompleted())
            continue;
        consider(r.fireDate);
        if (r.snoozedUntil)
            consider(*r.snoozedUntil);
        // The lead time before the fire date is a moment of its own, as long as no task was
        // started for this date.
        if (r.taskPrompt && !r.taskPrompt->isEmpty() && !taskStarted(r))
            consider(r.fireDate.addSecs(-taskLeadSeconds));
    }
    if (!earliest)
        return;
    // tick() compares against the clock, so a timer that came early would find nothing due and
    // merely arm itself again. The slack shifts it off the exact moment.
    m_timerDate = earliest->addMSecs(timerSlack.count());
    // On the wall clock: a reminder must not ring late by the time the machine slept.
    m_timer = Clock::shared().scheduleAt(*m_timerDate, [this] { postTo(this, [this] { tick(); }); });
}

void ReminderCenter::tick()
{
    const QDateTime now = Clock::shared().now();
    // Also the task of a one-shot reminder whose fire date already passed.
    for (const Reminder& r : std::vector<Reminder>(m_store.reminders()))
        if (!r.isCompleted() && r.taskPrompt && !r.taskPrompt->isEmpty() && !taskStarted(r) &&
            now >= r.fireDate.addSecs(-taskLeadSeconds))
            startPreparedTask(r);
    // A second copy, taken after the tasks were started: it carries the preparedTaskID just
    // stored, which fire() hands on to announcePreparedTask(). Firing first would also move a
    // repeating reminder's date before its task was looked at.
    for (const Reminder& r : std::vector<Reminder>(m_store.reminders())) {
        if (r.isCompleted())
            continue;
        // The snooze is tested first, and the else keeps a reminder from firing twice in one pass.
        // For the plain case, a reminder due at 09:00 and fired at 09:00:01 stays quiet; moved to
        // 10:00, its mark is older than its date and it rings again.
        if (r.snoozedUntil && *r.snoozedUntil <= now)
            fire(r, true);
        else if (r.fireDate <= now && (!r.firedAt || *r.firedAt < r.fireDate))
            fire(r, false);
    }
    // Comes last because firing changes the dates from which the next moment is chosen.
    rescheduleTimer();
}

void ReminderCenter::fire(const Reminder& reminder, bool afterSnooze)
{
    const QDateTime now = Clock::shared().now();
    logInfo(QStringLiteral("Hatırlatıcı çaldı: ") + QLatin1Char('"') + reminder.title + QLatin1Char('"') +
            (afterSnooze ? QStringLiteral(" (erteleme)") : QString()));
    if (Reminder* stored = m_store.find(reminder.id)) {
        applyMarkFired(*stored, now);
        // A copy, so that the rest of the block does not depend on the stored object after the
        // save.
        const Reminder fired = *stored;
        m_store.save();
        // Its notification moves to the next occurrence; the one just shown stays with its buttons.
        scheduleRequest(fired, now);
    }
    playAlarm();
    if (reminder.taskPrompt) {
        // The ready, failed or preparing notice takes the place of the plain one just shown. Its
        // pending request already moved to the next occurrence above.
        removeDelivered({notificationIDs(reminder).front()});
        announcePreparedTask(reminder);
    }
    // An id is queued once, so a reminder that rings again while it still waits does not get a
    // second card.
    if (std::find(m_alarmQueue.begin(), m_alarmQueue.end(), reminder.id) == m_alarmQueue.end())
        m_alarmQueue.push_back(reminder.id);
    showNextAlarm();
}

// Changes just the object it is given; the caller saves. The next date is counted from now, so a
// repeating reminder that rang late does not land on a date already past.
void ReminderCenter::applyMarkFired(Reminder& reminder, const QDateTime& now) const
{
    reminder.firedAt = now;
    reminder.snoozedUntil.reset();
    if (reminder.repeatRule.isRepeating())
        reminder.fireDate = nextFireDate(reminder, now, ReminderCalendar::current()).value_or(reminder.fireDate);
}

// Needs m_state to be set, which showNextAlarm() checks before calling. Phases not named in the
// switch block the alarm, and so would a newly added one until it is listed.
bool ReminderCenter::alarmBlocked() const
{
    if (m_state->approvalRequest() || m_state->onboardingStep())
        return true;
    switch (m_state->phase()) {
    case AppState::Phase::idle:
    case AppState::Phase::success:
    case AppState::Phase::failure:
    case AppState::Phase::notice:
    case AppState::Phase::task:
        return false;
    default:
        return true;
    }
}

// The head stays in the queue while its card shows and leaves it through dismissAlarm(), or here
// once it is completed or gone from the store. A blocked alarm also keeps its place, and a later
// call has to bring it up.
void ReminderCenter::showNextAlarm()
{
    if (!m_state)
        return;
    while (!m_alarmQueue.empty()) {
        const Reminder* head = m_store.find(m_alarmQueue.front());
        if (head && !head->isCompleted())
            break;
        m_alarmQueue.erase(m_alarmQueue.begin());
    }
    if (m_alarmQueue.empty() || alarmBlocked())
        return;
    const Reminder* head = m_store.find(m_alarmQueue.front());
    // Setting the same reminder again is skipped; followPreparedTasks() refreshes the slot itself
    // when a result arrives.
    if (m_state->reminderAlert() && m_state->reminderAlert()->id == head->id)
        return;
    m_state->setReminderAlert(*head);
}

// Works for a waiting alarm as well as the visible one: the slot is cleared just when it holds
// this id. The next alarm in the queue is not brought up from here.
void ReminderCenter::dismissAlarm(const QUuid& id)
{
    std::erase(m_alarmQueue, id);
    if (m_state && m_state->reminderAlert() && m_state->reminderAlert()->id == id)
        m_state->setReminderAlert(std::nullopt);
}

void ReminderCenter::playAlarm()
{
    // Counted before the sound is chosen, so a silent alarm counts too.
    ++m_alarmsRung;
    // A missing setting falls back to "Glass", while a stored empty name means no sound.
    const QString name = AppSettings::shared().defaults().string(QStringLiteral("reminderSound")).value_or(QStringLiteral("Glass"));
    if (name.isEmpty())
        return;
    m_alarmSound = SystemSounds::file(name);
    if (!m_alarmSound)
        return;
    // The sound plays in its own job, so fire() goes on to the notice and the card without waiting
    // for it to end.
    Job::start(m_lifetime.token(), [file = *m_alarmSound](CancelToken token) -> QCoro::Task<void> {
        co_await CuePlayer::play(file, alarmDecibels, token);
    });
}

} // namespace vorlex
