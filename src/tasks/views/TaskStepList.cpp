/*
 * Shows a task's timed steps as list rows and turns each complete new list into row changes.
 * show() looks for the new list's first step among the rows. If the rows from there on open the
 * new list, it removes those before and appends what follows; otherwise it resets the model.
 */
#include "tasks/views/TaskStepList.h"

#include "tasks/views/TasksLook.h"

#include <algorithm>

namespace vorlex {

int TaskStepList::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_steps.size()); }

QVariant TaskStepList::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_steps.size()))
        return {};
    const TaskStep& step = m_steps[size_t(index.row())];
    switch (role) {
    case timeRole: return taskDateFormatter(QStringLiteral("HH:mm")).format(step.date);
    case textRole: return step.text;
    default: return {};
    }
}

QHash<int, QByteArray> TaskStepList::roleNames() const { return {{timeRole, "time"}, {textRole, "text"}}; }

void TaskStepList::show(const std::vector<TaskStep>& steps)
{
    // The rows the store has let go are a prefix of the shown ones.
    size_t dropped = 0;
    if (!steps.empty()) {
        const auto first = std::find_if(m_steps.begin(), m_steps.end(),
                                        [&](const TaskStep& step) { return step.id == steps.front().id; });
        dropped = size_t(first - m_steps.begin());
    }
    const size_t kept = m_steps.size() - dropped;
    // With steps 1 2 3 shown and 2 3 4 coming in, dropped is 1 and kept is 2, so step 1 goes and 4
    // is appended. An unknown first id makes dropped the whole size and an empty list fails the
    // kept test; both lead to the reset.
    const bool follows = m_steps.empty() || (dropped < m_steps.size() && kept <= steps.size()
                         && std::equal(m_steps.begin() + qsizetype(dropped), m_steps.end(), steps.begin()));
    if (!follows) {
        if (m_steps == steps)
            return;
        beginResetModel();
        m_steps = steps;
        endResetModel();
        return;
    }
    if (dropped > 0) {
        beginRemoveRows({}, 0, int(dropped) - 1);
        m_steps.erase(m_steps.begin(), m_steps.begin() + qsizetype(dropped));
        endRemoveRows();
    }
    if (steps.size() > m_steps.size()) {
        // After the removal the row count equals kept, so it is also the offset of the first new
        // step.
        beginInsertRows({}, int(m_steps.size()), int(steps.size()) - 1);
        m_steps.insert(m_steps.end(), steps.begin() + qsizetype(m_steps.size()), steps.end());
        endInsertRows();
    }
}

void TaskStepList::languageChanged()
{
    if (!m_steps.empty())
        Q_EMIT dataChanged(index(0), index(int(m_steps.size()) - 1), {timeRole});
}

} // namespace vorlex
