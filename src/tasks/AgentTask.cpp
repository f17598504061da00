/*
 * Names the task statuses, derives a task's title and newest HTML file, and turns tasks into JSON
 * and back. write() sets the stored form, which two readers accept. read() looks fields up by name
 * in a parsed JSONValue, so their order does not matter there. readWritten() goes straight through
 * the text in write()'s key order and returns false at the first thing it does not expect. A
 * change to the keys in write() therefore has to be carried into both readers.
 */
#include "tasks/AgentTask.h"

#include "foundation/AppError.h"
#include "foundation/Graphemes.h"
#include "foundation/JSONReader.h"
#include "foundation/JSONValue.h"
#include "foundation/JSONWriter.h"
#include "foundation/Localization.h"
#include "records/RecordFields.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <array>

namespace vorlex {

namespace {

// The value is what write() stores and labelKey is what label() looks up; changing a value makes
// records that hold the old one unreadable.
struct StatusRow {
    TaskStatus status;
    const char* value;
    const char* labelKey;
};

// The rows must stand in the order of the enum and cover each status, because rowOf() uses the
// enum's number as an index without a check.
constexpr std::array<StatusRow, 6> statusRows{{
    {TaskStatus::running, "running", "tasks.status.running"},
    {TaskStatus::waitingApproval, "waiting_approval", "tasks.status.waitingApproval"},
    {TaskStatus::done, "done", "tasks.status.done"},
    {TaskStatus::failed, "failed", "tasks.status.failed"},
    {TaskStatus::cancelled, "cancelled", "tasks.status.cancelled"},
    {TaskStatus::interrupted, "interrupted", "tasks.status.interrupted"},
}};

const StatusRow& rowOf(TaskStatus status) { return statusRows[std::size_t(status)]; }

// Counted in graphemes, so an emoji built from several code units counts as one and is not cut in
// half.
constexpr qsizetype titleLength = 64;

} // namespace

namespace TaskStatuses {

QString value(TaskStatus status) { return QString::fromLatin1(rowOf(status).value); }

// The match is exact: "waiting_approval" gives waitingApproval, while "Running" gives nullopt.
std::optional<TaskStatus> fromValue(const QString& value)
{
    for (const StatusRow& row : statusRows)
        if (value == QLatin1String(row.value))
            return row.status;
    return std::nullopt;
}

QString label(TaskStatus status) { return Localization::shared().string(QString::fromLatin1(rowOf(status).labelKey)); }

bool isActive(TaskStatus status) { return status == TaskStatus::running || status == TaskStatus::waitingApproval; }

} // namespace TaskStatuses

QString AgentTask::displayTitle() const
{
    // A custom title is taken as it stands, even when empty; only the prompt is trimmed.
    const QString title = customTitle ? *customTitle : prompt.trimmed();
    if (Graphemes::count(title) <= titleLength)
        return title;
    // The ellipsis comes on top of the limit: a title of 70 graphemes is shown as its first 64 and
    // the ellipsis.
    return Graphemes::prefix(title, titleLength) + QChar(0x2026);
}

std::optional<QUrl> AgentTask::latestHTMLFile() const
{
    const QDir folder(workspacePath);
    // The empty path needs its own test, since a QDir made from it means the current directory,
    // which would pass exists().
    if (workspacePath.isEmpty() || !folder.exists())
        return std::nullopt;
    std::optional<QFileInfo> latest;
    // Lists the folder itself without its subfolders; sorting by name makes the outcome of a tie
    // repeatable.
    for (const QFileInfo& entry : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        // suffix() is what follows the last dot, so "Report.HTML" and "a.b.html" pass and
        // "page.htm" does not.
        if (entry.suffix().toLower() != QLatin1String("html"))
            continue;
        // An unreadable date counts as older than any real one; the first listed wins a tie.
        const QDateTime modified = entry.lastModified();
        // The first match is taken whatever its date, so a lone HTML file is found even when its
        // date cannot be read.
        if (!latest || (modified.isValid() && (!latest->lastModified().isValid() || modified > latest->lastModified())))
            latest = entry;
    }
    if (!latest)
        return std::nullopt;
    return QUrl::fromLocalFile(latest->absoluteFilePath());
}

namespace {

// The result points into chars and owns nothing. write() uses it within the same expression that
// makes the buffer, so a temporary buffer still lives at that point.
std::string_view view(const auto& chars) { return std::string_view(chars.data(), chars.size()); }

} // namespace

// Unset optional fields are left out rather than written as null. The order of the keys is part of
// the format, because readWritten() depends on it.
void AgentTask::write(JSONWriter& writer) const
{
    using recordfields::dateChars;
    using recordfields::uuidChars;
    writer.beginObject();
    writer.key("id").value(view(uuidChars(id)));
    writer.key("prompt").value(prompt);
    if (customTitle)
        writer.key("customTitle").value(*customTitle);
    writer.key("status").value(TaskStatuses::value(status));
    writer.key("createdAt").value(view(dateChars(createdAt)));
    writer.key("updatedAt").value(view(dateChars(updatedAt)));
    writer.key("workspacePath").value(workspacePath);
    writer.key("steps").beginArray();
    for (const TaskStep& step : steps) {
        // readStep() expects exactly these three keys in this order.
        writer.beginObject();
        writer.key("id").value(view(uuidChars(step.id)));
        writer.key("date").value(view(dateChars(step.date)));
        writer.key("text").value(step.text);
        writer.endObject();
    }
    writer.endArray();
    writer.key("resultText").value(resultText);
    if (pendingCommand)
        writer.key("pendingCommand").value(*pendingCommand);
    if (tokenTotal)
        writer.key("tokenTotal").value(*tokenTotal);
    writer.endObject();
}

AgentTask AgentTask::read(const JSONValue& value)
{
    using namespace recordfields;
    const JSONValue::Object& fields = object(value, "task");
    AgentTask task;
    task.id = uuid(required(fields, "id"), "id");
    task.prompt = qstring(required(fields, "prompt"), "prompt");
    if (const JSONValue* title = optional(fields, "customTitle"))
        task.customTitle = qstring(*title, "customTitle");
    const std::optional<TaskStatus> status = TaskStatuses::fromValue(qstring(required(fields, "status"), "status"));
    // The next statement reads *status, so this relies on fail() not returning.
    if (!status)
        fail("status", "is not a task status");
    task.status = *status;
    task.createdAt = date(required(fields, "createdAt"), "createdAt");
    task.updatedAt = date(required(fields, "updatedAt"), "updatedAt");
    task.workspacePath = qstring(required(fields, "workspacePath"), "workspacePath");
    for (const JSONValue& item : array(required(fields, "steps"), "steps")) {
        const JSONValue::Object& step = object(item, "step");
        task.steps.push_back(TaskStep{uuid(required(step, "id"), "id"), date(required(step, "date"), "date"),
                                      qstring(required(step, "text"), "text")});
    }
    task.resultText = qstring(required(fields, "resultText"), "resultText");
    if (const JSONValue* command = optional(fields, "pendingCommand"))
        task.pendingCommand = qstring(*command, "pendingCommand");
    if (const JSONValue* tokens = optional(fields, "tokenTotal"))
        task.tokenTotal = integer(*tokens, "tokenTotal");
    return task;
}

namespace {

// A string without escapes that parse turns into a value; false when it does not.
template <typename T, typename Parse>
bool readParsed(JSONReader& reader, T& value, Parse parse)
{
    std::string_view text;
    if (!reader.plainString(text))
        return false;
    // The value is assigned only when parsing succeeds; otherwise the caller's value stays as it
    // was.
    const std::optional<T> parsed = parse(text);
    if (parsed)
        value = *parsed;
    return parsed.has_value();
}

bool readUuid(JSONReader& reader, QUuid& id)
{
    return readParsed(reader, id, [](std::string_view text) { return UuidSource::parse(text); });
}

bool readDate(JSONReader& reader, QDateTime& date) { return readParsed(reader, date, recordfields::dateFromText); }

// An optional text: null reads as absent, as in read().
bool readOptional(JSONReader& reader, std::optional<QString>& text)
{
    if (reader.null())
        return true;
    // The string has to exist first, because the reader fills it in place.
    text.emplace();
    return reader.string(*text);
}

bool readStep(JSONReader& reader, TaskStep& step)
{
    std::string_view name;
    // The reader moves forward with each call, so the chain must keep the text's order, and the
    // first failure ends it. The last more() has to be false: a fourth key rejects the step.
    return reader.beginObject() && reader.more(true, '}') && reader.key(name) && name == "id"
        && readUuid(reader, step.id) && reader.more(false, '}') && reader.key(name) && name == "date"
        && readDate(reader, step.date) && reader.more(false, '}') && reader.key(name) && name == "text"
        && reader.string(step.text) && !reader.more(false, '}') && reader.ok();
}

bool readSteps(JSONReader& reader, std::vector<TaskStep>& steps)
{
    if (!reader.beginArray())
        return false;
    for (bool first = true; reader.more(first, ']'); first = false) {
        // The step is added before it is read, so a failure leaves a partly read one at the end of
        // the list.
        steps.emplace_back();
        if (!readStep(reader, steps.back()))
            return false;
    }
    // The loop also ends when more() stops on an error, and ok() tells that from a proper end of
    // the array.
    return reader.ok();
}

} // namespace

// Fields are written as they are read, and missing optional ones are not cleared. The task passed
// in should therefore be a fresh one, and its contents are to be dropped when the result is false.
bool AgentTask::readWritten(JSONReader& reader, AgentTask& task)
{
    // The keys in the order write() gives them; the optional ones may be missing.
    enum Key { id, prompt, customTitle, status, createdAt, updatedAt, workspacePath, steps, resultText,
               // These numbers index names and optionalKey, so all three must keep the same order;
               // count is the number of keys and marks the end.
               pendingCommand, tokenTotal, count };
    static constexpr std::string_view names[count] = {"id", "prompt", "customTitle", "status", "createdAt",
                                                      "updatedAt", "workspacePath", "steps", "resultText",
                                                      "pendingCommand", "tokenTotal"};
    // True exactly for the keys that write() puts under an if.
    static constexpr bool optionalKey[count] = {false, false, true, false, false, false,
                                                false, false, false, true,  true};
    if (!reader.beginObject())
        return false;
    // The index of the next key expected, which only moves forward. After "prompt" it is 2, and
    // "status" then passes over the optional customTitle to reach 3. A second "prompt" instead
    // would pass 2, meet the required status at 3 and fail.
    int next = 0;
    for (bool first = true; reader.more(first, '}'); first = false) {
        std::string_view name;
        if (!reader.key(name))
            return false;
        while (next < count && names[next] != name) {
            if (!optionalKey[next])
                return false;
            ++next;
        }
        // Reached by an unknown or repeated key late in the object: a second "resultText" finds
        // next at 9, passes both optional keys and ends at 11.
        if (next == count)
            return false;
        bool read = false;
        switch (Key(next)) {
        case id: read = readUuid(reader, task.id); break;
        case prompt: read = reader.string(task.prompt); break;
        case customTitle: read = readOptional(reader, task.customTitle); break;
        case status:
            read = readParsed(reader, task.status, [](std::string_view text) {
                return TaskStatuses::fromValue(QString::fromUtf8(text.data(), qsizetype(text.size())));
            });
            break;
        case createdAt: read = readDate(reader, task.createdAt); break;
        case updatedAt: read = readDate(reader, task.updatedAt); break;
        case workspacePath: read = reader.string(task.workspacePath); break;
        case steps: read = readSteps(reader, task.steps); break;
        case resultText: read = reader.string(task.resultText); break;
        case pendingCommand: read = readOptional(reader, task.pendingCommand); break;
        case tokenTotal: {
            // Read into a local first, so tokenTotal is set only once a whole integer was read;
            // null leaves it untouched.
            int64_t number = 0;
            if (reader.null())
                read = true;
            else if ((read = reader.integer(number)))
                task.tokenTotal = number;
            break;
        }
        // Not reached, since next == count has returned above; it completes the switch over the
        // enum.
        case count: break;
        }
        if (!read)
            return false;
        ++next;
    }
    // Every required key was there.
    while (next < count && optionalKey[next])
        ++next;
    // An object ending after resultText has next at 9, and the loop takes it over the two optional
    // keys to 11, which is count. One ending after workspacePath stays at 7, the required steps,
    // and is refused.
    return reader.ok() && next == count;
}

} // namespace vorlex
