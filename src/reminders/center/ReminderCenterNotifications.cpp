/*
 * Turns reminders into requests at the desktop's notification service: one for the fire date, one
 * for a running snooze, and notices posted at once. The identifiers are built from the reminder's
 * id, so a later call can withdraw an earlier request without having stored anything about it.
 * Requests are made in asynchronous jobs, and m_requestGeneration keeps them in order: a newer
 * request or a removal raises the identifier's number, and a job holding an older number stops
 * before it schedules. When m_notifications is not set, requests and notices are written to the
 * log instead.
 */
#include "reminders/center/ReminderCenter.h"

#include "foundation/Job.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/UuidSource.h"
#include "tasks/TaskNotifications.h"

// The reminders' notifications on the desktop's notification service, through the task
// center's layer.

namespace vorlex {

namespace {

QString text(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

TaskNotifications::UserInfo userInfo(const Reminder& reminder)
{
    return {{TaskNotifications::reminderIDKey, UuidSource::text(reminder.id)}};
}

// With the task's id a plain click opens the task's page (the layer's routing rule).
TaskNotifications::UserInfo taskUserInfo(const Reminder& reminder)
{
    TaskNotifications::UserInfo info = userInfo(reminder);
    if (reminder.preparedTaskID)
        info.insert(TaskNotifications::taskIDKey, UuidSource::text(*reminder.preparedTaskID));
    return info;
}

// The calendar fields of a date in the time zone in force: to the minute, or to the second.
NotificationScheduler::DateComponents components(const QDateTime& at, bool withSeconds)
{
    // The fields are wall-clock values, so the conversion to local time has to come before they
    // are read.
    const QDateTime local = at.toLocalTime();
    NotificationScheduler::DateComponents c;
    c.year = local.date().year();
    c.month = local.date().month();
    c.day = local.date().day();
    c.hour = local.time().hour();
    c.minute = local.time().minute();
    // A snooze needs the seconds: one that ends at 09:10:40 would otherwise be asked for as 09:10,
    // before it is over.
    if (withSeconds)
        c.second = local.time().second();
    return c;
}

void logUnbundled(const Reminder& reminder)
{
    logInfo(QStringLiteral("Hatırlatıcı bildirimi planlanamadı (paketsiz mod): ") + reminder.title);
}

} // namespace

// The order is part of the contract: callers take the first entry for the fire date and the second
// for the snooze. For an id X the list is "reminder-X", "reminder-X-snooze" and "reminder-X-w2" to
// "reminder-X-w6", seven in all, and removeAll() withdraws the whole list.
QStringList ReminderCenter::notificationIDs(const Reminder& reminder)
{
    const QString base = QStringLiteral("reminder-") + UuidSource::text(reminder.id);
    QStringList ids{base, base + QStringLiteral("-snooze")};
    for (int weekday = 2; weekday <= 6; ++weekday)
        ids.append(base + QStringLiteral("-w") + QString::number(weekday));
    return ids;
}

void ReminderCenter::scheduleNotifications(const Reminder& reminder)
{
    // Clearing comes before the check for completion, so calling this for a completed reminder
    // takes its notifications away.
    removeAll(reminder);
    if (reminder.isCompleted())
        return;
    // One reading of the clock serves both requests, so they are judged against the same moment.
    const QDateTime now = Clock::shared().now();
    scheduleRequest(reminder, now);
    // Requests live in memory only: a snooze still running at a start is asked for again.
    if (reminder.snoozedUntil && *reminder.snoozedUntil > now)
        scheduleSnoozeRequest(reminder, *reminder.snoozedUntil);
}

// A repeating reminder also has one request at a time, for its next date; fire() calls this again
// after moving the date. Notifications already delivered are left alone.
void ReminderCenter::scheduleRequest(const Reminder& reminder, const QDateTime& now)
{
    const QString base = notificationIDs(reminder).front();
    // Withdrawn even when nothing new follows, so a completed or past reminder keeps no pending
    // request for its date.
    removePending({base});
    if (reminder.isCompleted() || reminder.fireDate <= now)
        return;
    // The user's note is the body of a plain reminder. One with a task prompt gets the general
    // text, even if it has a note.
    const QString body = reminder.note && !reminder.taskPrompt ? *reminder.note : text("reminder.notification.due");
    requestAt(base, reminder, body, reminder.fireDate, false);
}

// Uses its own identifier, so the request for the fire date stays in place beside it.
void ReminderCenter::scheduleSnoozeRequest(const Reminder& reminder, const QDateTime& until)
{
    requestAt(notificationIDs(reminder)[1], reminder, text("reminder.notification.snoozed"), until, true);
}

// Can be run repeatedly without piling up duplicates, because scheduleNotifications() clears a
// reminder's earlier requests first. The copy keeps the loop independent of the store's list.
void ReminderCenter::rescheduleAllNotifications()
{
    for (const Reminder& r : std::vector<Reminder>(m_store.reminders())) {
        if (r.isCompleted())
            removeAll(r);
        else
            scheduleNotifications(r);
    }
}

void ReminderCenter::requestAt(const QString& identifier, const Reminder& reminder, const QString& body,
                               const QDateTime& at, bool withSeconds)
{
    if (!m_notifications) {
        logUnbundled(reminder);
        return;
    }
    // Taken before the job starts, so the order of the calls decides, not the order in which the
    // jobs run. If this call gets 1 and a removal raises the number to 2 while the job waits, the
    // job sees the difference and schedules nothing.
    const quint64 generation = ++m_requestGeneration[identifier];
    Job::start(m_lifetime.token(),
               [self = QPointer<ReminderCenter>(this), identifier, generation, reminder, body,
                fields = components(at, withSeconds)](CancelToken) -> QCoro::Task<void> {
                   // The center is held through a QPointer and may be destroyed while the job is
                   // suspended, so it is tested again after the wait below.
                   if (!self || !self->m_notifications)
                       co_return;
                   const bool available = co_await self->m_notifications->serviceAvailable();
                   if (!self || !self->m_notifications || self->m_requestGeneration.value(identifier) != generation)
                       co_return;
                   // A service that does not answer as available is treated like a missing one:
                   // the reminder is logged and the request dropped, without a retry here.
                   if (!available) {
                       logUnbundled(reminder);
                       co_return;
                   }
                   co_await self->m_notifications->scheduleReminderNotification(reminder.title, body, userInfo(reminder),
                                                                                fields, false, identifier);
               });
}

// For a notice that is due now. It has no identifier of this class and takes no part in the
// generation numbers, so removePending() does not hold it back.
void ReminderCenter::postNow(const Reminder& reminder, const QString& body)
{
    if (!m_notifications) {
        logInfo(QStringLiteral("Hatırlatıcı bildirimi (paketsiz mod): ") + reminder.title + QStringLiteral(" — ") + body);
        return;
    }
    Job::start(m_lifetime.token(),
               [self = QPointer<ReminderCenter>(this), reminder, body](CancelToken) -> QCoro::Task<void> {
                   if (self && self->m_notifications)
                       co_await self->m_notifications->postReminderNotification(
                           reminder.title, body, TaskNotifications::reminderCategory, userInfo(reminder));
               });
}

// The title comes from the caller because a finished task has a heading of its own. The user info
// is built before the job starts and so carries the task id as it was at the call.
void ReminderCenter::postTaskNotice(const Reminder& reminder, const QString& title, const QString& body,
                                    const QString& category)
{
    if (!m_notifications) {
        logInfo(QStringLiteral("Hatırlatıcı bildirimi (paketsiz mod): ") + title + QStringLiteral(" — ") + body);
        return;
    }
    Job::start(m_lifetime.token(), [self = QPointer<ReminderCenter>(this), title, body, category,
                                    info = taskUserInfo(reminder)](CancelToken) -> QCoro::Task<void> {
        if (self && self->m_notifications)
            co_await self->m_notifications->postReminderNotification(title, body, category, info);
    });
}

void ReminderCenter::removePending(const QStringList& identifiers)
{
    // A job still waiting for the service has nothing there to remove yet; raising its number is
    // what stops it. This happens even without a service object.
    for (const QString& identifier : identifiers)
        ++m_requestGeneration[identifier];
    if (m_notifications)
        m_notifications->removePendingNotifications(identifiers);
}

// Leaves the generation numbers alone, so a request still on its way under the same identifier
// goes through. fire() relies on this: it takes down the notice just shown after asking for the
// next occurrence.
void ReminderCenter::removeDelivered(const QStringList& identifiers)
{
    if (m_notifications)
        m_notifications->removeDeliveredNotifications(identifiers);
}

void ReminderCenter::removeAll(const Reminder& reminder)
{
    const QStringList ids = notificationIDs(reminder);
    removePending(ids);
    removeDelivered(ids);
}

} // namespace vorlex
