#pragma once

#include <QtCore/QString>
#include <QtCore/QUuid>

#include <optional>
#include <vector>

namespace vorlex {

// A background task as the store keeps it.
struct StoredTask {
    QUuid id;
    QString prompt;
    std::optional<QString> title;
};

// The stored background tasks; a stand-in that keeps the tasks made in this run, each counted
// as running since nothing ends them.
class TaskStore {
public:
    // True while a task runs or waits for an approval.
    bool hasActiveTasks() const { return !m_tasks.empty(); }
    int count() const { return int(m_tasks.size()); }
    std::optional<StoredTask> task(const QUuid& id) const
    {
        for (const StoredTask& task : m_tasks)
            if (task.id == id)
                return task;
        return std::nullopt;
    }
    QUuid add(const QString& prompt, const std::optional<QString>& title)
    {
        m_tasks.push_back(StoredTask{QUuid::createUuid(), prompt, title});
        return m_tasks.back().id;
    }

private:
    std::vector<StoredTask> m_tasks;
};

} // namespace vorlex
