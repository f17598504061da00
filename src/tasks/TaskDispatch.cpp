#include "tasks/TaskCenter.h"

#include "agent/Agent.h"
#include "agent/WebFetch.h"
#include "agent/actions/AppleScriptRunner.h"
#include "foundation/AppError.h"
#include "foundation/Clock.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/TextKey.h"
#include "foundation/UuidSource.h"
#include "foundation/VisibleControls.h"
#include "tasks/TaskTexts.h"
#include "tasks/TaskToolExecutor.h"
#include "tasks/policy/CommandSandbox.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

namespace vorlex {

namespace {

const QString kStopped = QStringLiteral("The task was stopped.");


// An argument counts only with the JSON type it is meant to have.
std::optional<QString> stringArgument(const JSONValue& input, std::string_view key)
{
    const JSONValue* value = input.member(key);
    if (!value || !value->isString())
        return std::nullopt;
    return value->toQString();
}

QString lastComponent(const QString& path) { return QFileInfo(path).fileName(); }

// The outcome of an operation that may fail: its text, "stopped" for a cancellation, else the
// error's own description, logged.
template <typename Work>
QCoro::Task<ToolOutcome> operation(const QString& name, const CancelToken& token, Work work)
{
    std::exception_ptr error;
    try {
        QString result = co_await work();
        co_return ToolOutcome::text(std::move(result));
    } catch (...) {
        error = std::current_exception();
    }
    if (isCancellation(error) || token.isCancelled())
        co_return ToolOutcome::failure(kStopped);
    const QString message = errorDescription(error);
    logError(QStringLiteral("Görev aracı hatası (%1): %2").arg(name, message));
    co_return ToolOutcome::failure(message);
}

} // namespace

QCoro::Task<ToolOutcome> TaskCenter::executeTool(QString name, JSONValue input, QUuid taskID, TaskToolExecutor& executor,
                                                 CancelToken token)
{
    logInfo(QStringLiteral("Görev aracı: %1 %2").arg(name, Agent::shortened(QString::fromStdString(input.jsonString()), 200)));

    if (name == QStringLiteral("run_shell")) {
        const std::optional<QString> command = stringArgument(input, "command");
        if (!command)
            co_return ToolOutcome::failure(QStringLiteral("command parametresi eksik."));
        co_return co_await runShellTool(*command, taskID, executor, token);
    }
    if (name == QStringLiteral("read_file")) {
        const std::optional<QString> path = stringArgument(input, "path");
        if (!path)
            co_return ToolOutcome::failure(QStringLiteral("path parametresi eksik."));
        m_store.appendStep(taskID, format("tasks.step.read", {lastComponent(*path)}));
        co_return co_await operation(name, token, [&]() { return executor.readFile(*path); });
    }
    if (name == QStringLiteral("write_file")) {
        const std::optional<QString> path = stringArgument(input, "path");
        const std::optional<QString> content = stringArgument(input, "content");
        if (!path || !content)
            co_return ToolOutcome::failure(QStringLiteral("The path and content parameters are required."));
        const JSONValue* overwrite = input.member("overwrite");
        const bool replace = overwrite && overwrite->boolValue().value_or(false);
        m_store.appendStep(taskID, format("tasks.step.wrote", {lastComponent(*path)}));
        co_return co_await operation(name, token, [&]() -> QCoro::Task<QString> {
            co_return executor.writeFile(*path, *content, replace);
        });
    }
    if (name == QStringLiteral("render_pdf")) {
        const std::optional<QString> html = stringArgument(input, "html");
        const std::optional<QString> fileName = stringArgument(input, "file_name");
        if (!html || !fileName)
            co_return ToolOutcome::failure(QStringLiteral("The html and file_name parameters are required."));
        const bool landscape = stringArgument(input, "orientation") == QStringLiteral("landscape");
        m_store.appendStep(taskID, format("tasks.step.renderPDF", {*fileName}));
        co_return co_await operation(name, token, [&]() { return executor.makePDF(*html, *fileName, landscape, token); });
    }
    if (name == TaskTexts::scriptToolName()) {
        const std::optional<QString> script = stringArgument(input, "script");
        if (!script)
            co_return ToolOutcome::failure(TaskTexts::scriptMissing());
        co_return co_await runScriptTool(*script, taskID, executor, token);
    }
    if (name == QStringLiteral("web_fetch")) {
        const QString url = stringArgument(input, "url").value_or(QString());
        m_store.appendStep(taskID, format("tasks.step.pageRead", {shortenedForStep(url, 80)}));
        // The task's prompt is the user's own words: a host it names may be on this network.
        const std::optional<AgentTask> task = m_store.task(taskID);
        co_return co_await WebFetch::run(input, token, task ? task->prompt : QString());
    }
    co_return ToolOutcome::failure(QStringLiteral("There is no tool called ") + name + QStringLiteral("."));
}

QCoro::Task<ToolOutcome> TaskCenter::runShellTool(QString command, QUuid taskID, TaskToolExecutor& executor,
                                                  CancelToken token)
{
    // An allowed command runs only in the sandbox; without one it waits for the user too.
    const CommandVerdict verdict = CommandSandbox::shared().verdict(shellCommandPolicy(command));
    if (verdict.kind == CommandVerdict::Kind::blocked) {
        m_store.appendStep(taskID, format("tasks.step.commandBlocked", {shortenedForStep(command, 60)}));
        co_return ToolOutcome::failure(QStringLiteral("This command was not run because of policy: ") + verdict.message);
    }
    const bool sandboxed = verdict.kind == CommandVerdict::Kind::allowed;
    if (!sandboxed) {
        const QPointer<TaskCenter> self(this);
        const bool allowed = co_await requestApproval(taskID, command, token);
        if (!self || token.isCancelled())
            co_return ToolOutcome::failure(kStopped);
        if (!allowed)
            co_return ToolOutcome::failure(
                QStringLiteral("The user did not allow this command. Try another way or skip this step."));
    }
    m_store.appendStep(taskID, format("tasks.step.command", {shortenedForStep(command, 60)}));
    co_return co_await operation(QStringLiteral("run_shell"), token,
                                 [&]() { return executor.runShell(command, sandboxed, token); });
}

QCoro::Task<ToolOutcome> TaskCenter::runScriptTool(QString script, QUuid taskID, TaskToolExecutor& executor,
                                                   CancelToken token)
{
    const CommandVerdict policy = appleScriptPolicy(script);
    if (policy.kind == CommandVerdict::Kind::blocked) {
        m_store.appendStep(taskID, format("tasks.step.commandBlocked", {shortenedForStep(script, 60)}));
        co_return ToolOutcome::failure(TaskTexts::scriptBlocked(policy.message));
    }
    // What the policy allows and does not act for the user runs in the sandbox, with the working
    // folder writable; the rest, and everything while there is no sandbox, waits for the user
    // and then runs in the session as the agent's scripts do.
    const bool risky = policy.kind == CommandVerdict::Kind::allowed && appleScriptNeedsApproval(script);
    const bool sandboxed = !risky && CommandSandbox::shared().verdict(policy).kind == CommandVerdict::Kind::allowed;
    if (!sandboxed) {
        const QPointer<TaskCenter> self(this);
        const bool allowed = co_await requestApproval(taskID, script, token);
        if (!self || token.isCancelled())
            co_return ToolOutcome::failure(kStopped);
        if (!allowed)
            co_return ToolOutcome::failure(TaskTexts::scriptDenied());
    }
    m_store.appendStep(taskID, text("tasks.step.appleScript"));
    const QString folder = executor.workspace();
    co_return co_await operation(TaskTexts::scriptToolName(), token, [&]() {
        return sandboxed ? AppleScriptRunner::shared().run(script, token, AppleScriptRunner::Place::sandbox, folder)
                         : AppleScriptRunner::shared().run(script, token, AppleScriptRunner::Place::session);
    });
}

QCoro::Task<bool> TaskCenter::requestApproval(QUuid id, QString command, CancelToken token)
{
    if (AgentTask* task = m_store.find(id)) {
        task->status = TaskStatus::waitingApproval;
        task->pendingCommand = command;
        task->updatedAt = Clock::sharedNow();
        m_store.save();
    }
    // What would hide or reorder the command shows visibly; the store keeps it exact.
    notify(text("tasks.notify.approval"), format("tasks.notify.approval.body", {visibleControls(shortenedForStep(command, 60))}),
           id);

    OneShot<bool> approval;
    if (const auto it = m_approvals.find(id); it != m_approvals.end())
        it->resume(false);
    m_approvals.insert(id, approval);
    // Whichever comes first, the answer or the cancellation, resumes it; the other finds it gone.
    const CancelRegistration cancelled = token.onCancel([self = QPointer<TaskCenter>(this), id, approval]() mutable {
        if (self) {
            if (const auto it = self->m_approvals.find(id); it != self->m_approvals.end() && it.value() == approval)
                self->m_approvals.erase(it);
        }
        approval.resume(false);
    });
    co_return co_await approval;
}

void TaskCenter::resolveApproval(const QUuid& id, bool allowed)
{
    const auto it = m_approvals.find(id);
    if (it == m_approvals.end())
        return;
    OneShot<bool> approval = it.value();
    m_approvals.erase(it);
    if (AgentTask* task = m_store.find(id)) {
        task->status = TaskStatus::running;
        task->pendingCommand.reset();
        task->updatedAt = Clock::sharedNow();
        m_store.save();
    }
    m_store.appendStep(id, text(allowed ? textKey("tasks.step.approved") : textKey("tasks.step.denied")));
    approval.resume(allowed);
}

void TaskCenter::startApprovalDrill()
{
    AgentTask task;
    task.id = UuidSource::next();
    task.prompt = text("tasks.drill.prompt");
    task.status = TaskStatus::running;
    task.createdAt = task.updatedAt = Clock::sharedNow();
    task.workspacePath = QDir::tempPath();
    task.steps.push_back(TaskStep{UuidSource::next(), task.createdAt, text("tasks.drill.started")});
    const QUuid id = task.id;
    m_store.add(std::move(task));
    m_notifications.requestPermissionOnce();
    logInfo(QStringLiteral("Onay tatbikatı başlatıldı."));
    startJob(id, [self = QPointer<TaskCenter>(this), id](CancelToken token) -> QCoro::Task<void> {
        if (self)
            co_await self->runDrill(id, token);
    });
}

QCoro::Task<void> TaskCenter::runDrill(QUuid id, CancelToken token)
{
    const QPointer<TaskCenter> self(this);
    const QString status = co_await notificationStatusText();
    if (!self)
        co_return;
    m_store.appendStep(id, format("tasks.drill.notification", {status}));
    bool stopped = false;
    try {
        co_await Clock::shared().sleep(drillWait, token);
    } catch (const CancelledError&) {
        stopped = true;
    }
    if (!self)
        co_return;
    if (!stopped && !token.isCancelled()) {
        const bool allowed = co_await requestApproval(id, text("tasks.drill.command"), token);
        if (!self)
            co_return;
        if (!token.isCancelled()) {
            if (AgentTask* task = m_store.find(id)) {
                task->status = TaskStatus::done;
                task->resultText = text(allowed ? textKey("tasks.drill.allowed") : textKey("tasks.drill.denied"));
                task->updatedAt = Clock::sharedNow();
                m_store.save();
            }
            m_store.appendStep(id, text("tasks.drill.done"));
            co_return;
        }
    }
    if (AgentTask* task = m_store.find(id)) {
        task->status = TaskStatus::cancelled;
        task->pendingCommand.reset();
        task->resultText = QStringLiteral("Test durduruldu.");
        task->updatedAt = Clock::sharedNow();
        m_store.save();
    }
}

} // namespace vorlex
