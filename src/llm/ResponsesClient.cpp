/*
 * Carries out one model turn over the "/v1/responses" interface, translating block-structured
 * history into input items and the reply back into an AssistantTurn. send gets the key, builds a
 * body and hands it to perform, which reads either one JSON reply or, when there is a text
 * callback, an event stream; parseOutput then interprets the final response object. Output
 * containing tool calls is kept unchanged in m_rawTurns, under m_mutex, so that later requests can
 * replay it with its reasoning items. If the service rejects those, perform returns no value and
 * send tries once more without them.
 */
#include "llm/ResponsesClient.h"

#include "foundation/AppError.h"
#include "foundation/AppSettings.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/SettingsStore.h"
#include "llm/APIErrorMapping.h"
#include "llm/AttachmentEncoder.h"
#include "llm/ErrorMetric.h"
#include "llm/JSONRead.h"
#include "llm/ProviderCall.h"
#include "llm/ProviderEndpoint.h"
#include "llm/RetryingTransport.h"
#include "llm/StreamLimits.h"

#include <algorithm>
#include <array>

namespace vorlex {
namespace {

using namespace jsonread;

// Lines without this prefix, such as event names and the blank separators, are skipped by stream;
// the event's kind is read from the "type" inside the JSON instead.
constexpr QByteArrayView kDataPrefix = "data: ";

// Folds "absent", "not a string" and "empty" into one null result, so callers need a single test.
// The pointer refers into the value passed in and must not outlive it.
const std::string* nonEmptyText(const JSONValue* value)
{
    const std::string* text = string(value);
    return text && !text->empty() ? text : nullptr;
}

JSONValue inputText(const std::string& text)
{
    return JSONValue::object({{"type", JSONValue("input_text")}, {"text", JSONValue(text)}});
}

// The "input_image" part of an image block whose source holds base64 data.
std::optional<JSONValue> inputImage(const JSONValue& block)
{
    const std::string* data = nonEmptyText(at(&block, {"source", "data"}));
    if (!data)
        return std::nullopt;
    const std::string* mediaType = string(at(&block, {"source", "media_type"}));
    // Image bytes travel inside the request as a data URL: type image/jpeg with data QUJD gives
    // "data:image/jpeg;base64,QUJD". Without a media type, image/png is assumed.
    const std::string url = "data:" + (mediaType ? *mediaType : std::string("image/png")) + ";base64," + *data;
    return JSONValue::object({{"type", JSONValue("input_image")}, {"image_url", JSONValue(url)}});
}

// The text a tool result hands back, and the image parts it carries.
std::string toolOutput(const JSONValue& block, JSONValue::Array& images)
{
    const JSONValue* isError = block.member("is_error");
    // The output item built from this text has no error flag of its own, so the failure is marked
    // in the text: an error result with the text "not found" becomes "ERROR:", a line break and
    // "not found".
    std::string output = isError && isError->boolValue() == true ? "ERROR:" : "";
    const JSONValue* content = block.member("content");
    if (const JSONValue::Array* elements = content ? content->arrayValue() : nullptr) {
        for (const JSONValue& element : *elements) {
            if (hasType(element, "text")) {
                if (const std::string* text = nonEmptyText(element.member("text"))) {
                    if (!output.empty())
                        output += '\n';
                    output += *text;
                }
            } else if (hasType(element, "image")) {
                if (auto image = inputImage(element))
                    images.push_back(std::move(*image));
            }
        }
    }
    // The placeholder stands in only when there is neither text nor an image. With images alone
    // the output stays empty, and inputItems sends the images in a user message.
    if (output.empty() && images.empty())
        return "(empty result)";
    return output;
}

// The comparison is exact and case-sensitive. For a value outside the list, requestBody leaves the
// "reasoning" field out and the service applies its own default; no error is raised.
bool isReasoningEffort(const QString& effort)
{
    static const std::array<QString, 6> efforts = {QStringLiteral("none"), QStringLiteral("low"),
                                                   QStringLiteral("medium"), QStringLiteral("high"),
                                                   QStringLiteral("xhigh"), QStringLiteral("max")};
    return std::find(efforts.begin(), efforts.end(), effort) != efforts.end();
}

JSONValue::Array responsesTools(const std::vector<ToolDefinition>& tools, AIProvider provider)
{
    JSONValue::Array result;
    for (const ToolDefinition& tool : tools) {
        // Server tools run at the service and are declared by type alone, with no schema. Web
        // search is the one translated here; other server tools are left out of the request.
        if (tool.isServerTool) {
            if (tool.name == QLatin1String("web_search"))
                result.push_back(JSONValue::object({{"type", JSONValue("web_search")}}));
            continue;
        }
        const std::optional<JSONValue::Object> schema = tool.inputSchema();
        if (!schema)
            continue;
        JSONValue::Object function;
        function.insert_or_assign("type", JSONValue("function"));
        function.insert_or_assign("name", JSONValue(tool.name));
        function.insert_or_assign("description", JSONValue(tool.descriptionText()));
        function.insert_or_assign("parameters", JSONValue(*schema));
        // OpenAI takes a function without "strict" as strict and then rewrites optional
        // arguments; tool servers' schemas are not written for that.
        if (provider == AIProvider::openai)
            function.insert_or_assign("strict", JSONValue(false));
        result.push_back(JSONValue(std::move(function)));
    }
    return result;
}

} // namespace

ResponsesClient::ResponsesClient(AIProvider provider, HTTPSession session, KeySource apiKey)
    : m_provider(provider), m_session(session), m_apiKey(std::move(apiKey))
{
    // The flag is shared by all instances, so the first client constructed registers both
    // providers' default addresses, before any request reads them through providerEndpoint.
    static std::once_flag registered;
    std::call_once(registered, [] {
        SettingsStore::shared().registerDefaults({{kOpenAIEndpointSetting, JSONValue("https://api.openai.com")},
                                                  {kXAIEndpointSetting, JSONValue("https://api.x.ai")}});
    });
    // An empty source falls back to the application settings. The lambda asks for the key at each
    // send rather than once here, and captures the provider by value instead of this.
    if (!m_apiKey)
        m_apiKey = [provider] { return AppSettings::shared().apiKey(provider); };
}

QCoro::Task<AssistantTurn> ResponsesClient::send(QString model, QString effort, QString system,
                                                 JSONValue::Array messages, std::vector<ToolDefinition> tools,
                                                 bool allowTools, TextCallback onText, CancelToken token)
{
    const QString key = requireAPIKey(m_apiKey, displayName());
    // The first attempt includes stored reasoning and lets perform report its rejection as an
    // empty result. onText is copied, not moved, because the second attempt may need it.
    std::optional<JSONValue> response =
        co_await perform(requestBody(model, effort, system, messages, tools, allowTools, true), key, true, onText,
                         token);
    if (!response) {
        logInfo(displayName() + QStringLiteral(" düşünce öğelerini kabul etmedi — onlarsız yeniden deneniyor."));
        countErrorMetric(QStringLiteral("encrypted_content_rejected"));
        // The body is rebuilt from the same messages, now without reasoning. With the rejection
        // check off, failure throws for whatever error arrives, so response holds a value when
        // parseOutput reads it and there is no third attempt.
        response = co_await perform(requestBody(model, effort, system, messages, tools, allowTools, false), key,
                                    false, onText, token);
    }
    co_return parseOutput(*response);
}

JSONValue::Object ResponsesClient::requestBody(const QString& model, const QString& effort, const QString& system,
                                               const JSONValue::Array& messages,
                                               const std::vector<ToolDefinition>& tools, bool allowTools,
                                               bool replayReasoning) const
{
    JSONValue::Array input;
    // One message may yield no item or several, and they are appended flat in history order. A
    // user message with two tool results and a text, for instance, gives three items.
    for (const JSONValue& message : messages)
        for (JSONValue& item : inputItems(message, replayReasoning))
            input.push_back(std::move(item));
    JSONValue::Object body;
    body.insert_or_assign("model", JSONValue(model));
    body.insert_or_assign("instructions", JSONValue(system));
    body.insert_or_assign("input", JSONValue(std::move(input)));
    body.insert_or_assign("max_output_tokens", JSONValue(16000));
    // The service is told not to keep the response, so the next request cannot refer back to it.
    // Context has to travel in "input", and reasoning has to come back in encrypted form, which
    // the "include" entry below requests.
    body.insert_or_assign("store", JSONValue(false));
    if (isReasoningEffort(effort))
        body.insert_or_assign("reasoning", JSONValue::object({{"effort", JSONValue(effort)}}));
    if (replayReasoning)
        body.insert_or_assign("include", JSONValue::array({JSONValue("reasoning.encrypted_content")}));
    JSONValue::Array converted = responsesTools(tools, m_provider);
    if (!converted.empty()) {
        body.insert_or_assign("tools", JSONValue(std::move(converted)));
        // The tools remain declared while the model is barred from calling them. The field is set
        // only alongside a tool list, as it has no meaning without one.
        if (!allowTools)
            body.insert_or_assign("tool_choice", JSONValue("none"));
    }
    return body;
}

// Plain string content passes through with its role, block content is translated block by block,
// and assistant blocks go to replayItems. Content that is missing, empty or of another kind yields
// no items, so the message disappears from the request.
JSONValue::Array ResponsesClient::inputItems(const JSONValue& message, bool replayReasoning) const
{
    if (!message.isObject())
        return {};
    const std::string* roleText = string(message.member("role"));
    const std::string role = roleText ? *roleText : std::string("user");
    const JSONValue* content = message.member("content");
    if (!content)
        return {};
    if (const std::string* text = content->stringValue()) {
        if (text->empty())
            return {};
        return {JSONValue::object({{"role", JSONValue(role)}, {"content", *content}})};
    }
    const JSONValue::Array* blocks = content->arrayValue();
    if (!blocks)
        return {};
    if (role == "assistant")
        return replayItems(*blocks, replayReasoning);

    // Tool outputs are top-level items, while text, images and documents collect in parts and
    // follow as one user message. Given a text "see" and then a result A, the order becomes:
    // output of A, then the message "see".
    JSONValue::Array items;
    JSONValue::Array parts;
    for (const JSONValue& block : *blocks) {
        if (hasType(block, "text")) {
            if (const std::string* text = nonEmptyText(block.member("text")))
                parts.push_back(inputText(*text));
        } else if (hasType(block, "image")) {
            if (auto image = inputImage(block))
                parts.push_back(std::move(*image));
        } else if (hasType(block, "document")) {
            if (auto text = AttachmentEncoder::documentText(block))
                parts.push_back(inputText(text->toStdString()));
        } else if (hasType(block, "tool_result")) {
            const std::string* id = string(block.member("tool_use_id"));
            // An output is matched to its call by this id alone, so a result without one is
            // dropped.
            if (!id)
                continue;
            JSONValue::Array images;
            const std::string output = toolOutput(block, images);
            items.push_back(JSONValue::object({{"type", JSONValue("function_call_output")},
                                               {"call_id", JSONValue(*id)},
                                               {"output", JSONValue(output)}}));
            if (!images.empty()) {
                // The images leave the output item and join the user message, where this label
                // ties them to the tool result rather than to the user.
                parts.push_back(inputText("Image from the tool result:"));
                for (JSONValue& image : images)
                    parts.push_back(std::move(image));
            }
        }
    }
    if (!parts.empty())
        items.push_back(JSONValue::object({{"role", JSONValue("user")}, {"content", JSONValue(std::move(parts))}}));
    return items;
}

// Prefers the exact output items kept by parseOutput, which preserve reasoning and the original
// order. Without a kept copy, the turn is rebuilt from its visible blocks.
JSONValue::Array ResponsesClient::replayItems(const JSONValue::Array& blocks, bool replayReasoning) const
{
    // parseOutput stores a reply under the id of its first tool call, so the lookup has to use the
    // first one as well. A turn without tool calls was never stored.
    const auto firstToolUse =
        std::find_if(blocks.begin(), blocks.end(), [](const JSONValue& block) { return hasType(block, "tool_use"); });
    if (firstToolUse != blocks.end()) {
        if (auto id = qstring(firstToolUse->member("id"))) {
            std::optional<JSONValue::Array> stored;
            {
                // The items are copied under the lock and filtered after it is released, so a
                // reply stored meanwhile by another call may evict the entry without affecting
                // this one.
                std::lock_guard lock(m_mutex);
                if (auto it = m_rawTurns.find(*id); it != m_rawTurns.end())
                    stored = it->second;
            }
            if (stored) {
                JSONValue::Array items;
                for (const JSONValue& item : *stored) {
                    // The service did not store the response, so a reasoning item without
                    // encrypted content gives it nothing to restore. On the second attempt all
                    // reasoning items are skipped; messages and calls still go out as received.
                    if (hasType(item, "reasoning")
                        && (!replayReasoning || !nonEmptyText(item.member("encrypted_content"))))
                        continue;
                    items.push_back(item);
                }
                return items;
            }
        }
    }

    // Reached for turns without tool calls and for those no longer, or never, in m_rawTurns. Text
    // comes first, then the calls, whose ids must survive so that the tool results in the next
    // message find them.
    JSONValue::Array items;
    const QString text = contentText(blocks);
    if (!text.isEmpty())
        items.push_back(JSONValue::object({{"role", JSONValue("assistant")}, {"content", JSONValue(text)}}));
    for (const JSONValue& block : blocks) {
        if (!hasType(block, "tool_use"))
            continue;
        const std::string* id = string(block.member("id"));
        const std::string* name = string(block.member("name"));
        if (!id || !name)
            continue;
        const JSONValue* input = block.member("input");
        // "arguments" is a string containing JSON, not an object, so the input is serialized
        // first. A call without input sends "{}".
        items.push_back(JSONValue::object({{"type", JSONValue("function_call")},
                                           {"call_id", JSONValue(*id)},
                                           {"name", JSONValue(*name)},
                                           {"arguments", JSONValue(input ? input->jsonString() : std::string("{}"))}}));
    }
    return items;
}

QCoro::Task<std::optional<JSONValue>> ResponsesClient::perform(JSONValue::Object body, QString key,
                                                               bool rejectionCheck, TextCallback onText,
                                                               CancelToken token)
{
    // The presence of a callback alone decides between streaming and a single reply; both paths
    // return the same kind of response object.
    if (onText)
        body.insert_or_assign("stream", JSONValue(true));
    // The address is read from the settings for each request, so a changed setting applies to the
    // next one. providerEndpoint throws before the key is sent if the address is not acceptable.
    HTTPRequest request = jsonRequest(
        endpointURL(providerEndpoint(m_provider == AIProvider::grok ? kXAIEndpointSetting : kOpenAIEndpointSetting,
                                     displayName()),
                    QStringLiteral("/v1/responses")),
        "authorization", "Bearer " + key.toUtf8(), body);
    if (onText)
        co_return co_await stream(std::move(request), rejectionCheck, std::move(onText), token);

    DataResponse reply = co_await dataWithRetry(std::move(request), m_session, token);
    if (reply.response.status != 200)
        co_return failure(reply.response.status, reply.body, rejectionCheck);
    co_return parseReplyBody(reply.body, displayName());
}

std::optional<JSONValue> ResponsesClient::failure(int status, const QByteArray& body, bool rejectionCheck) const
{
    // An empty result means "repeat without reasoning" and is given only for a 400 whose message
    // points to it. Either "encrypted" or both "include" and "reasoning" must occur, in any letter
    // case; "Include of reasoning is not supported" qualifies, "Unknown model" throws.
    if (status == 400 && rejectionCheck) {
        const QString message = apiErrorMessage(body).value_or(QString()).toLower();
        if (message.contains(QLatin1String("encrypted"))
            || (message.contains(QLatin1String("include")) && message.contains(QLatin1String("reasoning"))))
            return std::nullopt;
    }
    throw AppError(mapAPIError(status, body, m_provider));
}

QCoro::Task<std::optional<JSONValue>> ResponsesClient::stream(HTTPRequest request, bool rejectionCheck,
                                                              TextCallback onText, CancelToken token)
{
    StreamedResponse reply = co_await streamWithRetry(std::move(request), m_session, token);
    if (reply.response.status != 200) {
        const QByteArray failed = co_await errorBody(*reply.body, token);
        co_return failure(reply.response.status, failed, rejectionCheck);
    }
    QString textSoFar;
    // Counts the UTF-8 bytes of the deltas, and is checked before each one is appended, so the
    // text cannot grow past the limit during a long stream.
    qsizetype kept = 0;
    std::optional<JSONValue> finalResponse;
    // The callback captures locals by reference, which holds because this coroutine awaits
    // forEachLine to its end and its frame outlives each call.
    co_await forEachLine(*reply.body, token, [&](QByteArrayView line) {
        if (!line.startsWith(kDataPrefix))
            return;
        const QByteArrayView payload = line.sliced(kDataPrefix.size());
        const JSONValue event = JSONValue::parse(std::string_view(payload.data(), size_t(payload.size())));
        const std::string* type = string(event.member("type"));
        if (!event.isObject() || !type)
            return;
        if (*type == "response.output_text.delta") {
            if (const std::string* delta = string(event.member("delta"))) {
                kept += qsizetype(delta->size());
                StreamLimits::checkReplyText(kept);
                textSoFar += QString::fromStdString(*delta);
            }
            // The callback receives the whole text so far, not the new piece: deltas "Hel" and
            // "lo" report "Hel" and then "Hello".
            onText(textSoFar);
        } else if (*type == "response.completed" || *type == "response.failed" || *type == "response.incomplete") {
            // All three closing events carry the full response, and the returned turn is built
            // from it, not from the collected deltas. A failed status is not thrown here:
            // parseOutput does so with the cause given inside.
            const JSONValue* response = event.member("response");
            finalResponse = response ? std::optional<JSONValue>(*response) : std::nullopt;
        } else if (*type == "error") {
            // The message stands at the top level or, as some services send it, under "error".
            std::optional<QString> message = qstring(event.member("message"));
            if (!message)
                message = qstring(at(&event, {"error", "message"}));
            throw AppError(message.value_or(
                Localization::shared().format(QStringLiteral("error.api.serverIssue"), {displayName()})));
        }
    });
    // A stream that breaks off without a closing event is an error even if text has been shown,
    // because tool calls and token counts are taken from the final response alone.
    if (!finalResponse)
        throw AppError(Localization::shared().format(QStringLiteral("error.api.serverIssue"), {displayName()}));
    co_return finalResponse;
}

// Errors and refusals are thrown before m_rawTurns is touched, so only a reply that was read to
// its end is remembered for replay.
AssistantTurn ResponsesClient::parseOutput(const JSONValue& response)
{
    const Localization& texts = Localization::shared();
    const std::string* status = string(response.member("status"));
    if (status && *status == "failed") {
        const JSONValue* error = response.member("error");
        const QString message = qstring(at(error, {"message"}))
                                    .value_or(qstring(at(error, {"code"}))
                                                  .value_or(texts.string(QStringLiteral("error.api.unspecified"))));
        throw AppError(texts.format(QStringLiteral("error.api.badRequest"), {message}));
    }

    AssistantTurn turn;
    std::string text;
    static const JSONValue::Array noOutput;
    const JSONValue* outputValue = response.member("output");
    const JSONValue::Array& output =
        outputValue && outputValue->arrayValue() ? *outputValue->arrayValue() : noOutput;
    for (const JSONValue& item : output) {
        const std::string* type = string(item.member("type"));
        if (!item.isObject() || !type)
            continue;
        if (*type == "message") {
            const JSONValue* content = item.member("content");
            if (!content || !content->arrayValue())
                continue;
            for (const JSONValue& part : *content->arrayValue()) {
                if (hasType(part, "output_text")) {
                    if (const std::string* piece = nonEmptyText(part.member("text"))) {
                        // Pieces are joined by a line break across parts and across message items
                        // alike: "A" and "B" become "A", a line break and "B".
                        if (!text.empty())
                            text += '\n';
                        text += *piece;
                    }
                } else if (hasType(part, "refusal")) {
                    throw AppError(texts.format(
                        QStringLiteral("error.api.refused"),
                        {displayName(), qstring(part.member("refusal"))
                                            .value_or(texts.string(QStringLiteral("error.api.unspecified")))}));
                }
            }
        } else if (*type == "function_call") {
            const std::string* callID = string(item.member("call_id"));
            const std::string* name = string(item.member("name"));
            if (!callID || !name)
                continue;
            const std::string* arguments = string(item.member("arguments"));
            if (arguments)
                StreamLimits::checkToolInput(qsizetype(arguments->size()));
            // Reverses what replayItems does: the argument string becomes a JSON value again. The
            // size check comes first, so oversized arguments are never parsed.
            const JSONValue input = arguments ? JSONValue::parse(std::string_view(*arguments))
                                              : JSONValue(JSONValue::Object());
            turn.toolUses.push_back({QString::fromStdString(*callID), QString::fromStdString(*name), input});
            // Recorded a second time in the block form that inputItems and replayItems read when
            // this turn comes back as history.
            turn.rawContent.push_back(JSONValue::object({{"type", JSONValue("tool_use")},
                                                         {"id", JSONValue(*callID)},
                                                         {"name", JSONValue(*name)},
                                                         {"input", input}}));
        } else if (*type == "web_search_call") {
            // The search has already run at the service, so it is recorded in rawContent but not
            // in toolUses, and no result is expected for it.
            const std::string* id = string(item.member("id"));
            const JSONValue* action = item.member("action");
            turn.rawContent.push_back(JSONValue::object({{"type", JSONValue("server_tool_use")},
                                                         {"id", JSONValue(id ? *id : std::string("ws"))},
                                                         {"name", JSONValue("web_search")},
                                                         {"input", action ? *action : JSONValue(JSONValue::Object())}}));
        }
    }
    // The joined text becomes a single block in front of the calls, even where the service placed
    // some of it after them; the exact order survives only in the stored output.
    if (!text.empty())
        turn.rawContent.insert(turn.rawContent.begin(),
                               JSONValue::object({{"type", JSONValue("text")}, {"text", JSONValue(text)}}));

    if (!turn.toolUses.empty()) {
        const QString& key = turn.toolUses.front().id;
        std::lock_guard lock(m_mutex);
        // The unmodified output is kept, including reasoning items that the turn itself does not
        // show. key refers into turn.toolUses, which must not change while it is in use.
        m_rawTurns.insert_or_assign(key, output);
        // A key stored again moves to the end, so the order names each kept reply once and
        // eviction never drops a reply that was just stored.
        std::erase(m_rawTurnOrder, key);
        m_rawTurnOrder.push_back(key);
        // The oldest entry is at the front, and map and order are trimmed together. With a limit
        // of 2 and A, B kept, storing C drops A, while storing A again gives B, A and drops
        // nothing. A dropped turn can still be sent, but without its reasoning.
        while (m_rawTurnOrder.size() > kRawTurnLimit) {
            m_rawTurns.erase(m_rawTurnOrder.front());
            m_rawTurnOrder.erase(m_rawTurnOrder.begin());
        }
        turn.stopReason = QStringLiteral("tool_use");
    } else if (status && *status == "incomplete") {
        turn.stopReason = qstring(at(&response, {"incomplete_details", "reason"})).value_or(QStringLiteral("incomplete"));
    } else {
        const bool searched = std::any_of(turn.rawContent.begin(), turn.rawContent.end(),
                                          [](const JSONValue& block) { return hasType(block, "server_tool_use"); });
        // A reply with searches but no text has not answered yet, which "pause_turn" tells the
        // caller; one search plus the text "Done" is an ordinary "end_turn".
        turn.stopReason = text.empty() && searched ? QStringLiteral("pause_turn") : QStringLiteral("end_turn");
    }

    const JSONValue* usage = response.member("usage");
    turn.inputTokens = integer(at(usage, {"input_tokens"})).value_or(0);
    turn.outputTokens = integer(at(usage, {"output_tokens"})).value_or(0);
    turn.cacheReadTokens = integer(at(usage, {"input_tokens_details", "cached_tokens"})).value_or(0);
    // Cached tokens are already part of the input count and are not added again: 1200 input, 1000
    // of them cached, and 300 output make 1500. Missing counts are taken as 0.
    turn.totalTokens = turn.inputTokens + turn.outputTokens;
    // Only this copy is trimmed; the text block in rawContent keeps its outer whitespace.
    turn.text = QString::fromStdString(text).trimmed();
    return turn;
}

// Returns a copy taken under the lock, oldest key first, so the caller can read it while other
// replies are being stored.
std::vector<QString> ResponsesClient::rawTurnOrder() const
{
    std::lock_guard lock(m_mutex);
    return m_rawTurnOrder;
}

} // namespace vorlex
