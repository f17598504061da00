#pragma once

#include "foundation/StandInCalls.h"
#include "reminders/Reminder.h"
#include "reminders/ReminderStore.h"

#include <QtCore/QString>
#include <QtCore/QUuid>

#include <functional>
#include <optional>

namespace vorlex {

class AppState;
class TaskStore;

// Schedules reminders, their notifications and alarms; a stand-in that schedules nothing.
class ReminderCenter {
public:
    ReminderCenter() { StandInCalls::record("ReminderCenter.init"); }

    ReminderStore& store() { return m_store; }
    // Follows the tasks prepared for reminders.
    void attachTaskStore(TaskStore&) { StandInCalls::record("ReminderCenter.attachTaskStore"); }
    // Reconciles missed reminders and arms the reminder timer.
    void attachAppState(AppState&) { StandInCalls::record("ReminderCenter.attachAppState"); }

    // Starts the task prepared for a reminder (prompt, title); its id.
    std::function<std::optional<QUuid>(const QString& prompt, const QString& title)> onTriggerTask;
    std::function<void()> onOpenTasksPanel;

    // The agent's reminder tools: their answers for the model.
    QString createForAgent(const ReminderDraft& draft)
    {
        StandInCalls::record("ReminderCenter.createForAgent");
        return QStringLiteral("Reminder set: ") + add(draft).title + QLatin1Char('.');
    }
    QString listForAgent()
    {
        StandInCalls::record("ReminderCenter.listForAgent");
        return QStringLiteral("%1 reminders.").arg(m_store.count());
    }
    // True when the reminder existed and was deleted.
    bool cancelForAgent(const QUuid& id)
    {
        StandInCalls::record("ReminderCenter.cancelForAgent");
        if (!m_store.find(id))
            return false;
        m_store.remove(id);
        return true;
    }
    Reminder add(const ReminderDraft& draft)
    {
        StandInCalls::record("ReminderCenter.add");
        m_store.add(Reminder::fromDraft(draft));
        return m_store.reminders().front();
    }
    // Dismisses its alarm; a one-shot reminder counts as done.
    void complete(const QUuid&) { StandInCalls::record("ReminderCenter.complete"); }
    void snooze(const QUuid&, int minutes)
    {
        StandInCalls::record("ReminderCenter.snooze");
        lastSnoozeMinutes = minutes;
    }
    // Opens the prepared task's result, then completes the reminder.
    void openResult(const QUuid&) { StandInCalls::record("ReminderCenter.openResult"); }
    // Gives the reminder the prompt that the task detector found.
    void applyDetectedTask(const QUuid&, const QString&) { StandInCalls::record("ReminderCenter.applyDetectedTask"); }
    void completeReminder(const QUuid&) { StandInCalls::record("ReminderCenter.completeReminder"); }
    void deleteReminder(const QUuid&) { StandInCalls::record("ReminderCenter.deleteReminder"); }
    void dismissAlarm(const QUuid&) { StandInCalls::record("ReminderCenter.dismissAlarm"); }
    void showNextAlarm() { StandInCalls::record("ReminderCenter.showNextAlarm"); }
    // What the last snooze asked for.
    int lastSnoozeMinutes = 0;

private:
    ReminderStore m_store;
};

} // namespace vorlex
