#pragma once

#include "foundation/Clock.h"
#include "foundation/StandInCalls.h"
#include "foundation/UuidSource.h"
#include "tasks/TaskNotifications.h"
#include "tasks/TaskSkills.h"
#include "tasks/TaskStore.h"
#include "tasks/policy/CommandPolicy.h"

#include <QtCore/QString>
#include <QtCore/QUuid>

#include <functional>
#include <optional>

namespace vorlex {

class AppState;

// Runs background tasks and owns the program's notifications; so far a stand-in that runs no
// task, while its notification members are real (TaskNotifications).
class TaskCenter {
public:
    TaskCenter() : m_skills(seedSkillsFolder()) { StandInCalls::record("TaskCenter.init"); }

    TaskStore& store() { return m_store; }
    // The skill guides of this launch, seeded when the center was made.
    const std::vector<SkillInfo>& skills() const { return m_skills; }
    // Keeps the island's task status strip current.
    void attachState(AppState&) { StandInCalls::record("TaskCenter.attachState"); }
    // The routes of the user's answers to notifications: a plain tap, a tap on a task's
    // notification, an answer to a reminder's (with the action's identifier).
    using NotificationRoutes = TaskNotifications::Routes;
    using NotificationUserInfo = TaskNotifications::UserInfo;
    // Registers the notification categories and the routes, and asks for permission once.
    void configureNotifications(NotificationRoutes routes)
    {
        StandInCalls::record("TaskCenter.configureNotifications");
        m_notifications.configure(std::move(routes));
    }
    const NotificationRoutes& notificationRoutes() const { return m_notifications.routes(); }
    // Whether notifications can be shown: a notification service is on the session bus.
    QCoro::Task<bool> isRunningFromAppBundle() { return m_notifications.serviceAvailable(); }
    // The notification members; see TaskNotifications.
    QCoro::Task<void> postNotification(QString title, QString body, NotificationUserInfo userInfo, bool sound)
    {
        return m_notifications.postNotification(std::move(title), std::move(body), std::move(userInfo), sound);
    }
    QCoro::Task<void> scheduleReminderNotification(QString title, QString body, NotificationUserInfo userInfo,
                                                   TaskNotifications::DateComponents components, bool repeats,
                                                   QString identifier)
    {
        return m_notifications.scheduleReminderNotification(std::move(title), std::move(body), std::move(userInfo),
                                                            components, repeats, std::move(identifier));
    }
    QCoro::Task<void> postReminderNotification(QString title, QString body, QString category,
                                               NotificationUserInfo userInfo)
    {
        return m_notifications.postReminderNotification(std::move(title), std::move(body), std::move(category),
                                                        std::move(userInfo));
    }
    void removePendingNotifications(const QStringList& identifiers) { m_notifications.removePendingNotifications(identifiers); }
    void removeDeliveredNotifications(const QStringList& identifiers)
    {
        m_notifications.removeDeliveredNotifications(identifiers);
    }
    QCoro::Task<QString> notificationStatusText() { return m_notifications.notificationStatusText(); }
    static void logNotificationPermission(bool granted, const QString& error = {})
    {
        TaskNotifications::logNotificationPermission(granted, error);
    }
    // The once-per-launch permission request, for the reminders' first add.
    void requestNotificationPermission() { m_notifications.requestPermissionOnce(); }
    TaskNotifications& notifications() { return m_notifications; }
    // A new task that starts at once; its id. Nothing runs it yet, so it stays running until
    // the next start finds it interrupted.
    QUuid createTask(const QString& prompt, const std::optional<QString>& title)
    {
        StandInCalls::record("TaskCenter.createTask");
        m_notifications.requestPermissionOnce();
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
    void startApprovalDrill()
    {
        StandInCalls::record("TaskCenter.startApprovalDrill");
        m_notifications.requestPermissionOnce();
    }

    // The command policy (tasks/policy), for the task tools and the agent's desktop scripts.
    static CommandVerdict shellCommandPolicy(const QString& command) { return CommandPolicy::shellCommandPolicy(command); }
    static CommandVerdict appleScriptPolicy(const QString& script) { return CommandPolicy::appleScriptPolicy(script); }
    static bool appleScriptNeedsApproval(const QString& script) { return CommandPolicy::appleScriptNeedsApproval(script); }

private:
    TaskStore m_store;
    std::vector<SkillInfo> m_skills;
    TaskNotifications m_notifications;
};

} // namespace vorlex
