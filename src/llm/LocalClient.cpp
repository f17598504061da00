/*
 * Answers a conversation with an on-device model and keeps the chat session so that the next call
 * can continue it. send() waits for its turn, then run() loads the model, fingerprints the system
 * prompt and the messages, and compares that list with the one stored by the last successful call.
 * If the stored list is a true prefix, the kept session is fed only what follows it; otherwise a
 * new session takes the earlier messages as history. The streamed events become a turn, whose own
 * fingerprint completes the list stored for next time.
 */
#include "llm/LocalClient.h"

#include "metrics/Metrics.h"
#include "foundation/AppError.h"
#include "foundation/JSONWriter.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "llm/ContainerStore.h"
#include "llm/LocalModel.h"
#include "runtime/Utf8.h"

#include "foundation/UuidSource.h"

#include <algorithm>
#include <functional>

namespace vorlex {
namespace {

using runtime::ChatMessage;
using runtime::TemplateValue;

// Writes object members ordered by key at every depth, so {"b":1,"a":2} and {"a":2,"b":1} give the
// same text and therefore the same fingerprint. Arrays keep their order, which is part of their
// meaning.
void writeSorted(JSONWriter& writer, const JSONValue& value)
{
    if (const JSONValue::Object* members = value.objectValue()) {
        // Pointers are sorted, so nested values are not copied.
        std::vector<const JSONValue::Object::value_type*> sorted;
        sorted.reserve(members->size());
        for (const auto& member : *members)
            sorted.push_back(&member);
        std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
        writer.beginObject();
        for (const auto* member : sorted) {
            writer.key(member->first);
            writeSorted(writer, member->second);
        }
        writer.endObject();
    } else if (const JSONValue::Array* items = value.arrayValue()) {
        writer.beginArray();
        for (const JSONValue& item : *items)
            writeSorted(writer, item);
        writer.endArray();
    } else {
        writer.value(value);
    }
}

// The settings every new session is made with.
runtime::SessionOptions sessionOptions(std::vector<ChatMessage> history, std::optional<std::vector<TemplateValue>> tools)
{
    runtime::SessionOptions options;
    options.history = std::move(history);
    options.generation = runtime::GenerateParameters{};
    options.media.imageSize = QSize(1024, 1024);
    options.additionalContext = TemplateValue::object({{"enable_thinking", false}, {"tools_in_user_message", false}});
    options.tools = std::move(tools);
    return options;
}

} // namespace

LocalClient::LocalClient() : LocalClient(ContainerStore::shared()) {}

LocalClient::LocalClient(ContainerStore& store) : m_store(store) {}

// Returns a copy made under the lock, so a reader can keep it while a call replaces the cache. The
// copy still shares the session object itself.
std::optional<LocalClient::SessionCache> LocalClient::sessionCache() const
{
    std::lock_guard lock(m_mutex);
    return m_sessionCache;
}

void LocalClient::setSessionCache(std::optional<SessionCache> cache)
{
    std::lock_guard lock(m_mutex);
    m_sessionCache = std::move(cache);
}

int64_t LocalClient::messageFingerprint(const JSONValue& value)
{
    JSONWriter writer;
    writeSorted(writer, value);
    if (!writer.ok())
        return 0;
    const std::string text = writer.take();
    return int64_t(std::hash<std::string_view>{}(text));
}

QCoro::Task<AssistantTurn> LocalClient::send(QString model, QString, QString system, JSONValue::Array messages,
                                             std::vector<ToolDefinition> tools, bool allowTools, TextCallback onText,
                                             CancelToken token)
{
    // One call at a time, so one session is never fed by two calls at once.
    AsyncMutex::Lock turn = co_await m_calls.lock(token);
    // The reply is awaited here, which keeps the lock in this coroutine's frame until run() has
    // ended, by result or by exception.
    AssistantTurn reply = co_await run(std::move(model), std::move(system), std::move(messages), std::move(tools),
                                       allowTools, std::move(onText), token);
    co_return reply;
}

QCoro::Task<AssistantTurn> LocalClient::run(QString modelID, QString system, JSONValue::Array messages,
                                            std::vector<ToolDefinition> tools, bool allowTools, TextCallback onText,
                                            CancelToken token)
{
    LocalModel model = LocalModel::find(modelID).value_or(LocalModel{modelID, modelID, {}, {}, false});
    auto loading = m_store.load(model, token);
    std::shared_ptr<runtime::ModelContainer> container = co_await std::move(loading);

    // The system prompt takes slot 0 and message i takes slot i + 1. A changed prompt therefore
    // breaks the match at once and leads to a new session.
    std::vector<int64_t> fingerprints;
    fingerprints.reserve(messages.size() + 1);
    fingerprints.push_back(messageFingerprint(JSONValue(system)));
    for (const JSONValue& message : messages)
        fingerprints.push_back(messageFingerprint(message));

    std::vector<TemplateValue> toolSpecs;
    if (allowTools) {
        for (const ToolDefinition& tool : tools)
            if (auto description = toolSpec(tool))
                toolSpecs.push_back(std::move(*description));
    }
    auto offered = [&]() -> std::optional<std::vector<TemplateValue>> {
        if (toolSpecs.empty())
            return std::nullopt;
        return toolSpecs;
    };

    const std::optional<SessionCache> cached = sessionCache();
    std::shared_ptr<runtime::ChatSession> session;
    std::vector<ChatMessage> fed;
    // The stored list must be strictly shorter, so that something new is left to feed; this also
    // keeps std::equal within fingerprints. Stored [system, user, assistant] against [system,
    // user, assistant, tool results] is reused; the same request sent again, or an edited earlier
    // message, is not.
    const bool reuse = cached && cached->modelID == model.id && cached->fingerprints.size() < fingerprints.size()
                       && std::equal(cached->fingerprints.begin(), cached->fingerprints.end(), fingerprints.begin());
    if (reuse) {
        session = cached->session;
        // Tools are not part of the fingerprints, so a kept session may still hold those of an
        // earlier call and is given the current ones.
        session->setTools(offered());
        // The stored list also counts the system prompt: with 3 entries, messages 0 and 1 are
        // already held and feeding starts at index 2. It holds at least the prompt and a reply, so
        // the subtraction cannot wrap.
        for (size_t i = cached->fingerprints.size() - 1; i < messages.size(); ++i)
            for (ChatMessage& m : chatMessages(messages[i], model.vision))
                fed.push_back(std::move(m));
        logInfo(QStringLiteral("Yerel oturum sürdürülüyor: %1 yeni mesaj").arg(fed.size()));
    } else {
        std::vector<ChatMessage> history;
        history.push_back(ChatMessage{ChatMessage::Role::System, system.toStdString(), {}, {}, {}});
        // All but the last message become history; the last one is fed as the new input. Writing i
        // + 1 avoids the wrap that size() - 1 would give for an empty list.
        for (size_t i = 0; i + 1 < messages.size(); ++i)
            for (ChatMessage& m : chatMessages(messages[i], model.vision))
                history.push_back(std::move(m));
        if (!messages.empty())
            fed = chatMessages(messages.back(), model.vision);
        // Counted before history is moved away, for the log line below.
        const size_t historyCount = history.size();
        session = container->makeSession(sessionOptions(std::move(history), offered()));
        logInfo(QStringLiteral("Yerel oturum yeni kuruldu: %1 geçmiş + %2 yeni mesaj").arg(historyCount).arg(fed.size()));
    }
    // Happens without messages, or when the new ones convert to nothing, such as an empty text.
    // Nothing has been streamed yet, so the stored list still describes the kept session.
    if (fed.empty())
        throw AppError(Localization::shared().string(QStringLiteral("error.local.noMessage")));

    QString raw;
    std::vector<runtime::ToolCall> calls;
    int64_t promptTokens = 0;
    int64_t generatedTokens = 0;
    AsyncChannel<runtime::GenerationEvent> events = session->streamReply(std::move(fed), token);
    try {
        for (;;) {
            auto next = events.next(token);
            std::optional<runtime::GenerationEvent> event = co_await std::move(next);
            // Checked after the wait as well, so a stream that ends because of a cancel is not
            // taken for a complete reply.
            token.throwIfCancelled();
            if (!event)
                break;
            if (auto* chunk = std::get_if<runtime::TextChunk>(&*event)) {
                // Cleaning works on the whole raw text each time, because a marker may be split
                // between two chunks.
                raw += runtime::utf8::toQString(chunk->text);
                if (onText)
                    onText(cleanOutput(raw));
            } else if (auto* info = std::get_if<runtime::CompletionInfo>(&*event)) {
                promptTokens = info->promptTokens;
                generatedTokens = info->generatedTokens;
                Metrics::shared().recordDuration(QStringLiteral("local_tps"),
                                                 info->generatedTokens / info->generationSeconds, {5, 15, 30});
            } else {
                // The one alternative left; std::get would throw if another kind of event reached
                // this branch.
                runtime::ToolCall call = std::get<runtime::ToolCall>(std::move(*event));
                // The id goes into the turn's tool_use block, and a later tool_result names its
                // call by it, so a call without one is given one here.
                if (!call.id)
                    call.id = "local_" + UuidSource::text(UuidSource::next()).left(8).toStdString();
                calls.push_back(std::move(call));
            }
        }
    } catch (...) {
        // The session has already been given the new messages and perhaps produced part of a
        // reply, so the stored list no longer describes it. Dropping it makes the next call start
        // afresh.
        setSessionCache(std::nullopt);
        throw;
    }

    AssistantTurn reply = assembleTurn(raw, calls, promptTokens, generatedTokens);
    // Fingerprinted in the form in which the caller is to send the reply back, role and
    // rawContent. If it comes back changed, the next comparison fails and a new session is built.
    fingerprints.push_back(messageFingerprint(
        JSONValue::object({{"role", JSONValue("assistant")}, {"content", JSONValue(reply.rawContent)}})));
    setSessionCache(SessionCache{model.id, std::move(session), std::move(fingerprints)});
    co_return reply;
}

} // namespace vorlex
