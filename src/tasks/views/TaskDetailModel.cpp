/*
 * Keeps a copy of one task and works out what the page shows from it on demand. show() takes in a
 * new copy and signals what differs. The buttons' methods pass the kept task or its id on to
 * callbacks and helpers, and do nothing without a task; back() alone needs none.
 */
#include "tasks/views/TaskDetailModel.h"

#include "foundation/VisibleControls.h"
#include "tasks/views/TasksLook.h"

namespace vorlex {

namespace {

// Everything the page shows but the log and the result.
bool sameHeader(const AgentTask& a, const AgentTask& b)
{
    // A getter announced by changed() that comes to read another field needs that field here too.
    // Of the steps, only whether there are any matters.
    return a.id == b.id && a.prompt == b.prompt && a.customTitle == b.customTitle && a.status == b.status
           && a.createdAt == b.createdAt && a.pendingCommand == b.pendingCommand
           && a.steps.empty() == b.steps.empty();
}

} // namespace

TaskDetailModel::TaskDetailModel(NotchActions actions, std::function<void()> back, QObject* parent)
    : QObject(parent), m_actions(std::move(actions)), m_back(std::move(back))
{
}

QString TaskDetailModel::title() const
{
    if (!m_task)
        return {};
    return m_task->customTitle ? *m_task->customTitle : m_task->prompt.trimmed();
}

QString TaskDetailModel::statusLabel() const { return m_task ? TaskStatuses::label(m_task->status) : QString(); }

QString TaskDetailModel::createdText() const
{
    return m_task ? taskDateFormatter(QStringLiteral("d MMMM yyyy HH:mm")).format(m_task->createdAt) : QString();
}

bool TaskDetailModel::pendingShown() const
{
    return m_task && m_task->status == TaskStatus::waitingApproval && m_task->pendingCommand;
}

// pendingShown() has checked both the task and its command before they are dereferenced.
QString TaskDetailModel::pendingCommand() const { return pendingShown() ? visibleControls(*m_task->pendingCommand) : QString(); }

bool TaskDetailModel::showsStop() const { return m_task && TaskStatuses::isActive(m_task->status); }

void TaskDetailModel::show(const std::optional<AgentTask>& task)
{
    // Both comparisons need the old task, so they come before the assignment; handlers of the
    // signals then read the new one.
    const bool header = task.has_value() != m_task.has_value() || (task && !sameHeader(*task, *m_task));
    const bool result = resultText() != (task ? task->resultText : QString());
    m_task = task;
    m_steps.show(task ? task->steps : std::vector<TaskStep>{});
    if (header)
        Q_EMIT changed();
    if (result)
        Q_EMIT resultChanged();
}

void TaskDetailModel::languageChanged()
{
    m_steps.languageChanged();
    Q_EMIT changed();
}

void TaskDetailModel::stop()
{
    if (m_task)
        NotchActions::call(m_actions.cancelTask, m_task->id);
}

void TaskDetailModel::remove()
{
    if (!m_task)
        return;
    // The id is used before back(), whose callback is free to replace the task.
    NotchActions::call(m_actions.deleteTask, m_task->id);
    back();
}

void TaskDetailModel::inspect()
{
    if (m_task)
        openTaskDeliverable(*m_task);
}

void TaskDetailModel::revealFolder()
{
    if (m_task)
        revealTaskFolder(*m_task);
}

void TaskDetailModel::back()
{
    // Calling an empty std::function would throw.
    if (m_back)
        m_back();
}

} // namespace vorlex
