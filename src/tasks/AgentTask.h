#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QUuid>

#include <cstdint>
#include <optional>
#include <vector>

namespace vorlex {

class JSONReader;
class JSONValue;
class JSONWriter;

// Where a background task stands. The order is the stored index; the first two are active
// (its run goes on in this process), the rest finished.
enum class TaskStatus { running, waitingApproval, done, failed, cancelled, interrupted };

namespace TaskStatuses {
// The value in tasks.json ("waiting_approval" for waitingApproval).
QString value(TaskStatus status);
std::optional<TaskStatus> fromValue(const QString& value);
// The label in the interface language of the moment.
QString label(TaskStatus status);
bool isActive(TaskStatus status);
} // namespace TaskStatuses

// One line of a task's log, stored as the text the user read when it was written.
struct TaskStep {
    QUuid id;
    QDateTime date;
    QString text;

    bool operator==(const TaskStep&) const = default;
};

// A background task as tasks.json keeps it.
struct AgentTask {
    QUuid id;
    QString prompt;
    std::optional<QString> customTitle;
    TaskStatus status = TaskStatus::running;
    QDateTime createdAt;
    QDateTime updatedAt;
    QString workspacePath;
    std::vector<TaskStep> steps;
    QString resultText;
    std::optional<QString> pendingCommand;
    std::optional<int64_t> tokenTotal;

    bool operator==(const AgentTask&) const = default;

    // The custom title, else the trimmed prompt; past 64 user-perceived characters cut to 64
    // and an ellipsis.
    QString displayTitle() const;
    // The newest "*.html" file (any case) directly in the working folder: the deliverable.
    std::optional<QUrl> latestHTMLFile() const;

    // Writes the object with its keys in field order, optional fields left out when absent.
    void write(JSONWriter& writer) const;
    // Throws AppError naming the key for a missing required key or a value of another form.
    static AgentTask read(const JSONValue& value);
    // The object as write() writes it, read straight from the text; false for anything else
    // (another key order, an unknown or repeated key, an error), which read() then judges.
    static bool readWritten(JSONReader& reader, AgentTask& task);
};

} // namespace vorlex
