/*
 * Keeps a copy of the stored tasks as list rows and passes the page's requests on to the state or
 * the actions. Requests do not touch the rows: a start, stop or deletion goes out through
 * NotchActions, and the rows change when the store signals tasksChanged and sync() compares the
 * two lists. The draft and the open task's id live in AppState, whose signals bring changes back
 * here, and showDetail() feeds the detail page from both sources.
 */
#include "tasks/views/TasksPageModel.h"

#include "foundation/Localization.h"
#include "state/AppState.h"
#include "tasks/TaskStore.h"
#include "tasks/views/TasksLook.h"

#include <algorithm>

namespace vorlex {

namespace {

constexpr Clock::Duration focusDelay{80};

// The views get ids as text and give them back to the methods below, where QUuid::fromString reads
// this form without braces.
QString idText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

} // namespace

// m_detail is built from m_actions after the argument has been moved into it, so m_actions must
// stay declared before m_detail.
TasksPageModel::TasksPageModel(AppState& state, TaskStore& store, NotchActions actions, QObject* parent)
    : QAbstractListModel(parent),
      m_state(state),
      m_store(store),
      m_actions(std::move(actions)),
      m_detail(m_actions, [this] { closeDetail(); })
{
    m_rows = store.tasks();
    connect(&store, &TaskStore::tasksChanged, this, &TasksPageModel::sync);
    connect(&state, &AppState::taskDraftChanged, this, &TasksPageModel::draftChanged);
    connect(&state, &AppState::taskDetailIDChanged, this, &TasksPageModel::showDetail);
    connect(&Localization::shared(), &Localization::languageChanged, this, &TasksPageModel::languageChanged);
    // The state may already name a task, and no signal comes for a value set before the
    // connection.
    showDetail();
}

TasksPageModel::~TasksPageModel() = default;

int TasksPageModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant TasksPageModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const AgentTask& task = m_rows[size_t(index.row())];
    switch (role) {
    case taskIDRole: return idText(task.id);
    case statusRole: return int(task.status);
    case titleRole: return task.displayTitle();
    case createdTextRole: return taskDateFormatter(QStringLiteral("d MMM HH:mm")).format(task.createdAt);
    case subtitleRole: return subtitle(task);
    case activeRole: return TaskStatuses::isActive(task.status);
    case doneRole: return task.status == TaskStatus::done;
    default: return {};
    }
}

QHash<int, QByteArray> TasksPageModel::roleNames() const
{
    return {{taskIDRole, "taskID"},         {statusRole, "status"},     {titleRole, "title"},
            {createdTextRole, "createdText"}, {subtitleRole, "subtitle"}, {activeRole, "active"},
            {doneRole, "done"}};
}

QString TasksPageModel::draft() const { return m_state.taskDraft(); }

void TasksPageModel::setDraft(const QString& draft) { m_state.setTaskDraft(draft); }

bool TasksPageModel::canStart(const QString& draft) { return !draft.trimmed().isEmpty(); }

QString TasksPageModel::subtitle(const AgentTask& task)
{
    // A running task that has no step yet falls through to its status label.
    if (task.status == TaskStatus::running && !task.steps.empty())
        return task.steps.back().text;
    return TaskStatuses::label(task.status);
}

void TasksPageModel::startTask()
{
    // The text is taken before the draft is emptied, because draft() reads it from the state.
    const QString prompt = draft().trimmed();
    if (prompt.isEmpty())
        return;
    m_state.setTaskDraft(QString());
    NotchActions::call(m_actions.createTask, prompt);
}

// Text that is not a UUID becomes the null id, which is also what closeDetail() sets, so the list
// shows.
void TasksPageModel::openDetail(const QString& taskID) { m_state.setTaskDetailID(QUuid::fromString(taskID)); }

void TasksPageModel::closeDetail() { m_state.setTaskDetailID(QUuid()); }

void TasksPageModel::cancelTask(const QString& taskID) { NotchActions::call(m_actions.cancelTask, QUuid::fromString(taskID)); }

void TasksPageModel::deleteTask(const QString& taskID) { NotchActions::call(m_actions.deleteTask, QUuid::fromString(taskID)); }

