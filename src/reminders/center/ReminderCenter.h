#pragma once

#include "foundation/CancelToken.h"
#include "foundation/Clock.h"
#include "reminders/Reminder.h"
#include "reminders/ReminderStore.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vorlex {

class AppState;
class TaskNotifications;
class TaskStore;

// The one service that changes reminders: every creation, completion, snooze and deletion goes
// through it, whether from the reminders panel, the alarm card, a notification's button, the
// agent's tools or a meeting's action item. After each change it keeps three things in step
// with the stored reminders: the notifications, the one wall-clock timer armed for the next
// event, and the queue of alarms waiting for the island's alarm card. Main thread only.
//
// Notifications go through the task center's notification layer. The desktop's service keeps
// no timed requests and does not deliver while the program is closed, so each reminder keeps at
// most one pending request, a one-time one at its next fire date, made again after each firing.
class ReminderCenter : public QObject {
    Q_OBJECT

public:
    // The alarm's volume, 0.9 of full amplitude.
    static constexpr double alarmDecibels = -0.92;
    static constexpr Clock::Duration timerSlack = std::chrono::milliseconds(200);
    static constexpr Clock::Duration alarmDebounce = std::chrono::milliseconds(150);
    static constexpr Clock::Duration taskListDebounce = std::chrono::milliseconds(300);
    // A task prompt's task starts this long before the reminder fires.
    static constexpr qint64 taskLeadSeconds = 300;
    // What follows every task prompt, so the result is one file the browser opens.
    static const QString deliveryAppendix;

    // Loads reminders.json. notifications is the task center's layer; without one, every
    // notification step writes its log line instead.
    explicit ReminderCenter(TaskNotifications* notifications = nullptr, QObject* parent = nullptr);
    ~ReminderCenter() override;

    ReminderStore& store() { return m_store; }

    // Follows the tasks prepared for reminders: the current list at once, then each change
    // 300 ms after the last.
    void attachTaskStore(TaskStore& taskStore);
    // Brings missed reminders up to date, schedules the notifications, arms the timer and starts
    // following the states that hold the alarm card back.
    void attachAppState(AppState& state);

    // Starts the task prepared for a reminder (prompt, title); its id.
    std::function<std::optional<QUuid>(const QString& prompt, const QString& title)> onTriggerTask;
    std::function<void()> onOpenTasksPanel;

    // The reminder as stored; a repeating one dated in the past moves to its next occurrence,
    // and a one-shot one already due rings at once.
    Reminder add(const ReminderDraft& draft);
    // Gives the reminder the prompt that the task detector found.
    void applyDetectedTask(const QUuid& id, const QString& prompt);
    // Ends a reminder of any rule for good (the panel's check button).
    void markCompleted(const QUuid& id);
    // Done with the occurrence that rings: a one-shot reminder is completed, a repeating one
    // only loses its snooze.
    void complete(const QUuid& id);
    void snooze(const QUuid& id, int minutes);
    void deleteReminder(const QUuid& id);
    // Takes the reminder out of the alarm queue and the card; the caller shows the next.
    void dismissAlarm(const QUuid& id);
    void showNextAlarm();
    // Opens the prepared task's HTML file in the browser, else the tasks panel; then completes
    // the occurrence.
    void openResult(const QUuid& id);

    // Starts the reminder's task for its current fire date; marked started even when none
    // could be started, so it is not tried again for that date.
    void startPreparedTask(const Reminder& reminder);
    // At the firing of a reminder with a task prompt (as read before firing): ready, failed or
    // still preparing.
    void announcePreparedTask(const Reminder& reminder);
    // Announces, with the alarm, a result that became ready after its reminder fired.
    void followPreparedTasks();
    // Whether the task was started for the reminder's current fire date.
    static bool taskStarted(const Reminder& reminder);

    // The agent's reminder tools: their answers for the model.
    QString createForAgent(const ReminderDraft& draft);
    QString listForAgent();
    // True when the reminder existed and was deleted.
    bool cancelForAgent(const QUuid& id);

    // What became due while the program was closed, brought up to date without ringing; each
    // such reminder posts one notification.
    void reconcileOnLaunch();
    void rescheduleTimer();
    // Fires what is due, then re-arms the timer.
    void tick();
    void fire(const Reminder& reminder, bool afterSnooze);
    void playAlarm();

    // The seven notification identifiers of a reminder, in their fixed order.
    static QStringList notificationIDs(const Reminder& reminder);
    void scheduleNotifications(const Reminder& reminder);
    void rescheduleAllNotifications();

    const std::vector<QUuid>& alarmQueue() const { return m_alarmQueue; }
    // The file of the last alarm sound started.
    const std::optional<QString>& alarmSound() const { return m_alarmSound; }
    // How many times the alarm rang, silent ones (an empty sound name) included.
    int alarmsRung() const { return m_alarmsRung; }
    // When the armed timer fires; none without one.
    const std::optional<QDateTime>& timerDate() const { return m_timerDate; }
    // The agent's date format.
    static QString agentDate(const QDateTime& date);

private:
    void applyMarkFired(Reminder& reminder, const QDateTime& now) const;
    bool alarmBlocked() const;
    void debounceAlarm();
    // The reminder's one pending request at its next fire date, replacing the pending one.
    void scheduleRequest(const Reminder& reminder, const QDateTime& now);
    void scheduleSnoozeRequest(const Reminder& reminder, const QDateTime& until);
    // One calendar request, added once the service is known to be there; without one, the
    // log line. A removal or newer request of the same identifier meanwhile wins.
    void requestAt(const QString& identifier, const Reminder& reminder, const QString& body, const QDateTime& at,
                   bool withSeconds);
    void postNow(const Reminder& reminder, const QString& body);
    // One of the prepared task's notifications, at once under a fresh identifier.
    void postTaskNotice(const Reminder& reminder, const QString& title, const QString& body, const QString& category);
    void debounceTaskList();
    void removePending(const QStringList& identifiers);
    void removeDelivered(const QStringList& identifiers);
    void removeAll(const Reminder& reminder);

    ReminderStore m_store;
    QPointer<AppState> m_state;
    std::unique_ptr<ClockTimer> m_timer;
    std::optional<QDateTime> m_timerDate;
    std::vector<QMetaObject::Connection> m_observers;
    std::unique_ptr<ClockTimer> m_alarmDebounceTimer;
    std::unique_ptr<ClockTimer> m_taskListDebounceTimer;
    QMetaObject::Connection m_taskListSubscription;
    std::vector<QUuid> m_alarmQueue;
    std::optional<QString> m_alarmSound;
    int m_alarmsRung = 0;
    QPointer<TaskStore> m_taskStore;
    QPointer<TaskNotifications> m_notifications;
    // Bumped by every removal and request of an identifier, so a request still waiting for the
    // service is dropped when something newer happened to it.
    QHash<QString, quint64> m_requestGeneration;
    std::shared_ptr<void> m_clockHook;
    CancelSource m_lifetime;
};

} // namespace vorlex
