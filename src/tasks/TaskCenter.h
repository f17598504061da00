#pragma once

#include "foundation/StandInCalls.h"
#include "tasks/TaskStore.h"

#include <QtCore/QString>
#include <QtCore/QUuid>

#include <optional>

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

    // Starts a task at once; its id.
    QUuid createTask(const QString& prompt, const std::optional<QString>& title)
    {
        Q_UNUSED(prompt);
        Q_UNUSED(title);
        StandInCalls::record("TaskCenter.createTask");
        return QUuid::createUuid();
    }
    // A pending approval counts as answered no.
    void cancelTask(const QUuid&) { StandInCalls::record("TaskCenter.cancelTask"); }
    void resolveApproval(const QUuid&, bool) { StandInCalls::record("TaskCenter.resolveApproval"); }
    // The practice task that asks for an approval.
    void startApprovalDrill() { StandInCalls::record("TaskCenter.startApprovalDrill"); }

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
