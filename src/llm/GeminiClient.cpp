/*
 * Talks to Gemini on behalf of callers that use blocks such as "text", "tool_use" and
 * "tool_result". send builds the body with makeBody, where contents and geminiTools translate the
 * conversation and the tools, then fetches the reply whole or through stream. Both ways end in
 * parseResponse, which turns the reply back into such blocks. The client also carries state
 * between requests: parseResponse remembers the thought signature of each signed call under its
 * id, and contents attaches it when that call is sent again. A lock guards these signatures.
 */
#include "llm/GeminiClient.h"

#include "foundation/AIProvider.h"
#include "foundation/AppError.h"
#include "foundation/AppSettings.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/SettingsStore.h"
#include "llm/APIErrorMapping.h"
#include "llm/AttachmentEncoder.h"
#include "llm/GeminiStreamState.h"
#include "llm/JSONRead.h"
#include "llm/ProviderCall.h"
#include "llm/ProviderEndpoint.h"
#include "llm/RetryingTransport.h"

#include <QtCore/QUuid>

#include <algorithm>

namespace vorlex {
namespace {

using namespace jsonread;

// The name put into the error texts.
const QString kProvider = QStringLiteral("Gemini");

JSONValue textPart(const QString& text) { return JSONValue::object({{"text", JSONValue(text)}}); }
JSONValue textPart(const std::string& text) { return JSONValue::object({{"text", JSONValue(text)}}); }

// One entry of "contents"; the callers here pass "user" or "model" as the role.
JSONValue content(const char* role, JSONValue::Array parts)
{
    return JSONValue::object({{"role", JSONValue(role)}, {"parts", JSONValue(std::move(parts))}});
}

// A non-empty "text" member.
const std::string* nonEmptyText(const JSONValue& block)
{
    const std::string* text = string(block.member("text"));
    return text && !text->empty() ? text : nullptr;
}

// A missing flag, or one that is not the boolean true, means ordinary content.
bool isThought(const JSONValue& part)
{
    const JSONValue* thought = part.member("thought");
    return thought && thought->boolValue() == true;
}

// Maps the effort to the level sent: "none" becomes "minimal", "low" and "medium" stay, and every
// other value, known or not, becomes "high".
QString thinkingLevel(const QString& effort)
{
    if (effort == QLatin1String("none"))
        return QStringLiteral("minimal");
    if (effort == QLatin1String("low") || effort == QLatin1String("medium"))
        return effort;
    return QStringLiteral("high");
}

// Runs over the tools twice. All functions share one "functionDeclarations" entry, while each
// known server tool gets an entry of its own, so two functions and "google_search" give two
// entries. Without functions the shared entry is left out.
JSONValue::Array geminiTools(const std::vector<ToolDefinition>& tools)
{
    JSONValue::Array declarations;
    for (const ToolDefinition& tool : tools) {
        if (tool.isServerTool)
            continue;
        // A tool that yields no input schema is not offered to the model.
        const std::optional<JSONValue::Object> schema = tool.inputSchema();
        if (!schema)
            continue;
        // As JSON Schema, which the service takes whole: its "parameters" form refuses
        // keywords such as "$schema" and "additionalProperties" that tool servers send.
        declarations.push_back(JSONValue::object({{"name", JSONValue(tool.name)},
                                                  {"description", JSONValue(tool.descriptionText())},
                                                  {"parametersJsonSchema", JSONValue(*schema)}}));
    }
    JSONValue::Array result;
    if (!declarations.empty())
        result.push_back(JSONValue::object({{"functionDeclarations", JSONValue(std::move(declarations))}}));
    for (const ToolDefinition& tool : tools) {
        if (!tool.isServerTool)
            continue;
        // A server tool with another name is passed over without an error.
        if (tool.name == QLatin1String("google_search"))
            result.push_back(JSONValue::object({{"googleSearch", JSONValue(JSONValue::Object())}}));
        else if (tool.name == QLatin1String("url_context"))
            result.push_back(JSONValue::object({{"urlContext", JSONValue(JSONValue::Object())}}));
    }
    return result;
}

// The path segment of a model id: the characters a URL path allows stay, the rest is escaped.
QString encodedModel(const QString& model)
{
    // A space becomes "%20", and "?" and "#" are escaped, so an id cannot start a query or a
    // fragment.
    return QString::fromLatin1(QUrl::toPercentEncoding(model, "!$&'()*+,;=:@/"));
}

} // namespace

// The default endpoint is registered once per process, however many clients are built and from
// whichever thread.
GeminiClient::GeminiClient(HTTPSession session, KeySource apiKey) : m_session(session), m_apiKey(std::move(apiKey))
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        SettingsStore::shared().registerDefaults(
            {{kEndpointSetting, JSONValue("https://generativelanguage.googleapis.com")}});
    });
    // The default source reads the settings each time it is called, not once here, so a key stored
    // later is found without a new client.
    if (!m_apiKey)
        m_apiKey = [] { return AppSettings::shared().apiKey(AIProvider::gemini); };
}

