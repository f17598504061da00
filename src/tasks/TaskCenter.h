#pragma once

#include "foundation/CancelToken.h"
#include "foundation/JSONValue.h"
#include "foundation/Job.h"
#include "foundation/OneShot.h"
#include "llm/LLMClient.h"
#include "llm/LLMClientSet.h"
#include "outcome/ToolOutcome.h"
#include "records/ApprovalRequest.h"
#include "state/QueuedTimer.h"
#include "tasks/TaskNotifications.h"
#include "tasks/TaskSkills.h"
#include "tasks/TaskStore.h"
#include "tasks/policy/CommandPolicy.h"

#include <QCoro/QCoroTask>
#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace vorlex {

class AppState;
class TaskToolExecutor;

// The background tasks of the running program: their store, the model clients they use, the
// skills list, the jobs that run them and the approvals they wait for, and the island's status
// strip and approval card that follow them. The shell makes one at launch. It also owns the
// program's notifications (TaskNotifications).
//
// Main thread only: the public calls, the strip's refreshes and the task runs themselves, which
// suspend while the model, a tool or the user's answer is awaited. Every wait of a run takes the
// run's CancelToken and goes through the Clock.
class TaskCenter final : public QObject {
    Q_OBJECT

public:
    // Loads the tasks, builds the center's own clients (600 s per wait, 900 s per request) and
    // seeds the skills folder.
    explicit TaskCenter(QObject* parent = nullptr);
    // Cancels what still runs; a run notices it at its next step and writes nothing more.
    ~TaskCenter() override;

    static constexpr Clock::Duration requestTimeout = std::chrono::seconds(600);
    static constexpr Clock::Duration resourceTimeout = std::chrono::seconds(900);
    static constexpr Clock::Duration stripDebounce = std::chrono::milliseconds(80);
    static constexpr Clock::Duration drillWait = std::chrono::seconds(3);
    static constexpr int maxTurns = 100;

    TaskStore& store() { return m_store; }
    // The skill guides of this launch, seeded when the center was made.
    const std::vector<SkillInfo>& skills() const { return m_skills; }
    const LLMClientSet& clients() const { return m_clients; }
    // The model client of every later run in place of the provider's own (tests).
    void setClient(std::shared_ptr<LLMClient> client) { m_clientOverride = std::move(client); }

    // Keeps the state weakly and has the strip and the card follow the task list, the phase
    // and the island's visibility, 80 ms after their last change.
    void attachState(AppState& state);

    // Makes the working folder, stores the running task with its first step and starts its run.
    QUuid createTask(const QString& prompt, const std::optional<QString>& title);
    // A pending approval counts as denied; the run is asked to stop and records it itself.
    void cancelTask(const QUuid& id);
    // The task's working folder, made now: in the documents folder's "Vorlex Tasks", else in the
    // data folder's "gorevler".
    static QString makeWorkingFolder(const QString& titleOrPrompt);
    // The folder's name: the local time stamp, the cleaned title (letters, marks, digits and
    // blanks, 40 user-perceived characters at most, fewer where the name would pass the file
    // system's 255 bytes) and the suffix.
    static QString workingFolderName(const QString& titleOrPrompt, const QDateTime& localTime, const QString& suffix);
    // Recomputes the strip and the card; driven by the subscriptions.
    void refreshStrip();

    // Carries one task from its start to its end; every outcome is recorded on the task.
    QCoro::Task<void> runTask(QUuid id, CancelToken token);
    // Runs one tool call of a task's model and turns every refusal, denial, stop and error
    // into a failure outcome; never throws.
    QCoro::Task<ToolOutcome> executeTool(QString name, JSONValue input, QUuid taskID, TaskToolExecutor& executor,
                                         CancelToken token);
    // Marks the task waiting, tells the user and waits for the answer: false when denied or
    // when the task was cancelled first.
    QCoro::Task<bool> requestApproval(QUuid id, QString command, CancelToken token);
    // The user's answer; a second one, or one for a task that waits for none, does nothing.
    void resolveApproval(const QUuid& id, bool allowed);
    // The practice task that walks through one approval without running anything.
    void startApprovalDrill();

    // A step for each provider-hosted web search and page read in a reply.
    void logServerToolSteps(const JSONValue::Array& rawContent, const QUuid& id);
    // Shortens long tool output in every tool-result message but the last three.
    static void compactToolResults(JSONValue::Array& messages);
    // Line feeds as spaces, past limit user-perceived characters cut with "…".
    static QString shortenedForStep(const QString& text, int limit);
    // The first user message of a task's conversation.
    static JSONValue firstMessage(const AgentTask& task, const QDateTime& now);

    bool isRunning(const QUuid& id) const { return m_running.contains(id); }
    bool awaitsApproval(const QUuid& id) const { return m_approvals.contains(id); }

    // The routes of the user's answers to notifications: a plain tap, a tap on a task's
    // notification, an answer to a reminder's (with the action's identifier).
    using NotificationRoutes = TaskNotifications::Routes;
    using NotificationUserInfo = TaskNotifications::UserInfo;
    // Registers the notification categories and the routes, and asks for permission once.
    void configureNotifications(NotificationRoutes routes) { m_notifications.configure(std::move(routes)); }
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

    // The command policy (tasks/policy), for the task tools and the agent's desktop scripts.
    static CommandVerdict shellCommandPolicy(const QString& command) { return CommandPolicy::shellCommandPolicy(command); }
    static CommandVerdict appleScriptPolicy(const QString& script) { return CommandPolicy::appleScriptPolicy(script); }
    static bool appleScriptNeedsApproval(const QString& script) { return CommandPolicy::appleScriptNeedsApproval(script); }

private:
    struct Run;
    // A text of the interface language, as it is at the moment of the call.
    static QString text(const char* key);
    static QString format(const char* key, const QVariantList& arguments);
    QCoro::Task<void> runTurns(Run& run, QPointer<TaskCenter> self);
    void finishDone(const Run& run, const QString& answer);
    void endRun(const Run& run, const std::exception_ptr& error);
    QCoro::Task<ToolOutcome> runShellTool(QString command, QUuid taskID, TaskToolExecutor& executor, CancelToken token);
    QCoro::Task<ToolOutcome> runScriptTool(QString script, QUuid taskID, TaskToolExecutor& executor, CancelToken token);
    QCoro::Task<void> runDrill(QUuid id, CancelToken token);
    // Starts the task's job and keeps it in running until it ends.
    void startJob(const QUuid& id, Job::Body body);
    // Posts the notification in a job of its own; without a service it becomes a log line.
    void notify(const QString& title, const QString& body, const QUuid& taskID);
    void scheduleRefresh();

    TaskStore m_store;
    LLMClientSet m_clients;
    std::vector<SkillInfo> m_skills;
    QPointer<AppState> m_state;
    std::vector<QMetaObject::Connection> m_stripObservers;
    QHash<QUuid, Job> m_running;
    QHash<QUuid, OneShot<bool>> m_approvals;
    TaskNotifications m_notifications;
    std::shared_ptr<LLMClient> m_clientOverride;
    QueuedTimer m_stripTimer{this};
    bool m_refreshArmed = false;
    std::shared_ptr<void> m_clockHook;
    // The card this center put up last, so it never clears the agent's.
    std::optional<ApprovalRequest> m_shownRequest;
};

} // namespace vorlex
