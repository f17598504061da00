/*
 * Carries out changes to reminders and brings the alarm queue, notifications and timer in line
 * with them. Completing or snoozing takes the reminder off the alarm card, edits and saves the
 * stored entry, corrects its notifications, re-arms the timer and lets the next alarm show;
 * deletion clears the notifications first, while the entry still exists. attachAppState ties the
 * app's state changes to the debounced alarm display. The agent's methods are text wrappers over
 * add, the stored list and deleteReminder.
 */
#include "reminders/center/ReminderCenter.h"

#include "foundation/Executor.h"
#include "foundation/Log.h"
#include "foundation/UuidSource.h"
#include "reminders/DateFormatter.h"
#include "reminders/ReminderCalendar.h"
#include "state/AppState.h"
#include "tasks/TaskNotifications.h"

namespace vorlex {

namespace {

QString quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

} // namespace

ReminderCenter::ReminderCenter(TaskNotifications* notifications, QObject* parent)
    : QObject(parent), m_notifications(notifications)
{
    // A timer must not outlive the clock that armed it.
    m_clockHook = Clock::onReplaced([this] {
        // Just the timers that are armed are made again, so replacing the clock starts no debounce
        // of its own; a running debounce begins its full delay anew.
        if (m_timer)
            rescheduleTimer();
        if (m_alarmDebounceTimer)
            debounceAlarm();
        if (m_taskListDebounceTimer)
            debounceTaskList();
    });
}

ReminderCenter::~ReminderCenter() { m_lifetime.cancel(); }

void ReminderCenter::attachAppState(AppState& state)
{
    m_state = &state;
    // Missed reminders are settled first, so that the notifications and the timer are set from the
    // updated list.
    reconcileOnLaunch();
    rescheduleAllNotifications();
    rescheduleTimer();
    for (auto changed : {&AppState::phaseChanged, &AppState::approvalRequestChanged, &AppState::onboardingStepChanged})
        m_observers.push_back(connect(&state, changed, this, &ReminderCenter::debounceAlarm));
    // The current values count as a first change.
    debounceAlarm();
    tick();
}

void ReminderCenter::debounceAlarm()
{
    // Storing the new timer destroys the one before it, so a burst of changes leads to one call,
    // 150 ms after the last.
    m_alarmDebounceTimer = Clock::shared().schedule(alarmDebounce, [this] {
        // Posted instead of run in place, because the reset destroys the timer whose callback
        // would still be running.
        postTo(this, [this] {
            m_alarmDebounceTimer.reset();
            showNextAlarm();
        });
    });
}

Reminder ReminderCenter::add(const ReminderDraft& draft)
{
    const QDateTime now = Clock::shared().now();
    const ReminderCalendar calendar = ReminderCalendar::current();
    Reminder r = Reminder::fromDraft(draft);
    if (r.repeatRule.isRepeating() && r.fireDate <= now)
        r.fireDate = nextFireDate(r, now, calendar).value_or(r.fireDate);
    // A weekdays rule can be given a weekend date that lies ahead, which the check above lets
    // pass: a coming Saturday moves on to the next occurrence. When none is found, the date stays.
    if (r.repeatRule.rawValue() == QLatin1String("weekdays") && calendar.isWeekend(r.fireDate.toTimeZone(calendar.zone).date()))
        r.fireDate = nextFireDate(r, r.fireDate, calendar).value_or(r.fireDate);
    m_store.add(r);
    if (m_notifications)
        m_notifications->requestPermissionOnce();
    scheduleNotifications(r);
    rescheduleTimer();
    logInfo(QStringLiteral("Hatırlatıcı kuruldu: ") + quoted(r.title) + QStringLiteral(" — ") +
            r.fireDate.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) + QStringLiteral(" (") +
            r.repeatRule.localizedLabel() + QLatin1Char(')'));
    if (!r.repeatRule.isRepeating() && r.fireDate <= now) {
        startPreparedTask(r);
        // Starting the task may mark the stored entry, so it is read again; r is a copy from
        // before.
        const Reminder* stored = m_store.find(r.id);
        fire(stored ? *stored : r, false);
    }
    return r;
}

void ReminderCenter::applyDetectedTask(const QUuid& id, const QString& prompt)
{
    const QString trimmed = prompt.trimmed();
    if (trimmed.isEmpty())
        return;
    Reminder* r = m_store.find(id);
    const QDateTime now = Clock::shared().now();
    // An existing prompt is kept, and a completed or already due one-shot reminder is left alone.
    // A repeating one is accepted whatever its date, since it has later occurrences to prepare.
    if (!r || r->taskPrompt || r->isCompleted() || (!r->repeatRule.isRepeating() && r->fireDate <= now))
        return;
    r->taskPrompt = trimmed;
    const QString title = r->title;
    m_store.save();
    // A prompt can bring the next event forward: for a reminder at 10:00 the task is due at 9:55.
    rescheduleTimer();
    logInfo(QStringLiteral("Hatırlatıcı başlığından görev algılandı: ") + quoted(title));
}