// The parameters are taken by value because a coroutine may still need them after the caller's own
// objects are gone. A given onText selects the streamed exchange, an empty one the single reply.
QCoro::Task<AssistantTurn> GeminiClient::send(QString model, QString effort, QString system, JSONValue::Array messages,
                                              std::vector<ToolDefinition> tools, bool allowTools, TextCallback onText,
                                              CancelToken token)
{
    const QString key = requireAPIKey(m_apiKey, kProvider);
    const JSONValue::Object body = makeBody(model, effort, system, messages, tools, allowTools);

    const QString method = onText ? QStringLiteral("streamGenerateContent") : QStringLiteral("generateContent");
    // The method follows the model after a colon, so the path ends like
    // "/v1beta/models/gemini-4:generateContent" when the id is "gemini-4".
    QUrl url = endpointURL(providerEndpoint(kEndpointSetting, kProvider),
                           QStringLiteral("/v1beta/models/") + encodedModel(model) + QLatin1Char(':') + method);
    // Asks for server-sent events, the line form that stream feeds to GeminiStreamState.
    if (onText)
        url.setQuery(QStringLiteral("alt=sse"));
    // Ends here with the model-not-found text, before any request is made.
    if (!url.isValid())
        throw AppError(Localization::shared().string(QStringLiteral("error.api.modelNotFound")));
    HTTPRequest request = jsonRequest(std::move(url), "x-goog-api-key", key.toUtf8(), body);

    if (onText)
        co_return co_await stream(std::move(request), std::move(onText), token);
    DataResponse reply = co_await dataWithRetry(std::move(request), m_session, token);
    // Every status except 200 is treated as a failure, other successful codes included.
    if (reply.response.status != 200)
        throw AppError(mapAPIError(reply.response.status, reply.body, AIProvider::gemini));
    co_return parseResponse(parseReplyBody(reply.body, kProvider));
}

// The system prompt has its own member and is not part of "contents".
JSONValue::Object GeminiClient::makeBody(const QString& model, const QString& effort, const QString& system,
                                         const JSONValue::Array& messages, const std::vector<ToolDefinition>& tools,
                                         bool allowTools) const
{
    JSONValue::Object body;
    body.insert_or_assign("systemInstruction", JSONValue::object({{"parts", JSONValue::array({textPart(system)})}}));
    body.insert_or_assign("contents", JSONValue(contents(messages)));
    // Ids beginning with "gemini-4" may produce up to 32768 tokens, all others 16000.
    const int maxOutputTokens = model.startsWith(QLatin1String("gemini-4")) ? 32768 : 16000;
    body.insert_or_assign(
        "generationConfig",
        JSONValue::object({{"maxOutputTokens", JSONValue(maxOutputTokens)},
                           {"thinkingConfig", JSONValue::object({{"thinkingLevel", JSONValue(thinkingLevel(effort))}})}}));
    // Tools are still declared when allowTools is false; the mode "NONE" then forbids function
    // calls. With no tools, both members are left out.
    JSONValue::Array toolList = geminiTools(tools);
    if (!toolList.empty()) {
        body.insert_or_assign("tools", JSONValue(std::move(toolList)));
        if (!allowTools)
            body.insert_or_assign("toolConfig",
                                  JSONValue::object({{"functionCallingConfig",
                                                      JSONValue::object({{"mode", JSONValue("NONE")}})}}));
    }
    return body;
}

