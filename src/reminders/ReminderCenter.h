#pragma once

#include "foundation/StandInCalls.h"
#include "reminders/Reminder.h"
#include "reminders/ReminderStore.h"

#include <QtCore/QString>
#include <QtCore/QUuid>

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

    // The answers of the reminder tools.
    QString createForAgent(const ReminderDraft&)
    {
        StandInCalls::record("ReminderCenter.createForAgent");
        return QStringLiteral("Reminders are not available yet.");
    }
    QString listForAgent()
    {
        StandInCalls::record("ReminderCenter.listForAgent");
        return QStringLiteral("There are no reminders.");
    }
    // True when the reminder existed and was deleted.
    bool cancelForAgent(const QUuid&)
    {
        StandInCalls::record("ReminderCenter.cancelForAgent");
        return false;
    }
    Reminder add(const ReminderDraft& draft)
    {
        StandInCalls::record("ReminderCenter.add");
        return Reminder::fromDraft(draft);
    }
    // Gives the reminder the prompt that the task detector found.
    void applyDetectedTask(const QUuid&, const QString&) { StandInCalls::record("ReminderCenter.applyDetectedTask"); }
    void completeReminder(const QUuid&) { StandInCalls::record("ReminderCenter.completeReminder"); }
    void complete(const QUuid&) { StandInCalls::record("ReminderCenter.complete"); }
    void snooze(const QUuid&, int minutes)
    {
        Q_UNUSED(minutes);
        StandInCalls::record("ReminderCenter.snooze");
    }
    void deleteReminder(const QUuid&) { StandInCalls::record("ReminderCenter.deleteReminder"); }
    void dismissAlarm(const QUuid&) { StandInCalls::record("ReminderCenter.dismissAlarm"); }
    void showNextAlarm() { StandInCalls::record("ReminderCenter.showNextAlarm"); }
    // Opens the prepared task's result, then completes the reminder.
    void openResult(const QUuid&) { StandInCalls::record("ReminderCenter.openResult"); }

private:
    ReminderStore m_store;
};

} // namespace vorlex
