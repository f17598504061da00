/*
 * Keeps the task list in memory and mirrors it to disk. Reads are answered from m_tasks; the file
 * is loaded once, in the constructor, which then settles runs that were cut off. A change edits
 * m_tasks first and then calls save(), which signals listeners and hands a copy of the list to the
 * file writer. Code that edits an entry through find() must call save() itself.
 */
#include "tasks/TaskStore.h"

#include "foundation/AppError.h"
#include "foundation/Clock.h"
#include "foundation/JSONValue.h"
#include "foundation/JSONWriter.h"
#include "foundation/Localization.h"
#include "foundation/Paths.h"
#include "foundation/SerialQueue.h"
#include "foundation/UuidSource.h"

namespace vorlex {

// The writer is checked once, after the whole array, so a list that fails to encode throws and
// yields no partial bytes.
QByteArray encodeTasks(const std::vector<AgentTask>& tasks)
{
    JSONWriter writer;
    writer.setEscapesSlashes(true);
    writer.beginArray();
    for (const AgentTask& task : tasks)
        task.write(writer);
    writer.endArray();
    if (!writer.ok())
        throw AppError(QStringLiteral("the task list could not be encoded"));
    return writer.takeBytes();
}

// Fills a local list, so when an entry throws, the constructor's assignment never happens and
// m_tasks stays as it was.
std::vector<AgentTask> decodeTasks(const QByteArray& bytes)
{
    const JSONValue root = JSONValue::parse(bytes);
    const JSONValue::Array* items = root.arrayValue();
    if (!items)
        throw AppError(QStringLiteral("the file is not a JSON array"));
    std::vector<AgentTask> tasks;
    tasks.reserve(items->size());
    for (const JSONValue& item : *items)
        tasks.push_back(AgentTask::read(item));
    return tasks;
}

TaskStore::TaskStore(QObject* parent)
    : QObject(parent), m_file(filePath(), ioQueue(),
                              {QStringLiteral("Görev dosyası okunamadı, bu oturumda yazılmayacak: "),
                               QStringLiteral("Görev dosyası okunamadı: "),
                               QStringLiteral("Bozuk görev dosyası kenara alınamadı, bu oturumda yazılmayacak: "),
                               QStringLiteral("Görevler kaydedilmedi: görev dosyası okunamadığı için üzerine yazılmıyor."),
                               QStringLiteral("Görevler kaydedilemedi: ")})
{
    m_file.load([this](const QByteArray& bytes) { m_tasks = decodeTasks(bytes); });
    // Works on the loaded list, so it has to follow load().
    recoverInterruptedRuns();
}

TaskStore::~TaskStore() = default;

QString TaskStore::filePath() { return Paths::dataDir() + QStringLiteral("/tasks.json"); }

SerialQueue& TaskStore::ioQueue()
{
    // Never destroyed: writes queued at exit still belong to the queue, and shut-down drains it.
    static SerialQueue* queue = new SerialQueue(QStringLiteral("com.kestrova.vorlex.tasks.io"));
    return *queue;
}

void TaskStore::drain() { StoreFile::drain(ioQueue()); }

// A task still marked active at load has no run behind it any more. Its steps are added directly
// rather than through appendStep, which would save for each task and move updatedAt; one save
// covers them all, and none happens when nothing changed.
void TaskStore::recoverInterruptedRuns()
{
    bool changed = false;
    const QDateTime now = Clock::sharedNow();
    for (AgentTask& task : m_tasks) {
        if (!TaskStatuses::isActive(task.status))
            continue;
        task.status = TaskStatus::interrupted;
        task.pendingCommand.reset();
        task.resultText = Localization::shared().string(QStringLiteral("tasks.interrupted.result"));
        task.steps.push_back(
            TaskStep{UuidSource::next(), now, Localization::shared().string(QStringLiteral("tasks.interrupted.step"))});
        changed = true;
    }
    if (changed)
        save();
}

// The pointer leads into m_tasks, so it must not be kept across add() or remove(), which can move
// or destroy entries.
AgentTask* TaskStore::find(const QUuid& id)
{
    for (AgentTask& task : m_tasks)
        if (task.id == id)
            return &task;
    return nullptr;
}

// Returns a copy, which stays valid however the list changes; a run takes its snapshot this way.
std::optional<AgentTask> TaskStore::task(const QUuid& id) const
{
    for (const AgentTask& task : m_tasks)
        if (task.id == id)
            return task;
    return std::nullopt;
}

bool TaskStore::hasActiveTasks() const
{
    return std::any_of(m_tasks.begin(), m_tasks.end(), [](const AgentTask& t) { return TaskStatuses::isActive(t.status); });
}

bool TaskStore::hasPendingApproval() const
{
    return std::any_of(m_tasks.begin(), m_tasks.end(),
                       [](const AgentTask& t) { return t.status == TaskStatus::waitingApproval; });
}

void TaskStore::add(AgentTask task)
{
    m_tasks.insert(m_tasks.begin(), std::move(task));
    if (int(m_tasks.size()) > maxTasks) {
        // The newest task is first, so searching from the back meets the oldest finished one
        // first. When all are active nothing is dropped and the list grows past the limit.
        const auto oldestFinished = std::find_if(m_tasks.rbegin(), m_tasks.rend(), [](const AgentTask& t) {
            return !TaskStatuses::isActive(t.status);
        });
        if (oldestFinished != m_tasks.rend())
            m_tasks.erase(std::next(oldestFinished).base());
    }
    save();
}

void TaskStore::remove(const QUuid& id)
{
    std::erase_if(m_tasks, [&](const AgentTask& task) { return task.id == id; });
    save();
}

void TaskStore::appendStep(const QUuid& id, const QString& text)
{
    AgentTask* task = find(id);
    if (!task)
        return;
    const QDateTime now = Clock::sharedNow();
    task->steps.push_back(TaskStep{UuidSource::next(), now, text});
    // Steps are in time order, so the surplus goes from the front: with 201 steps the first is
    // erased.
    if (int(task->steps.size()) > maxSteps)
        task->steps.erase(task->steps.begin(), task->steps.end() - maxSteps);
    task->updatedAt = now;
    save();
}

void TaskStore::save()
{
    Q_EMIT tasksChanged();
    // The closure owns a copy of the list, so changes made after this call cannot alter what this
    // write encodes.
    m_file.write([copy = m_tasks] { return encodeTasks(copy); });
}

} // namespace vorlex
