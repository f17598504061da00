/*
 * Sends one chat turn to the Messages API and turns the reply into an AssistantTurn. send builds
 * the JSON body once, then either streams it line by line through ClaudeStreamState or reads the
 * whole reply in one piece; both paths share the request builder and the HTTP error texts. The one
 * thing carried from turn to turn is the last container id, kept under a mutex and sent again when
 * the history holds server tool use.
 */
#include "llm/ClaudeClient.h"

#include "foundation/AIProvider.h"
#include "foundation/AppError.h"
#include "foundation/AppSettings.h"
#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "llm/ClaudeStreamState.h"
#include "llm/ErrorMetric.h"
#include "llm/JSONRead.h"
#include "llm/ProviderEndpoint.h"
#include "llm/RequestBody.h"
#include "llm/RetryingTransport.h"
#include "llm/URLError.h"

namespace vorlex {
namespace {

using namespace jsonread;

const QString kProvider = QStringLiteral("Claude");
constexpr qsizetype kErrorBodyLimit = 65536;

// Without a ttl the mark has the API's default lifetime of five minutes; the long form is used for
// the system prompt, the short one for the growing conversation.
JSONValue cacheMark(bool oneHour)
{
    JSONValue::Object mark;
    mark.insert_or_assign("type", JSONValue("ephemeral"));
    if (oneHour)
        mark.insert_or_assign("ttl", JSONValue("1h"));
    return JSONValue(std::move(mark));
}

} // namespace

ClaudeClient::ClaudeClient(HTTPSession session, KeySource apiKey) : m_session(session), m_apiKey(std::move(apiKey))
{
    // Defaults are registered once per process, however many clients are built.
    static std::once_flag registered;
    std::call_once(registered, [] {
        SettingsStore::shared().registerDefaults({{kEndpointSetting, JSONValue("https://api.anthropic.com")}});
    });
    if (!m_apiKey)
        m_apiKey = [] { return AppSettings::shared().apiKey(AIProvider::claude); };
}

std::optional<QString> ClaudeClient::lastContainerID() const
{
    std::lock_guard lock(m_mutex);
    return m_lastContainerID;
}

void ClaudeClient::keepContainerID(const std::optional<QString>& id)
{
    // A reply that names no container leaves the earlier id in place, so a plain text turn in
    // between does not lose it.
    if (!id)
        return;
    std::lock_guard lock(m_mutex);
    m_lastContainerID = id;
}

QCoro::Task<AssistantTurn> ClaudeClient::send(QString model, QString effort, QString system, JSONValue::Array messages,
                                              std::vector<ToolDefinition> tools, bool allowTools, TextCallback onText,
                                              CancelToken token)
{
    // The key is fetched on every send, so a changed key applies from the next turn. A missing or
    // empty one throws before anything goes over the network.
    const std::optional<QString> key = m_apiKey();
    if (!key || key->isEmpty())
        throw AppError(Localization::shared().format(QStringLiteral("error.api.missingKey"), {kProvider}));
    JSONValue::Object body = makeBody(model, effort, system, messages, tools, allowTools);
    // The presence of a callback alone decides between streaming and a single reply.
    if (onText) {
        body.insert_or_assign("stream", JSONValue(true));
        co_return co_await stream(std::move(body), *key, std::move(onText), token);
    }
    DataResponse reply = co_await dataWithRetry(makeRequest(body, *key), m_session, token);
    co_return oneShotTurn(reply.response.status, reply.body);
}

JSONValue::Object ClaudeClient::makeBody(const QString& model, const QString& effort, const QString& system,
                                         const JSONValue::Array& messages, const std::vector<ToolDefinition>& tools,
                                         bool allowTools) const
{
    JSONValue::Object body;
    body.insert_or_assign("model", JSONValue(model));
    body.insert_or_assign("max_tokens", JSONValue(16000));
    JSONValue::Object systemBlock;
    systemBlock.insert_or_assign("type", JSONValue("text"));
    systemBlock.insert_or_assign("text", JSONValue(system));
    systemBlock.insert_or_assign("cache_control", cacheMark(true));
    body.insert_or_assign("system", JSONValue::array({JSONValue(std::move(systemBlock))}));
    body.insert_or_assign("messages", JSONValue(markCacheBreakpoint(messages)));
    // Models with this prefix get no output_config, so the effort argument has no effect for them.
    if (!model.startsWith(QLatin1String("claude-haiku-4")))
        body.insert_or_assign("output_config", JSONValue::object({{"effort", JSONValue(effort)}}));
    // The tools stay in the request even when they may not be used, and tool_choice forbids the
    // calls instead. Tool definitions come first in the prefix the API caches, so dropping them
    // would also lose the cached system prompt and messages.
    if (!tools.empty()) {
        JSONValue::Array payloads;
        for (const ToolDefinition& tool : tools)
            payloads.push_back(JSONValue(tool.payload));
        body.insert_or_assign("tools", JSONValue(std::move(payloads)));
        if (!allowTools)
            body.insert_or_assign("tool_choice", JSONValue::object({{"type", JSONValue("none")}}));
    }
    // Both conditions must hold: a kept id alone is not sent with a conversation that never ran a
    // server tool.
    if (auto container = lastContainerID(); container && hasServerToolUse(messages))
        body.insert_or_assign("container", JSONValue(*container));
    return body;
}

HTTPRequest ClaudeClient::makeRequest(const JSONValue::Object& body, const QString& key) const
{
    HTTPRequest request;
    request.url = endpointURL(providerEndpoint(kEndpointSetting, kProvider), QStringLiteral("/v1/messages"));
    request.setHeader("content-type", "application/json");
    request.setHeader("x-api-key", key.toUtf8());
    request.setHeader("anthropic-version", "2023-06-01");
    request.body = encodeRequestBody(body);
    return request;
}

QCoro::Task<AssistantTurn> ClaudeClient::stream(JSONValue::Object body, QString key, TextCallback onText,
                                                CancelToken token)
{
    StreamedResponse reply = co_await streamWithRetry(makeRequest(body, key), m_session, token);
    if (reply.response.status != 200) {
        // An error body is read only up to the limit, since it serves just to find a message for
        // the user.
        const QByteArray errorBody = co_await collectBytes(*reply.body, kErrorBodyLimit, token);
        throw AppError(httpErrorMessage(reply.response.status, errorBody));
    }
    ClaudeStreamState state;
    for (;;) {
        // Lines that have already arrived are read in place; only a wait for more copies one.
        std::optional<QByteArray> awaited;
        // The view points into the stream's own buffer and lasts only until the stream is next
        // used, so the line must be applied before the loop reads again. awaited is declared
        // outside the if below because line may point into it instead.
        std::optional<QByteArrayView> line = reply.body->bufferedLineView();
        if (!line) {
            awaited = co_await reply.body->readLine(token);
            if (!awaited)
                break;
            line = *awaited;
        }
        // Buffered lines are handled without any wait that would notice a cancel, so the token is
        // checked for each line.
        token.throwIfCancelled();
        if (state.applyLine(*line))
            onText(state.streamedText());
    }
    // Kept before the check for a cut-off stream, so the next request can name the container even
    // when this turn fails.
    keepContainerID(state.containerID());
    // A stream that stops early counts as a lost connection, not as a short answer.
    // streamWithRetry has already returned by now, so it does not repeat the request for this
    // error.
    if (state.wasCutShort())
        throw URLError(URLError::Code::networkConnectionLost, QStringLiteral("the stream ended before message_stop"));
    co_return state.finish();
}

AssistantTurn ClaudeClient::oneShotTurn(int status, const QByteArray& body)
{
    if (status != 200)
        throw AppError(httpErrorMessage(status, body));
    const JSONValue reply = JSONValue::parse(body);
    const JSONValue* content = reply.member("content");
    const JSONValue* stopReason = reply.member("stop_reason");
    // id, model and a content array are required. stop_reason may be missing or null, but a value
    // of another type makes the whole reply invalid.
    if (!string(reply.member("id")) || !string(reply.member("model")) || !content || !content->isArray()
        || (stopReason && !stopReason->isNull() && !stopReason->isString()))
        throw AppError(Localization::shared().format(QStringLiteral("error.api.badReply"), {kProvider}));

    // Comes before the refusal check, which throws, so a refused turn still updates the container.
    keepContainerID(qstring(at(&reply, {"container", "id"})));
    const Localization& texts = Localization::shared();
    if (qstring(stopReason) == QStringLiteral("refusal"))
        throw AppError(texts.format(
            QStringLiteral("error.api.refused"),
            {kProvider, qstring(at(&reply, {"stop_details", "category"}))
                            .value_or(texts.string(QStringLiteral("error.api.unspecified")))}));

    AssistantTurn turn;
    // Every block is kept as received, including types the loop below passes over; the loop only
    // picks out text and tool calls.
    turn.rawContent = *content->arrayValue();
    for (const JSONValue& block : turn.rawContent) {
        if (hasType(block, "text")) {
            if (auto text = qstring(block.member("text"))) {
                // The break goes between text blocks only: "A" and "B" become "A\nB", and a single
                // block gains nothing.
                if (!turn.text.isEmpty())
                    turn.text += QLatin1Char('\n');
                turn.text += *text;
            }
        } else if (hasType(block, "tool_use")) {
            if (auto toolUse = ToolUse::fromContentBlock(block))
                turn.toolUses.push_back(std::move(*toolUse));
        }
    }
    const JSONValue* usage = reply.member("usage");
    turn.inputTokens = integer(at(usage, {"input_tokens"})).value_or(0);
    turn.outputTokens = integer(at(usage, {"output_tokens"})).value_or(0);
    turn.cacheWriteTokens = integer(at(usage, {"cache_creation_input_tokens"})).value_or(0);
    turn.cacheReadTokens = integer(at(usage, {"cache_read_input_tokens"})).value_or(0);
    logCacheCreation(usage);
    turn.text = turn.text.trimmed();
    turn.stopReason = qstring(stopReason).value_or(QStringLiteral("end_turn"));
    // The four counts are added as separate amounts: 10 input, 20 output, 100 written to the cache
    // and 1000 read from it make 1130.
    turn.totalTokens = turn.inputTokens + turn.outputTokens + turn.cacheWriteTokens + turn.cacheReadTokens;
    return turn;
}

// Marks the last block of the last message, so the conversation up to there can be cached. It
// works on its own copy, so the caller's history never gathers marks from earlier turns. Content
// that is a plain string, empty or does not end in an object goes back unmarked.
JSONValue::Array ClaudeClient::markCacheBreakpoint(JSONValue::Array messages)
{
    if (messages.empty())
        return messages;
    const JSONValue& last = messages.back();
    const JSONValue* content = last.member("content");
    if (!content || !content->arrayValue() || content->arrayValue()->empty()
        || !content->arrayValue()->back().isObject())
        return messages;
    JSONValue::Array blocks = *content->arrayValue();
    JSONValue::Object block = *blocks.back().objectValue();
    block.insert_or_assign("cache_control", cacheMark(false));
    blocks.back() = JSONValue(std::move(block));
    JSONValue::Object message = *last.objectValue();
    message.insert_or_assign("content", JSONValue(std::move(blocks)));
    // Must come last: last and content point into the message replaced here.
    messages.back() = JSONValue(std::move(message));
    return messages;
}

// Looks only at assistant messages with array content, and stops at the first match.
bool ClaudeClient::hasServerToolUse(const JSONValue::Array& messages)
{
    for (const JSONValue& message : messages) {
        const std::string* role = string(message.member("role"));
        const JSONValue* content = message.member("content");
        if (!role || *role != "assistant" || !content || !content->arrayValue())
            continue;
        for (const JSONValue& block : *content->arrayValue())
            if (hasType(block, "server_tool_use"))
                return true;
    }
    return false;
}

QString ClaudeClient::httpErrorMessage(int status, const QByteArray& body)
{
    // Counts the failure as well as wording it, for example "provider_429", so call this once per
    // failed reply.
    countErrorMetric(QStringLiteral("provider_%1").arg(status));
    const JSONValue decoded = JSONValue::parse(body);
    const std::optional<QString> message = qstring(at(&decoded, {"error", "message"}));
    const Localization& texts = Localization::shared();
    switch (status) {
    case 400:
        return texts.format(QStringLiteral("error.api.badRequest"),
                            {message.value_or(texts.string(QStringLiteral("error.api.invalidRequest")))});
    case 401: return texts.string(QStringLiteral("error.api.invalidKey"));
    case 403: return texts.string(QStringLiteral("error.api.noModelAccess"));
    case 404: return texts.string(QStringLiteral("error.api.modelNotFound"));
    case 429: return texts.string(QStringLiteral("error.api.rateLimit"));
    default: break;
    }
    // Any 5xx gets the same text, and the provider's own message is not shown. Other unlisted
    // statuses show the number with that message, or a general text when the body has none.
    if (status >= 500 && status <= 599)
        return texts.format(QStringLiteral("error.api.serverIssue"), {kProvider});
    return texts.format(QStringLiteral("error.api.generic"),
                        {status, message.value_or(texts.string(QStringLiteral("error.unknown")))});
}

} // namespace vorlex
