#pragma once

#include "foundation/StoreFile.h"
#include "tasks/AgentTask.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <optional>
#include <vector>

namespace vorlex {

class SerialQueue;

// The background tasks, newest first, kept in $XDG_DATA_HOME/Vorlex/tasks.json. Changes happen
// on the main thread; every save writes the whole list on the store's serial queue, so a save
// that a later one overtakes is skipped. A file that does not decode is moved aside; one that
// cannot be read, or cannot be moved aside, is never written over: the store then keeps its
// list in memory only and says so in the log.
class TaskStore : public QObject {
    Q_OBJECT

public:
    // Loads the file and marks the runs the last process left unfinished as interrupted.
    explicit TaskStore(QObject* parent = nullptr);
    ~TaskStore() override;

    const std::vector<AgentTask>& tasks() const { return m_tasks; }
    // The task to change in place before save(); none for an unknown id.
    AgentTask* find(const QUuid& id);
    std::optional<AgentTask> task(const QUuid& id) const;
    int count() const { return int(m_tasks.size()); }
    bool hasActiveTasks() const;
    bool hasPendingApproval() const;

    // Puts the task first; past 100 tasks drops the oldest finished one, never an active one.
    void add(AgentTask task);
    // Drops every task with the id; its working folder stays on disk.
    void remove(const QUuid& id);
    // Adds a log line with the time of now, keeping the newest 200; nothing for an unknown id.
    void appendStep(const QUuid& id, const QString& text);
    // Tells of the change and queues a write of the whole list.
    void save();

    static QString filePath();
    // "com.kestrova.vorlex.tasks.io", made on first use.
    static SerialQueue& ioQueue();
    // Blocks until every queued write has finished: for shut-down.
    static void drain();

    static constexpr int maxTasks = 100;
    static constexpr int maxSteps = 200;

Q_SIGNALS:
    void tasksChanged();

private:
    void recoverInterruptedRuns();

    std::vector<AgentTask> m_tasks;
    StoreFile m_file;
};

// The bytes of tasks.json for a list: a compact array, "/" written as "\/".
QByteArray encodeTasks(const std::vector<AgentTask>& tasks);
// Throws AppError naming what is wrong; one bad task makes the whole file undecodable.
std::vector<AgentTask> decodeTasks(const QByteArray& bytes);

} // namespace vorlex