// Goes through the messages in order, because a function response is sent under the function's
// name while a "tool_result" carries only the call's id. The names are gathered from the assistant
// messages, so a call has to come before its result.
JSONValue::Array GeminiClient::contents(const JSONValue::Array& messages) const
{
    std::unordered_map<std::string, std::string> toolNames;
    JSONValue::Array result;
    for (const JSONValue& message : messages) {
        const JSONValue::Object* members = message.objectValue();
        if (!members || members->empty())
            continue;
        // Every role other than "assistant", a missing one included, is sent as "user".
        const std::string* roleText = string(message.member("role"));
        const bool fromModel = roleText && *roleText == "assistant";
        const JSONValue* body = message.member("content");
        const JSONValue::Array* blocks = body ? body->arrayValue() : nullptr;
        // Content that is not an array is used only if it is a non-empty string; otherwise the
        // message is dropped.
        if (!blocks) {
            if (const std::string* text = string(body); text && !text->empty())
                result.push_back(content(fromModel ? "model" : "user", {textPart(*text)}));
            continue;
        }

        if (fromModel) {
            JSONValue::Array parts;
            for (const JSONValue& block : *blocks) {
                if (hasType(block, "text")) {
                    if (const std::string* text = nonEmptyText(block))
                        parts.push_back(textPart(*text));
                } else if (hasType(block, "tool_use")) {
                    const std::string* id = string(block.member("id"));
                    const std::string* name = string(block.member("name"));
                    // Without an id no result could be matched to the call, and without a name it
                    // cannot be sent, so it is skipped.
                    if (!id || !name)
                        continue;
                    toolNames.insert_or_assign(*id, *name);
                    const JSONValue* input = block.member("input");
                    JSONValue::Object part;
                    part.insert_or_assign(
                        "functionCall",
                        JSONValue::object({{"name", JSONValue(*name)},
                                           {"args", input ? *input : JSONValue(JSONValue::Object())}}));
                    // Only signatures that this client still remembers can be attached; any other
                    // call goes out without one.
                    if (auto remembered = signature(QString::fromStdString(*id)))
                        part.insert_or_assign("thoughtSignature", JSONValue(*remembered));
                    parts.push_back(JSONValue(std::move(part)));
                }
            }
            // A message may yield no parts, for instance when it holds just the "grounding" marker
            // made by parseResponse, and an entry with an empty list is not sent.
            if (!parts.empty())
                result.push_back(content("model", std::move(parts)));
            continue;
        }

        // Function responses and everything else are collected apart and become two entries, the
        // responses first. Two results and a text in one message give one entry with two responses
        // and one with the text, even if the text came first.
        JSONValue::Array responses;
        JSONValue::Array others;
        for (const JSONValue& block : *blocks) {
            if (hasType(block, "text")) {
                if (const std::string* text = nonEmptyText(block))
                    others.push_back(textPart(*text));
            } else if (hasType(block, "image")) {
                if (auto part = imagePart(block))
                    others.push_back(std::move(*part));
            } else if (hasType(block, "document")) {
                if (auto text = AttachmentEncoder::documentText(block))
                    others.push_back(textPart(*text));
            } else if (hasType(block, "tool_result")) {
                const std::string* id = string(block.member("tool_use_id"));
                // When no earlier call has this id, the response goes out under the name "tool".
                auto name = toolNames.find(id ? *id : std::string());
                ToolResultContent result = toolResultContent(block);
                responses.push_back(JSONValue::object(
                    {{"functionResponse",
                      JSONValue::object({{"name", JSONValue(name != toolNames.end() ? name->second : std::string("tool"))},
                                         {"response", JSONValue::object({{"result", JSONValue(result.text)}})}})}}));
                // The response holds only text, so images follow in the second entry, after a line
                // that says where they come from.
                if (!result.images.empty()) {
                    others.push_back(textPart(QStringLiteral("Image from the tool result:")));
                    for (JSONValue& image : result.images)
                        others.push_back(std::move(image));
                }
            }
        }
        if (!responses.empty())
            result.push_back(content("user", std::move(responses)));
        if (!others.empty())
            result.push_back(content("user", std::move(others)));
    }
    return result;
}

// Gives nothing unless the block has inline data, so callers can drop such a block. A missing
// media type is sent as "image/png".
std::optional<JSONValue> GeminiClient::imagePart(const JSONValue& block)
{
    const JSONValue::Object* members = block.objectValue();
    if (!members || members->empty())
        return std::nullopt;
    const std::string* data = string(at(&block, {"source", "data"}));
    if (!data || data->empty())
        return std::nullopt;
    const std::string* mediaType = string(at(&block, {"source", "media_type"}));
    return JSONValue::object(
        {{"inlineData", JSONValue::object({{"mimeType", JSONValue(mediaType ? *mediaType : std::string("image/png"))},
                                           {"data", JSONValue(*data)}})}});
}

