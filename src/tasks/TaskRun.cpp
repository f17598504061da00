/*
 * Carries one background task from its stored entry to a final status. runTask gathers what the
 * run needs in a Run, and runTurns then alternates model requests with tool calls, each adding to
 * the message list that the next request sends whole. A run ends in finishDone when there is an
 * answer, or by an exception that endRun turns into a cancelled or failed status. Both write to
 * the task store by id, since the entry may be gone by then. The center can be destroyed while a
 * coroutine waits, so its members are touched after a wait only once the QPointer has been
 * checked.
 */
#include "tasks/TaskCenter.h"

#include "agent/AgentTools.h"
#include "foundation/AppError.h"
#include "foundation/AppSettings.h"
#include "foundation/Clock.h"
#include "foundation/Executor.h"
#include "foundation/Graphemes.h"
#include "foundation/Localization.h"
#include "foundation/LocalizedDate.h"
#include "foundation/Log.h"
#include "foundation/SettingsStore.h"
#include "llm/URLError.h"
#include "metrics/Metrics.h"
#include "recall/memory/MemoryCenter.h"
#include "tasks/TaskPrompt.h"
#include "tasks/TaskToolDefinitions.h"
#include "tasks/TaskToolExecutor.h"

namespace vorlex {

namespace {

// Added beside the tool results from the third identical turn on; kLoopStopText takes its place at
// the fifth.
const char* const kRepeatWarningText =
    "You have now made the exact same tool call(s) with the same arguments several times in a row and the result is "
    "not changing. Do not repeat them again: either change your approach (a different tool, different arguments, a "
    "different target) or stop and summarise where things stand.";
const char* const kLoopStopText =
    "The operation was stopped because the same tool call kept repeating without progress; you cannot call tools in "
    "this turn. Looking at the tool results above, tell the user in one or two sentences where the task actually "
    "stands and what still needs to be done.";
const char* const kStepLimitText =
    "The task hit the step limit; you cannot call tools in this turn. Looking at the tool results above, summarise "
    "where the task actually stands: what was completed, what is left over, and what was left in the working folder.";

// Both lengths count user-perceived characters. An output of 1500 stays whole, while one of 1501
// is cut to its first 600 plus the marker line. That result is far below 1500, so later passes
// leave it alone.
constexpr qsizetype kKeptToolOutput = 1500;
constexpr qsizetype kShortenedToolOutput = 600;
constexpr int kFullToolResultMessages = 3;


JSONValue notice(const char* text)
{
    return JSONValue::object({{"type", JSONValue("text")}, {"text", JSONValue(text)}});
}

JSONValue message(const char* role, JSONValue::Array content)
{
    return JSONValue::object({{"role", JSONValue(role)}, {"content", JSONValue(std::move(content))}});
}

bool hasType(const JSONValue& block, const char* type)
{
    const JSONValue* value = block.member("type");
    return value && value->isString() && *value->stringValue() == type;
}

// True for a user message with at least one tool_result block. The task's first message has the
// user role too but holds only text, so it is never counted or shortened.
bool isToolResultMessage(const JSONValue& message)
{
    const JSONValue* role = message.member("role");
    const JSONValue* content = message.member("content");
    if (!role || !role->isString() || *role->stringValue() != "user" || !content || !content->isArray())
        return false;
    const JSONValue::Array& blocks = *content->arrayValue();
    return std::any_of(blocks.begin(), blocks.end(), [](const JSONValue& block) { return hasType(block, "tool_result"); });
}

// The text block, shortened when its text is longer than the kept length; none when it stays.
std::optional<JSONValue> shortenedOutput(const JSONValue& element)
{
    if (!element.isObject() || !hasType(element, "text"))
        return std::nullopt;
    const JSONValue* value = element.member("text");
    if (!value || !value->isString())
        return std::nullopt;
    // Never more user-perceived characters than UTF-16 units: most texts need no count.
    const QString text = value->toQString();
    if (text.size() <= kKeptToolOutput || Graphemes::count(text) <= kKeptToolOutput)
        return std::nullopt;
    // Copying the whole object keeps the block's other members; only the text is replaced.
    JSONValue::Object object = *element.objectValue();
    object.insert_or_assign("text", JSONValue(Graphemes::prefix(text, kShortenedToolOutput) +
                                              QStringLiteral("\n\u2026[output of an earlier step was shortened]")));
    return JSONValue(std::move(object));
}

// Gives a new block only when at least one of its texts was shortened. Content that is not an
// array is left as it is. The other members are copied, so the result still names the tool call it
// answers.
std::optional<JSONValue> compactedResult(const JSONValue& block)
{
    if (!block.isObject() || !hasType(block, "tool_result"))
        return std::nullopt;
    const JSONValue* content = block.member("content");
    if (!content || !content->isArray())
        return std::nullopt;
    JSONValue::Array elements = *content->arrayValue();
    bool changed = false;
    for (JSONValue& element : elements)
        if (std::optional<JSONValue> shortened = shortenedOutput(element)) {
            element = std::move(*shortened);
            changed = true;
        }
    if (!changed)
        return std::nullopt;
    JSONValue::Object object = *block.objectValue();
    object.insert_or_assign("content", JSONValue(std::move(elements)));
    return JSONValue(std::move(object));
}

} // namespace

// What one run holds; never stored.
struct TaskCenter::Run {
    QUuid id;
    // A copy from the start of the run. Later writes look the task up again by id, because the
    // store's list can change during a wait.
    AgentTask snapshot;
    QString title;
    AIProvider provider = AIProvider::claude;
    QString model;
    QString system;
    std::vector<ToolDefinition> tools;
    std::shared_ptr<LLMClient> client;
    std::unique_ptr<TaskToolExecutor> executor;
    CancelToken token;
    // The whole conversation so far, oldest first; never empty once runTask has added the first
    // message.
    JSONValue::Array messages;
    int64_t usedTokens = 0;

