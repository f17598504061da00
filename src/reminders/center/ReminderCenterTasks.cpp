/*
 * Runs the background task of a reminder ahead of its date and brings the result back to the user.
 * startPreparedTask() stores the task's id and the date it was meant for. At the firing,
 * announcePreparedTask() reports the task as failed, ready or still in preparation. If it finishes
 * later, a change in the task list leads through the debounce to followPreparedTasks(), which
 * announces it then. Both set resultAnnouncedAt, and that shared mark keeps a result from being
 * announced twice.
 */
#include "reminders/center/ReminderCenter.h"

#include "foundation/Executor.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/Subscribe.h"
#include "state/AppState.h"
#include "tasks/TaskNotifications.h"
#include "tasks/TaskStore.h"

#include <QtCore/QFileInfo>
#include <QtGui/QDesktopServices>

#include <cstdlib>

// The background tasks started ahead of a reminder: their start, the notice at the firing, the
// later announcement and opening the result.

namespace vorlex {

namespace {

QString noticeText(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

bool hasTaskPrompt(const Reminder& r) { return r.taskPrompt && !r.taskPrompt->isEmpty(); }

} // namespace

// Added to the user's prompt when the task starts. openResult() looks for an HTML file of the
// task, so a result in another format would lead to the tasks panel instead of the browser.
const QString ReminderCenter::deliveryAppendix = QStringLiteral(
    "\n\n# DELIVERY FORMAT (required)\n"
    "Write the result into the working folder as a single, self-contained HTML file (with write_file, e.g. "
    "\"summary.html\"; CSS embedded, no external resources). Use the HTML template from the document production guide "
    "in the skills folder. Do not deliver it in any other format such as txt or md \u2014 this file is opened straight "
    "in the browser by the user's \"Open\" button.");

// Compares dates instead of keeping a flag, so a repeating reminder becomes ready for a new task
// by itself. Prepared for Monday 09:00 and moved to Tuesday 09:00, it is 86,400,000 ms off and
// counts as not started; a difference of 400 ms still counts as the same date.
bool ReminderCenter::taskStarted(const Reminder& reminder)
{
    return reminder.preparedFor && std::abs(reminder.preparedFor->msecsTo(reminder.fireDate)) < 1000;
}

void ReminderCenter::attachTaskStore(TaskStore& taskStore)
{
    m_taskStore = &taskStore;
    // The earlier subscription goes first, so attaching again does not make one change of the list
    // arrive twice.
    disconnect(m_taskListSubscription);
    m_taskListSubscription = subscribe(&taskStore, &TaskStore::tasksChanged, &TaskStore::tasks, this,
                                       [this](const std::vector<AgentTask>&) { debounceTaskList(); });
}

// Each change puts a new timer in place of the last, so a burst of changes leads to one pass once
// the list has been quiet for taskListDebounce.
void ReminderCenter::debounceTaskList()
{
    m_taskListDebounceTimer = Clock::shared().schedule(taskListDebounce, [self = QPointer<ReminderCenter>(this)] {
        if (!self)
            return;
        postTo(self.data(), [self] {
            if (!self)
                return;
            // Released in the posted step, not in the timer's callback, so the timer is not
            // destroyed while its own callback runs.
            self->m_taskListDebounceTimer.reset();
            self->followPreparedTasks();
        });
    });
}

void ReminderCenter::startPreparedTask(const Reminder& reminder)
{
    if (!hasTaskPrompt(reminder))
        return;
    std::optional<QUuid> taskID =
        onTriggerTask ? onTriggerTask(*reminder.taskPrompt + deliveryAppendix, reminder.title) : std::nullopt;
    // A null id is treated like no id, so later lookups do not search for a task that was never
    // created.
    if (taskID && taskID->isNull())
        taskID.reset();
    // Looked up after the callback, which runs code from outside this class and might change the
    // store.
    Reminder* stored = m_store.find(reminder.id);
    if (!stored)
        return;
    stored->preparedTaskID = taskID;
    // Set even when no task came back. taskStarted() is then true for this date, and tick() does
    // not try again on every pass.
    stored->preparedFor = stored->fireDate;
    // Clears the mark left by the previous occurrence, or the new result would pass for one
    // already announced.
    stored->resultAnnouncedAt.reset();
    m_store.save();
    logInfo(QStringLiteral("Hatırlatıcının görevi önden başlatıldı (5 dk pay): ") + reminder.title);
}

void ReminderCenter::announcePreparedTask(const Reminder& reminder)
{
    const std::optional<AgentTask> task =
        reminder.preparedTaskID && m_taskStore ? m_taskStore->task(*reminder.preparedTaskID) : std::nullopt;
    // Without a known task, or with one in another state than failed, cancelled or done, control
    // falls through to the "preparing" notice at the end.
    if (task) {
        switch (task->status) {
        case TaskStatus::failed:
        case TaskStatus::cancelled:
            postTaskNotice(reminder, reminder.title, noticeText("reminders.notify.failed.body"), TaskNotifications::reminderCategory);
            return;
        case TaskStatus::done:
            if (Reminder* stored = m_store.find(reminder.id)) {
                // After a snooze the reminder fires again although its result may have been
                // announced the first time; no second notice follows.
                if (stored->resultAnnouncedAt)
                    return;
                stored->resultAnnouncedAt = Clock::shared().now();
                m_store.save();
            }
            // The firing's own alarm plays at this moment: no second sound.
            postTaskNotice(reminder,
                           Localization::shared().format(QStringLiteral("reminders.notify.done"), {reminder.title}),
                           noticeText("reminders.notify.done.body"), TaskNotifications::reminderResultCategory);
            return;
        default:
            break;
        }
    }
    postTaskNotice(reminder, reminder.title, noticeText("reminders.notify.preparing.body"), TaskNotifications::reminderCategory);
}

void ReminderCenter::followPreparedTasks()
{
    if (!m_taskStore)
        return;
    for (const Reminder& r : std::vector<Reminder>(m_store.reminders())) {
        // A result that is ready early waits for the firing. With a task prepared for Tuesday
        // 09:00, a firedAt from Monday is too old and the reminder is skipped; from Tuesday
        // 08:59:59 on it passes. The second of tolerance matches the one in taskStarted().
        if (r.isCompleted() || !hasTaskPrompt(r) || r.resultAnnouncedAt || !r.preparedTaskID || !r.preparedFor ||
            !r.firedAt || *r.firedAt < r.preparedFor->addSecs(-1))
            continue;
        const std::optional<AgentTask> task = m_taskStore->task(*r.preparedTaskID);
        if (!task || task->status != TaskStatus::done)
            continue;
        Reminder* stored = m_store.find(r.id);
        stored->resultAnnouncedAt = Clock::shared().now();
        const Reminder announced = *stored;
        m_store.save();
        // The firing's alarm is over by now, so the late result gets a sound of its own.
        playAlarm();
        postTaskNotice(announced,
                       Localization::shared().format(QStringLiteral("reminders.notify.done"), {announced.title}),
                       noticeText("reminders.notify.done.body"), TaskNotifications::reminderResultCategory);
        // The slot holds a copy, which does not see the change in the store. Putting the new copy
        // there switches the card from preparing to ready.
        if (m_state && m_state->reminderAlert() && m_state->reminderAlert()->id == announced.id)
            m_state->setReminderAlert(announced);
        logInfo(QStringLiteral("Hatırlatıcının sonucu hazır: ") + announced.title);
    }
}

void ReminderCenter::openResult(const QUuid& id)
{
    const Reminder* r = m_store.find(id);
    if (!r)
        return;
    const std::optional<AgentTask> task =
        r->preparedTaskID && m_taskStore ? m_taskStore->task(*r->preparedTaskID) : std::nullopt;
    // Without a store, a task or an HTML file there is nothing to open, and the tasks panel takes
    // its place.
    if (const std::optional<QUrl> file = task ? task->latestHTMLFile() : std::nullopt) {
        // The desktop's handler for the file (xdg-open on X11): the user's browser.
        QDesktopServices::openUrl(*file);
        logInfo(QStringLiteral("Hatırlatıcı sonucu tarayıcıda açıldı: ") + QFileInfo(file->toLocalFile()).fileName());
    } else if (onOpenTasksPanel) {
        onOpenTasksPanel();
    }
    // Runs after either branch, so the reminder is completed even when no file was found.
    complete(id);
}

} // namespace vorlex