// Reduces a tool result to one text, with a line feed between its pieces, and a separate list of
// images.
GeminiClient::ToolResultContent GeminiClient::toolResultContent(const JSONValue& block)
{
    ToolResultContent result;
    const JSONValue* isError = block.member("is_error");
    // An error with the text "not found" becomes "ERROR:", a line feed and "not found". Since the
    // text then starts non-empty, an error without content reads "ERROR:" and not "(empty
    // result)".
    std::string text = isError && isError->boolValue() == true ? "ERROR:" : "";
    const JSONValue* body = block.member("content");
    if (const JSONValue::Array* elements = body ? body->arrayValue() : nullptr) {
        for (const JSONValue& element : *elements) {
            if (hasType(element, "text")) {
                if (const std::string* piece = nonEmptyText(element)) {
                    if (!text.empty())
                        text += '\n';
                    text += *piece;
                }
            } else if (hasType(element, "image")) {
                if (auto image = imagePart(element))
                    result.images.push_back(std::move(*image));
            }
        }
    }
    // The placeholder needs both to be missing; a result with images alone keeps an empty text.
    result.text = text.empty() && result.images.empty() ? QStringLiteral("(empty result)") : QString::fromStdString(text);
    return result;
}

QCoro::Task<AssistantTurn> GeminiClient::stream(HTTPRequest request, TextCallback onText, CancelToken token)
{
    StreamedResponse reply = co_await streamWithRetry(std::move(request), m_session, token);
    if (reply.response.status != 200) {
        // A failed reply arrives as a stream too, so its body has to be collected before the error
        // can be read from it.
        const QByteArray failed = co_await errorBody(*reply.body, token);
        throw AppError(mapAPIError(reply.response.status, failed, AIProvider::gemini));
    }
    GeminiStreamState state;
    // The lambda refers to state and onText, which live in this coroutine's frame; that holds
    // because the loop is awaited here to its end.
    co_await forEachLine(*reply.body, token, [&](QByteArrayView line) { state.applyLine(line, onText); });
    // finish gives a value in the shape of a whole reply, so refusals, tool calls and usage are
    // handled by the same code as without streaming.
    co_return parseResponse(state.finish());
}