void ReminderCenter::markCompleted(const QUuid& id)
{
    if (!m_store.find(id))
        return;
    dismissAlarm(id);
    // Looked up again, so no pointer into the list is held across dismissAlarm.
    Reminder* r = m_store.find(id);
    r->completedAt = Clock::shared().now();
    r->snoozedUntil.reset();
    // Copied before save, whose signal runs observers that could change the list and leave r
    // dangling.
    const Reminder done = *r;
    m_store.save();
    removeAll(done);
    rescheduleTimer();
    showNextAlarm();
}

void ReminderCenter::complete(const QUuid& id)
{
    dismissAlarm(id);
    if (Reminder* r = m_store.find(id)) {
        const QStringList ids = notificationIDs(*r);
        if (!r->repeatRule.isRepeating()) {
            r->completedAt = Clock::shared().now();
            r->snoozedUntil.reset();
            m_store.save();
            removeDelivered(ids);
            // A snooze request left pending would later announce a completed reminder.
            removePending({ids[1]});
        } else if (r->snoozedUntil) {
            // Just the snooze is undone; other pending requests stay, and a repeating reminder
            // without a snooze is not saved at all.
            r->snoozedUntil.reset();
            m_store.save();
            removeDelivered({ids[1]});
            removePending({ids[1]});
        }
    }
    rescheduleTimer();
    showNextAlarm();
}

void ReminderCenter::snooze(const QUuid& id, int minutes)
{
    const Reminder* found = m_store.find(id);
    if (!found || found->isCompleted())
        return;
    // Widened before multiplying, so a large count of minutes cannot overflow int; 10 minutes
    // become 600 seconds.
    const QDateTime until = Clock::shared().now().addSecs(qint64(minutes) * 60);
    dismissAlarm(id);
    Reminder* r = m_store.find(id);
    r->snoozedUntil = until;
    const Reminder snoozed = *r;
    m_store.save();
    scheduleSnoozeRequest(snoozed, until);
    rescheduleTimer();
    showNextAlarm();
    logInfo(QStringLiteral("Hatırlatıcı %1 dk ertelendi: %2").arg(minutes).arg(snoozed.title));
}

void ReminderCenter::deleteReminder(const QUuid& id)
{
    // Done while the entry still exists, since the notification identifiers are made from it.
    if (const Reminder* r = m_store.find(id)) {
        removeAll(*r);
        // A request still waiting for the service finds no generation and is dropped.
        for (const QString& identifier : notificationIDs(*r))
            m_requestGeneration.remove(identifier);
    }
    dismissAlarm(id);
    m_store.remove(id);
    rescheduleTimer();
    showNextAlarm();
}

QString ReminderCenter::agentDate(const QDateTime& date)
{
    return patternDateFormatter(QStringLiteral("d MMMM EEEE HH:mm")).format(date);
}

QString ReminderCenter::createForAgent(const ReminderDraft& draft)
{
    const Reminder r = add(draft);
    QStringList pieces{QStringLiteral("Reminder set for ") + agentDate(r.fireDate)};
    if (r.repeatRule.isRepeating())
        pieces.append(QStringLiteral("repeats: ") + r.repeatRule.localizedLabel().toLower());
    if (r.taskPrompt)
        pieces.append(QStringLiteral("a background task will run when the time comes"));
    return pieces.join(QStringLiteral(" · ")) +
        QStringLiteral(". Confirm to the user in one sentence; state the resolved date and time.");
}

QString ReminderCenter::listForAgent()
{
    const QDateTime now = Clock::shared().now();
    QStringList lines;
    for (const Reminder& r : m_store.reminders()) {
        if (r.isCompleted())
            continue;
        QString line = QStringLiteral("- id: ") + UuidSource::text(r.id) + QStringLiteral(" | ") + r.title +
            QStringLiteral(" | ") + agentDate(r.fireDate);
        if (r.repeatRule.isRepeating())
            line += QStringLiteral(" | ") + r.repeatRule.localizedLabel();
        if (r.taskPrompt)
            line += QStringLiteral(" | triggers a task");
        // A repeating reminder does not get this mark, whatever its date.
        if (r.isOverdue(now))
            line += QStringLiteral(" | overdue");
        lines.append(line);
    }
    if (lines.isEmpty())
        return QStringLiteral("There are no reminders set.");
    return lines.join(QLatin1Char('\n'));
}

bool ReminderCenter::cancelForAgent(const QUuid& id)
{
    // deleteReminder returns nothing and accepts an unknown id, so the answer has to be found
    // beforehand.
    if (!m_store.find(id))
        return false;
    deleteReminder(id);
    return true;
}

} // namespace vorlex