    // A run that used no tokens reports no total rather than zero.
    std::optional<int64_t> tokenTotal() const { return usedTokens >= 1 ? std::optional(usedTokens) : std::nullopt; }
};

// Delivers the workspace path that the system prompt says is given in the first message, together
// with the date, whose names follow the interface language.
JSONValue TaskCenter::firstMessage(const AgentTask& task, const QDateTime& now)
{
    const QString date = LocalizedDate::formatPattern(now, QStringLiteral("d MMMM yyyy EEEE"),
                                                      Localization::shared().languageCode());
    const QString body = QStringLiteral("# TASK\n") + task.prompt + QStringLiteral("\n\n# WORKSPACE\n") +
                         task.workspacePath + QStringLiteral("\n\nToday's date: ") + date;
    return message("user", {JSONValue::object({{"type", JSONValue("text")}, {"text", JSONValue(body)}})});
}

// The id and the token are taken by value, so the coroutine's frame owns them across its waits.
// Provider, model, tools and system prompt are fixed here for the whole run; an unknown id ends it
// with nothing written.
QCoro::Task<void> TaskCenter::runTask(QUuid id, CancelToken token)
{
    const std::optional<AgentTask> snapshot = m_store.task(id);
    if (!snapshot)
        co_return;
    Run run;
    run.id = id;
    run.snapshot = *snapshot;
    run.title = snapshot->displayTitle();
    run.token = token;
    run.executor = std::make_unique<TaskToolExecutor>(snapshot->workspacePath);
    AppSettings& settings = AppSettings::shared();
    run.provider = settings.provider();
    run.model = settings.textModel();
    run.client = m_clientOverride ? m_clientOverride : m_clients.client(run.provider);
    run.tools = taskToolDefinitions();
    for (ToolDefinition& tool : AgentTools::serverTools(run.provider, run.model))
        run.tools.push_back(std::move(tool));
    run.system = taskSystemPrompt(m_skills, MemoryCenter::shared().promptSection(false));
    run.messages.push_back(firstMessage(*snapshot, Clock::sharedNow()));

    // Made before the first wait, while the center surely exists; it turns null when the center is
    // destroyed.
    const QPointer<TaskCenter> self(this);
    std::exception_ptr error;
    try {
        co_await runTurns(run, self);
    } catch (...) {
        // Only stored here, so that the check of self below comes before endRun touches any
        // member.
        error = std::current_exception();
    }
    // A center that went away wrote nothing more; its store went with it.
    if (!self)
        co_return;
    if (error)
        endRun(run, error);
}

// Returns normally only after finishDone; every other end is an exception for runTask to catch.
// The Run lives in runTask's frame, which waits for this coroutine, so the reference holds
// throughout.
QCoro::Task<void> TaskCenter::runTurns(Run& run, QPointer<TaskCenter> self)
{
    // Read again for each request, so a changed effort applies from the next request on, unlike
    // the provider and the model.
    const auto effort = [] {
        return AppSettings::shared().defaults().string(QStringLiteral("effort")).value_or(QStringLiteral("medium"));
    };
    // A center gone while the run waited leaves it nothing to write to: the run only ends.
    const auto stillThere = [&] {
        if (!self)
            throw CancelledError();
    };
    // Called before each request and each tool call, so a cancelled run starts no further work.
    const auto checkpoint = [&] {
        stillThere();
        run.token.throwIfCancelled();
    };
    JSONValue::Array lastSignature;
    int repeatCount = 0;
    int pauseCount = 0;
    bool limitReached = false;
    bool loopStopped = false;
    const QString shortTitle = Graphemes::prefix(run.title, 24);

    for (int turn = 0; turn < maxTurns && !limitReached && !loopStopped; ++turn) {
        checkpoint();
        logInfo(QStringLiteral("Görev %1… adım %2/%3").arg(shortTitle).arg(turn + 1).arg(maxTurns));
        const AssistantTurn reply =
            co_await run.client->send(run.model, effort(), run.system, run.messages, run.tools, true, {}, run.token);
        stillThere();
        // The raw content goes in unchanged and before the tool results, which refer by id to the
        // calls it contains.
        run.messages.push_back(message("assistant", reply.rawContent));
        run.usedTokens += reply.totalTokens;
        logServerToolSteps(reply.rawContent, run.id);

        if (reply.toolUses.empty()) {
            // A paused reply is continued by sending the conversation again with that reply at its
            // end. Claude may pause repeatedly, up to the turn limit. For another provider only
            // the first pause in a row is continued; a second one falls through and its text
            // becomes the answer.
            if (reply.stopReason == QStringLiteral("pause_turn") && (pauseCount == 0 || run.provider == AIProvider::claude)) {
                ++pauseCount;
                // A pause on the last turn has no tool results to carry the limit notice, so the
                // flag is set here and the notice is added after the loop.
                if (turn == maxTurns - 1)
                    limitReached = true;
                continue;
            }
            finishDone(run, reply.text);
            co_return;
        }

        // Names and inputs in call order. The call ids are left out, since a repeated call would
        // otherwise look new.
        JSONValue::Array signature;
        for (const ToolUse& use : reply.toolUses)
            signature.push_back(JSONValue::object({{"n", JSONValue(use.name)}, {"i", use.input}}));
        // Counts repeats after the first occurrence: five identical turns give 0, 1, 2, 3, 4, so
        // the warning comes on the third and fourth and the stop on the fifth. A different set of
        // calls starts again at 0.
        repeatCount = JSONValue(signature) == JSONValue(lastSignature) ? repeatCount + 1 : 0;
        lastSignature = std::move(signature);

        JSONValue::Array results;
        // Calls run one after another in the order of the reply, and each adds the result block
        // for its own id.
        for (const ToolUse& use : reply.toolUses) {
            checkpoint();
            const ToolOutcome outcome = co_await executeTool(use.name, use.input, run.id, *run.executor, run.token);
            stillThere();
            results.push_back(outcome.toolResultBlock(use.id));
        }
        // The calls of this turn have already run and their results are kept; the notice only
        // joins them in the same user message.
        if (repeatCount >= 4) {
            logError(QStringLiteral("Görevde döngü freni: aynı araç çağrıları 5 kez tekrarlandı, tur kapatılıyor."));
            postTo(mainThreadContext(), [] {
                Metrics::shared().increment(Metrics::Counter::runs, QStringLiteral("task_loop_brake"));
            });
            m_store.appendStep(run.id, text("tasks.step.loopStop"));
            results.push_back(notice(kLoopStopText));
            loopStopped = true;
        } else if (repeatCount >= 2) {
            logInfo(QStringLiteral("Görevde döngü freni: aynı araç çağrıları %1. kez — modele uyarı düşüldü.")
                        .arg(repeatCount + 1));
            results.push_back(notice(kRepeatWarningText));
        }
        // With this notice in the last user message, the closing request needs no further message.
        if (turn == maxTurns - 1) {
            results.push_back(notice(kStepLimitText));
            limitReached = true;
        }
        run.messages.push_back(message("user", std::move(results)));
        // After a loop stop the closing request gets the list as it stands, without another round
        // of shortening.
        if (!loopStopped)
            compactToolResults(run.messages);
        // A turn with tool calls ends a row of pauses, so another provider may pause once more.
        pauseCount = 0;
    }

    // The closing request: the model sums up without tools.
    checkpoint();
    if (limitReached)
        m_store.appendStep(run.id, text("tasks.step.stepLimit"));
    // Only a pause on the last turn leaves an assistant message at the end. A user message must
    // then carry the notice that otherwise travels with the tool results.
    if (const JSONValue* role = run.messages.back().member("role"); role && *role == JSONValue("assistant"))
        run.messages.push_back(message("user", {notice(loopStopped ? kLoopStopText : kStepLimitText)}));
    QString answer;
    std::exception_ptr failure;
    try {
        const AssistantTurn closing =
            co_await run.client->send(run.model, effort(), run.system, run.messages, run.tools, false, {}, run.token);
        run.usedTokens += closing.totalTokens;
        answer = closing.text;
    } catch (...) {
        failure = std::current_exception();
    }
    stillThere();
    if (failure) {
        // A closing request cut short by the transport ends as one stopped by the user.
        if (requestEnd(failure) != RequestEnd::failed)
            throw CancelledError();
        // Any other failure here is only logged: the work itself is over, so the task still ends
        // as done, with the fallback text below as its result.
        logError(QStringLiteral("Görev kapanış özeti alınamadı: ") + errorDescription(failure));
    }
    if (answer.isEmpty())
        answer = text("tasks.result.stepLimit");
    // A stop requested while the closing request ran still wins over its answer.
    checkpoint();
    finishDone(run, answer);
}

// Fills in the entry and saves it before the final step is logged. An empty answer is replaced by
// a general text, so a finished task always has a result to show.
void TaskCenter::finishDone(const Run& run, const QString& answer)
{
    if (AgentTask* task = m_store.find(run.id)) {
        task->status = TaskStatus::done;
        task->resultText = answer.isEmpty() ? text("tasks.result.completed") : answer;
        task->tokenTotal = run.tokenTotal();
        task->updatedAt = Clock::sharedNow();
        m_store.save();
    }
    m_store.appendStep(run.id, text("tasks.step.completed"));
    logInfo(QStringLiteral("Görev tamamlandı: ") + run.title);
    notify(text("tasks.notify.done"), run.title, run.id);
}

// Sorts the error into three ends. A cancelled one gets a result text, unless there is one
// already, and a step. One cut short, or any other error after the token was cancelled, becomes
// cancelled without text or step. The rest are failures, with the error as result, a step and a
// notification.
void TaskCenter::endRun(const Run& run, const std::exception_ptr& error)
{
    const RequestEnd end = requestEnd(error);
    AgentTask* task = m_store.find(run.id);
    // Does not save: each branch first sets its result text, if any, and then saves once. Dropping
    // the pending command leaves no approval open on an ended task.
    const auto record = [&](TaskStatus status) {
        if (!task)
            return;
        task->status = status;
        task->pendingCommand.reset();
        task->tokenTotal = run.tokenTotal();
        task->updatedAt = Clock::sharedNow();
    };
    if (end == RequestEnd::cancelled) {
        record(TaskStatus::cancelled);
        if (task) {
            if (task->resultText.isEmpty())
                task->resultText = text("tasks.result.stoppedByUser");
            m_store.save();
        }
        m_store.appendStep(run.id, text("tasks.step.stopped"));
        logInfo(QStringLiteral("Görev iptal edildi: ") + run.title);
        return;
    }
    if (run.token.isCancelled() || end == RequestEnd::cutShort) {
        record(TaskStatus::cancelled);
        if (task)
            m_store.save();
        return;
    }
    const QString message = errorDescription(error);
    logError(QStringLiteral("Görev hatası (%1): %2").arg(run.title, message));
    record(TaskStatus::failed);
    if (task) {
        task->resultText = message;
        m_store.save();
    }
    m_store.appendStep(run.id, format("tasks.step.error", {message}));
    notify(text("tasks.notify.failed"), run.title, run.id);
}

// These tools were run on the provider's side, so nothing is executed here; the calls are only
// noted in the task's log. A search without a readable query is shown as an ellipsis, a page
// without an address is passed over, and other tools leave no step.
void TaskCenter::logServerToolSteps(const JSONValue::Array& rawContent, const QUuid& id)
{
    for (const JSONValue& block : rawContent) {
        if (!block.isObject() || !hasType(block, "server_tool_use"))
            continue;
        const JSONValue* name = block.member("name");
        const JSONValue* input = block.member("input");
        const std::string tool = name && name->isString() ? *name->stringValue() : std::string();
        if (tool == "web_search") {
            const JSONValue* query = input ? input->member("query") : nullptr;
            m_store.appendStep(id, format("tasks.step.webSearch",
                                          {query && query->isString() ? query->toQString() : QStringLiteral("\u2026")}));
        } else if (tool == "web_fetch") {
            const JSONValue* url = input ? input->member("url") : nullptr;
            if (url && url->isString())
                m_store.appendStep(id, format("tasks.step.pageRead", {shortenedForStep(url->toQString(), 80)}));
        }
    }
}

// Keeps the newest three tool result messages whole and shortens long outputs in the older ones,
// which limits how much each request resends. No message or block is removed, so calls and results
// still pair up.
void TaskCenter::compactToolResults(JSONValue::Array& messages)
{
    std::vector<size_t> toolResults;
    for (size_t i = 0; i < messages.size(); ++i)
        if (isToolResultMessage(messages[i]))
            toolResults.push_back(i);
    if (toolResults.size() <= size_t(kFullToolResultMessages))
        return;
    // With five such messages n takes 0 and 1, leaving the last three. Adding on the left keeps
    // the unsigned arithmetic from going below zero.
    for (size_t n = 0; n + kFullToolResultMessages < toolResults.size(); ++n) {
        JSONValue& message = messages[toolResults[n]];
        JSONValue::Array content = *message.member("content")->arrayValue();
        bool changed = false;
        for (JSONValue& block : content)
            if (std::optional<JSONValue> compacted = compactedResult(block)) {
                block = std::move(*compacted);
                changed = true;
            }
        if (!changed)
            continue;
        JSONValue::Object object = *message.objectValue();
        object.insert_or_assign("content", JSONValue(std::move(content)));
        message = JSONValue(std::move(object));
    }
}

// Line breaks become blanks so that a step stays on one line. With a limit of 80, a text of 81
// characters becomes its first 80 and an ellipsis.
QString TaskCenter::shortenedForStep(const QString& text, int limit)
{
    QString shown = text;
    shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (Graphemes::count(shown) > limit)
        return Graphemes::prefix(shown, limit) + QStringLiteral("\u2026");
    return shown;
}

} // namespace vorlex
