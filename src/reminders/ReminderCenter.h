#pragma once

#include "foundation/StandInCalls.h"
#include "reminders/ReminderStore.h"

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

private:
    ReminderStore m_store;
};

} // namespace vorlex