// Checks for a refusal first, then reads the parts of the first candidate, stores the signatures
// and finally fills in counts and stop reason. It changes the client's state, so it is more than a
// conversion.
AssistantTurn GeminiClient::parseResponse(const JSONValue& response)
{
    const Localization& texts = Localization::shared();
    // A blocked prompt is reported with its reason; this comes before the check for candidates,
    // which could only give the unspecified text.
    if (auto blockReason = qstring(at(&response, {"promptFeedback", "blockReason"})))
        throw AppError(texts.format(QStringLiteral("error.api.refused"), {kProvider, *blockReason}));
    const JSONValue* candidates = response.member("candidates");
    if (!candidates || !candidates->arrayValue() || candidates->arrayValue()->empty())
        throw AppError(texts.format(QStringLiteral("error.api.refused"),
                                    {kProvider, texts.string(QStringLiteral("error.api.unspecified"))}));
    const JSONValue& candidate = candidates->arrayValue()->front();
    // A missing reason counts as a normal end.
    const QString finishReason = qstring(candidate.member("finishReason")).value_or(QStringLiteral("STOP"));
    const JSONValue* parts = at(&candidate, {"content", "parts"});

    AssistantTurn turn;
    std::string text;
    std::vector<std::pair<QString, QString>> signedCalls;
    if (const JSONValue::Array* list = parts ? parts->arrayValue() : nullptr) {
        for (const JSONValue& part : *list) {
            // Thought parts are left out of the text and of rawContent.
            if (!part.isObject() || isThought(part))
                continue;
            if (const std::string* piece = nonEmptyText(part)) {
                // Text parts are joined with a line feed: "a" and "b" become two lines.
                if (!text.empty())
                    text += '\n';
                text += *piece;
                continue;
            }
            const JSONValue* call = part.member("functionCall");
            const std::string* name = string(at(call, {"name"}));
            if (!call || !call->objectValue() || call->objectValue()->empty() || !name)
                continue;
            // Results refer to calls by id, so one is made when the service sends none: "gem_" and
            // the first eight hex digits of a random UUID in upper case, such as "gem_3F2A9C01".
            const QString id = qstring(call->member("id"))
                                   .value_or(QStringLiteral("gem_")
                                             + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toUpper());
            const JSONValue* args = call->member("args");
            const JSONValue input = args ? *args : JSONValue(JSONValue::Object());
            turn.toolUses.push_back({id, QString::fromStdString(*name), input});
            turn.rawContent.push_back(JSONValue::object({{"type", JSONValue("tool_use")},
                                                         {"id", JSONValue(id)},
                                                         {"name", JSONValue(*name)},
                                                         {"input", input}}));
            // Kept aside until the parts are read, so the lock is taken once for all of them.
            if (auto signature = qstring(part.member("thoughtSignature")))
                signedCalls.emplace_back(id, *signature);
        }
    }
    // Stands for a search made by the service. stopReason looks for this block type, and contents
    // does not send it back.
    if (candidate.member("groundingMetadata"))
        turn.rawContent.push_back(JSONValue::object({{"type", JSONValue("server_tool_use")},
                                                     {"id", JSONValue("grounding")},
                                                     {"name", JSONValue("web_search")},
                                                     {"input", JSONValue(JSONValue::Object())}}));
    const QString joined = QString::fromStdString(text);
    // Placed in front, so the text precedes the calls in rawContent wherever it stood among the
    // parts.
    if (!joined.isEmpty())
        turn.rawContent.insert(turn.rawContent.begin(),
                               JSONValue::object({{"type", JSONValue("text")}, {"text", JSONValue(text)}}));

    // Reached with neither text, calls nor grounding. The reasons that mean a refusal and the
    // token limit throw; any other reason is logged and gives an empty turn.
    if (turn.rawContent.empty()) {
        if (finishReason == QLatin1String("SAFETY") || finishReason == QLatin1String("PROHIBITED_CONTENT")
            || finishReason == QLatin1String("RECITATION") || finishReason == QLatin1String("BLOCKLIST"))
            throw AppError(texts.format(QStringLiteral("error.api.refused"), {kProvider, finishReason}));
        if (finishReason == QLatin1String("MAX_TOKENS"))
            throw AppError(texts.format(QStringLiteral("error.api.badRequest"), {QStringLiteral("MAX_TOKENS")}));
        logError(QStringLiteral("Gemini boş yanıt üretti — finishReason: ") + finishReason);
    }

    {
        std::lock_guard lock(m_mutex);
        for (const auto& [id, signature] : signedCalls)
            rememberSignature(id, signature);
        // Forgets the oldest ids first and removes them from both containers, so the two keep the
        // same ids. With a limit of 2, adding c after a and b drops a.
        while (m_signatureOrder.size() > kSignatureLimit) {
            m_signatures.erase(m_signatureOrder.front());
            m_signatureOrder.erase(m_signatureOrder.begin());
        }
    }

    const JSONValue* usage = response.member("usageMetadata");
    turn.inputTokens = integer(at(usage, {"promptTokenCount"})).value_or(0);
    turn.outputTokens = integer(at(usage, {"candidatesTokenCount"})).value_or(0);
    turn.cacheReadTokens = integer(at(usage, {"cachedContentTokenCount"})).value_or(0);
    // Cached tokens are already part of the prompt count, so adding them would count them twice:
    // 100 prompt tokens, 80 of them cached, and 20 output tokens make 120.
    turn.totalTokens = turn.inputTokens + turn.outputTokens;
    turn.text = joined.trimmed();
    // Gets the untrimmed text, so a reply of white space alone still counts as having text.
    turn.stopReason = stopReason(finishReason, !turn.toolUses.empty(), joined, turn.rawContent);
    return turn;
}

// Called under the lock.
void GeminiClient::rememberSignature(const QString& callID, const QString& signature)
{
    // A known id gets the new signature but keeps its place in the order, so each id is listed
    // once and its age runs from its first appearance.
    auto [it, added] = m_signatures.insert_or_assign(callID, signature);
    if (added)
        m_signatureOrder.push_back(callID);
}

// The order of the tests decides: a reply with tool calls gives "tool_use" even if it ended with
// "MAX_TOKENS", because the calls still have to be answered.
QString GeminiClient::stopReason(const QString& finishReason, bool hasToolUses, const QString& text,
                                 const JSONValue::Array& blocks)
{
    if (hasToolUses)
        return QStringLiteral("tool_use");
    if (finishReason == QLatin1String("MAX_TOKENS"))
        return QStringLiteral("max_tokens");
    // Only the search marker came back and no text, so the turn is reported as paused, not
    // finished.
    if (text.isEmpty()
        && std::any_of(blocks.begin(), blocks.end(), [](const JSONValue& block) { return hasType(block, "server_tool_use"); }))
        return QStringLiteral("pause_turn");
    return QStringLiteral("end_turn");
}

// Takes the lock itself and returns a copy, which stays valid if a reply on another thread then
// drops the entry.
std::optional<QString> GeminiClient::signature(const QString& callID) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_signatures.find(callID);
    if (it == m_signatures.end())
        return std::nullopt;
    return it->second;
}

// A snapshot of the remembered call ids, oldest first, which is the order in which they are
// dropped.
std::vector<QString> GeminiClient::signatureOrder() const
{
    std::lock_guard lock(m_mutex);
    return m_signatureOrder;
}

} // namespace vorlex
