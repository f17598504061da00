#pragma once

#include "foundation/StandInCalls.h"
#include "reminders/ReminderStore.h"

#include <QtCore/QString>
#include <QtCore/QUuid>

#include <algorithm>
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
        std::vector<Reminder>& list = m_store.reminders;
        const auto found = std::find_if(list.begin(), list.end(), [&](const Reminder& r) { return r.id == id; });
        if (found == list.end())
            return false;
        list.erase(found);
        return true;
    }
    Reminder add(const ReminderDraft& draft)
    {
        StandInCalls::record("ReminderCenter.add");
        m_store.reminders.push_back(Reminder::fromDraft(draft));
        return m_store.reminders.back();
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
    // What the last snooze asked for.
    int lastSnoozeMinutes = 0;

private:
    ReminderStore m_store;
};

} // namespace vorlex