void TasksPageModel::openDeliverable(const QString& taskID)
{
    if (const AgentTask* task = row(taskID))
        openTaskDeliverable(*task);
}

void TasksPageModel::pageShown()
{
    m_focusTimer = Clock::shared().schedule(focusDelay, [this] {
        // Queued, so the signal is emitted from the event loop and not from inside the timer's
        // callback.
        QMetaObject::invokeMethod(this, &TasksPageModel::focusRequested, Qt::QueuedConnection);
    });
}

// Turns the rows into the store's list in two passes. With rows A B C and tasks D A C, the first
// pass removes B and the second inserts D at 0, then finds A and C in place. Task ids must be
// unique for rows and tasks to match up.
void TasksPageModel::sync()
{
    const std::vector<AgentTask>& tasks = m_store.tasks();
    const bool wasEmpty = m_rows.empty();
    // Rows of tasks that have gone, from the back so the indices hold.
    for (int i = int(m_rows.size()) - 1; i >= 0; --i) {
        const QUuid id = m_rows[size_t(i)].id;
        if (std::none_of(tasks.begin(), tasks.end(), [&](const AgentTask& task) { return task.id == id; })) {
            beginRemoveRows({}, i, i);
            m_rows.erase(m_rows.begin() + i);
            endRemoveRows();
        }
    }
    // Then each position in the store's order: the same task, one moved up, or a new one.
    for (size_t i = 0; i < tasks.size(); ++i) {
        const AgentTask& task = tasks[i];
        if (i < m_rows.size() && m_rows[i].id == task.id) {
            if (!(m_rows[i] == task)) {
                m_rows[i] = task;
                Q_EMIT dataChanged(index(int(i)), index(int(i)));
            }
            continue;
        }
        // Rows before i already match the store, so the search can start at i.
        const auto found = std::find_if(m_rows.begin() + qsizetype(i), m_rows.end(),
                                        [&](const AgentTask& row) { return row.id == task.id; });
        if (found == m_rows.end()) {
            beginInsertRows({}, int(i), int(i));
            m_rows.insert(m_rows.begin() + qsizetype(i), task);
            endInsertRows();
            continue;
        }
        // The row at i has another id, so from is greater than i. For a move upwards Qt's
        // destination row is simply the final one: with rows A B C and tasks C A B, row 2 goes to
        // 0.
        const int from = int(found - m_rows.begin());
        beginMoveRows({}, from, from, {}, int(i));
        // Taken out first, since the erase destroys the element and invalidates found.
        AgentTask moved = std::move(*found);
        m_rows.erase(found);
        m_rows.insert(m_rows.begin() + qsizetype(i), std::move(moved));
        endMoveRows();
        // The move carried the old contents along, so a change in the task itself is reported
        // separately, after the move has ended.
        if (!(m_rows[i] == task)) {
            m_rows[i] = task;
            Q_EMIT dataChanged(index(int(i)), index(int(i)));
        }
    }
    if (wasEmpty != m_rows.empty())
        Q_EMIT emptyChanged();
    // The open task may be among those changed or removed; a removed one gives no task and closes
    // the detail view.
    showDetail();
}

void TasksPageModel::showDetail()
{
    const QUuid id = m_state.taskDetailID();
    // An id that names no stored task shows the list and stays as it is.
    m_detail.show(id.isNull() ? std::nullopt : m_store.task(id));
}

void TasksPageModel::languageChanged()
{
    // The date's words and the status label follow the language. Without rows there is no last
    // index to name.
    if (!m_rows.empty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), {createdTextRole, subtitleRole});
    m_detail.languageChanged();
}

// The pointer leads into m_rows and holds just until the next sync() changes them.
const AgentTask* TasksPageModel::row(const QString& taskID) const
{
    const QUuid id = QUuid::fromString(taskID);
    const auto found = std::find_if(m_rows.begin(), m_rows.end(), [&](const AgentTask& task) { return task.id == id; });
    return found == m_rows.end() ? nullptr : &*found;
}

} // namespace vorlex
