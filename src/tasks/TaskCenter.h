#pragma once

#include "foundation/Clock.h"
#include "foundation/StandInCalls.h"
#include "foundation/UuidSource.h"
#include "tasks/TaskStore.h"
#include "tasks/policy/CommandPolicy.h"

#include <QtCore/QString>
#include <QtCore/QUuid>

#include <functional>
#include <optional>

namespace vorlex {

class AppState;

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
    // A new task that starts at once; its id. Nothing runs it yet, so it stays running until
    // the next start finds it interrupted.
    QUuid createTask(const QString& prompt, const std::optional<QString>& title)
    {
        StandInCalls::record("TaskCenter.createTask");
        AgentTask task;
        task.id = UuidSource::next();
        task.prompt = prompt;
        task.customTitle = title;
        task.createdAt = task.updatedAt = Clock::sharedNow();
        m_store.add(task);
        return task.id;
    }

    // A pending approval counts as answered no.
    void cancelTask(const QUuid&) { StandInCalls::record("TaskCenter.cancelTask"); }
    void resolveApproval(const QUuid&, bool) { StandInCalls::record("TaskCenter.resolveApproval"); }
    // The practice task that asks for an approval.
    void startApprovalDrill() { StandInCalls::record("TaskCenter.startApprovalDrill"); }

    // The command policy (tasks/policy), for the task tools and the agent's desktop scripts.
    static CommandVerdict shellCommandPolicy(const QString& command) { return CommandPolicy::shellCommandPolicy(command); }
    static CommandVerdict appleScriptPolicy(const QString& script) { return CommandPolicy::appleScriptPolicy(script); }
    static bool appleScriptNeedsApproval(const QString& script) { return CommandPolicy::appleScriptNeedsApproval(script); }

private:
    TaskStore m_store;
    NotificationRoutes m_routes;
};

} // namespace vorlex
