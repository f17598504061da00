#pragma once

#include "foundation/StandInCalls.h"
#include "tasks/TaskStore.h"

#include <QtCore/QString>
#include <QtCore/QUuid>

#include <functional>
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
    // The routes of the user's answers to notifications: a plain tap, a tap on a task's
    // notification, an answer to a reminder's (with the action's identifier).
    struct NotificationRoutes {
        std::function<void()> plainTap;
        std::function<void(const QUuid& taskID)> taskTap;
        std::function<void(const QUuid& reminderID, const QString& action)> reminderResponse;
    };
    // Registers the notification categories and the routes.
    void configureNotifications(NotificationRoutes routes)
    {
        StandInCalls::record("TaskCenter.configureNotifications");
        m_routes = std::move(routes);
    }
    const NotificationRoutes& notificationRoutes() const { return m_routes; }
    // A new task that starts at once; its id.
    QUuid createTask(const QString& prompt, const std::optional<QString>& title)
    {
        StandInCalls::record("TaskCenter.createTask");
        return m_store.add(prompt, title);
    }

    // The verdict for one of the agent's desktop scripts: until the command policy exists,
    // every script needs the user's approval.
    static CommandVerdict appleScriptPolicy(const QString& script)
    {
        Q_UNUSED(script);
        return CommandVerdict{CommandVerdict::Kind::needsApproval, QString()};
    }

private:
    TaskStore m_store;
    NotificationRoutes m_routes;
};

} // namespace vorlex
