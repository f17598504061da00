#pragma once

#include "foundation/StandInCalls.h"
#include "tasks/TaskStore.h"

#include <QtCore/QString>

namespace vorlex {

class AppState;

// What the command policy says of a script or command.
struct CommandVerdict {
    enum class Kind { allowed, needsApproval, blocked };
    Kind kind = Kind::needsApproval;
    // Why it was blocked.
    QString message;
};

// Runs background tasks and owns their notifications; a stand-in that runs none.
class TaskCenter {
public:
    TaskCenter() { StandInCalls::record("TaskCenter.init"); }

    TaskStore& store() { return m_store; }
    // Keeps the island's task status strip current.
    void attachState(AppState&) { StandInCalls::record("TaskCenter.attachState"); }
    // Registers the notification categories and the routes of the user's answers.
    void configureNotifications() { StandInCalls::record("TaskCenter.configureNotifications"); }

    // The verdict for one of the agent's desktop scripts: until the command policy exists,
    // every script needs the user's approval.
    static CommandVerdict appleScriptPolicy(const QString& script)
    {
        Q_UNUSED(script);
        return CommandVerdict{CommandVerdict::Kind::needsApproval, QString()};
    }

private:
    TaskStore m_store;
};

} // namespace vorlex
