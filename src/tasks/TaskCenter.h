#pragma once

#include "foundation/StandInCalls.h"
#include "tasks/TaskStore.h"

namespace vorlex {

class AppState;

// Runs background tasks and owns their notifications; a stand-in that runs none.
class TaskCenter {
public:
    TaskCenter() { StandInCalls::record("TaskCenter.init"); }

    TaskStore& store() { return m_store; }
    // Keeps the island's task status strip current.
    void attachState(AppState&) { StandInCalls::record("TaskCenter.attachState"); }
    // Registers the notification categories and the routes of the user's answers.
    void configureNotifications() { StandInCalls::record("TaskCenter.configureNotifications"); }

private:
    TaskStore m_store;
};

} // namespace vorlex
