#pragma once

// What the tests of the model clients and their transport, and the agent's scripted turns,
// share: JSON fixtures written inline, the recorded streams under tests/llm/fixtures, one
// conversation in the Messages form, one call's arguments, the failures a call ends with, the
// turn as JSON, and the providers' streamed replies for ProviderTestServer to send.

#include "foundation/AppError.h"
#include "foundation/JSONValue.h"
#include "foundation/Localization.h"
#include "foundation/CancelToken.h"
#include "llm/AssistantTurn.h"
#include "llm/ToolDefinition.h"
#include "llm/URLError.h"
#include "support/ProviderTestServer.h"
#include "support/RunTask.h"

#include <QtCore/QFile>
#include <QtCore/QList>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vorlex::test {

inline JSONValue json(const char* text)
{
    const JSONValue value = JSONValue::parse(std::string_view(text));
    EXPECT_FALSE(value.isNull()) << "bad fixture: " << text;
    return value;
}

inline JSONValue::Array conversation(const char* text) { return *json(text).arrayValue(); }

inline QString text(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }
inline QString format(const char* key, const QVariantList& args)
{
    return Localization::shared().format(QString::fromLatin1(key), args);
}

inline ToolDefinition functionTool(const char* name, const char* payload)
{
    ToolDefinition tool;
    tool.name = QString::fromLatin1(name);
    tool.payload = *json(payload).objectValue();
    return tool;
}

// The message of the AppError the task ends with; a test failure when it ends otherwise.
template <typename T>
QString failure(QCoro::Task<T> task)
{
    try {
        runTask(std::move(task));
    } catch (const AppError& error) {
        return error.message();
    }
    ADD_FAILURE() << "the call did not fail with an AppError";
    return {};
}

// The code of the URLError the task ends with; none when it ends without one.
template <typename T>
std::optional<URLError::Code> urlFailure(QCoro::Task<T> task)
{
    try {
        runTask(std::move(task));
    } catch (const URLError& error) {
        return error.code();
    }
    return std::nullopt;
}

// The arguments of one send, built up by the test.
struct Call {
    explicit Call(JSONValue::Array messages, bool streamed = false)
        : messages(std::move(messages)), streamed(streamed)
    {
    }
    Call& offering(std::vector<ToolDefinition> offered, bool allowed)
    {
        tools = std::move(offered);
        allowTools = allowed;
        return *this;
    }
    Call& to(const char* modelID)
    {
        model = QString::fromLatin1(modelID);
        return *this;
    }
    Call& thinking(const char* level)
    {
        effort = QString::fromLatin1(level);
        return *this;
    }
    Call& withSystem(const char* text)
    {
        system = QString::fromLatin1(text);
        return *this;
    }
    // The model the call names, or the test's own model when it names none.
    QString modelOr(const QString& fallback) const { return model.isEmpty() ? fallback : model; }

    JSONValue::Array messages;
    bool streamed = false;
    std::vector<ToolDefinition> tools;
    bool allowTools = true;
    QString model;
    QString effort = QStringLiteral("medium");
    QString system = QStringLiteral("You are Vorlex.");
    CancelToken token;
};

// One conversation that uses every kind of block the clients translate: text, an image, an
// unreadable document, thinking and a server tool use (dropped), tool uses, and tool results
// with text, an image, an error and a plain-string content.
inline const char* const kSampleConversation = R"([
  {"role":"user","content":[{"type":"text","text":"What is on my screen?"},
    {"type":"image","source":{"type":"base64","media_type":"image/png","data":"iVBORw0KGgo="}},
    {"type":"document","title":"broken.pdf"}]},
  {"role":"assistant","content":[{"type":"thinking","thinking":"Look first.","signature":"c2ln"},
    {"type":"text","text":"Let me look."},
    {"type":"server_tool_use","id":"srv_1","name":"web_search","input":{}},
    {"type":"tool_use","id":"call_1","name":"screenshot","input":{}},
    {"type":"tool_use","id":"call_2","name":"read_file","input":{"path":"/tmp/a.txt"}}]},
  {"role":"user","content":[
    {"type":"tool_result","tool_use_id":"call_1","content":[{"type":"text","text":"A window"},
      {"type":"image","source":{"type":"base64","data":"/9j/4AAQ"}}]},
    {"type":"tool_result","tool_use_id":"call_2","is_error":true,"content":[{"type":"text","text":"No such file"}]},
    {"type":"tool_result","tool_use_id":"call_9","content":"plain string"},
    {"type":"text","text":"Go on."}]},
  {"role":"assistant","content":"Done."},
  {},
  {"role":"user","content":""}
])";

inline std::vector<ToolDefinition> sampleTools()
{
    return {functionTool("click", R"({"name":"click","description":"Clicks a point.",
                "input_schema":{"type":"object","properties":{"x":{"type":"number"}},"required":["x"]}})"),
            functionTool("no_schema", R"({"name":"no_schema","description":"Has no schema."})"),
            ToolDefinition::serverTool("google_search", ""),
            ToolDefinition::serverTool("url_context", ""),
            ToolDefinition::serverTool("web_search", "")};
}

// A recorded stream, cut into one chunk per event as providers send them.
inline ScriptedResponse recordedStream(const QString& name)
{
    QFile file(QStringLiteral(VORLEX_LLM_FIXTURES "/") + name + QStringLiteral(".sse"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    const QByteArray bytes = file.readAll();
    std::vector<ScriptedResponse::Piece> pieces;
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype lf = bytes.indexOf("\n\n", start);
        const qsizetype crlf = bytes.indexOf("\r\n\r\n", start);
        qsizetype end = bytes.size();
        if (crlf >= 0 && (lf < 0 || crlf < lf))
            end = crlf + 4;
        else if (lf >= 0)
            end = lf + 2;
        pieces.push_back({bytes.mid(start, end - start)});
        start = end;
    }
    return ScriptedResponse::chunks(std::move(pieces));
}

// What a test compares: the turn as one JSON value.
inline JSONValue turnJSON(const AssistantTurn& turn)
{
    JSONValue::Array toolUses;
    for (const ToolUse& use : turn.toolUses)
        toolUses.push_back(JSONValue::object({{"id", JSONValue(use.id)}, {"name", JSONValue(use.name)}, {"input", use.input}}));
    return JSONValue::object({{"rawContent", JSONValue(turn.rawContent)},
                              {"text", JSONValue(turn.text)},
                              {"toolUses", JSONValue(std::move(toolUses))},
                              {"stopReason", JSONValue(turn.stopReason)},
                              {"tokens", JSONValue::array({JSONValue(turn.inputTokens), JSONValue(turn.outputTokens),
                                                          JSONValue(turn.cacheWriteTokens),
                                                          JSONValue(turn.cacheReadTokens), JSONValue(turn.totalTokens)})}});
}

// One tool use of a scripted reply: its name and its input as JSON text.
struct ScriptedToolUse {
    const char* name;
    const char* input = "{}";
};

// A whole Messages reply (not streamed) with one text block.
inline ScriptedResponse messagesReply(const QString& text)
{
    const JSONValue body = JSONValue::object({ { "id", JSONValue("msg_1") }, { "type", JSONValue("message") },
        { "role", JSONValue("assistant") }, { "model", JSONValue("claude-haiku-5-5") },
        { "content",
            JSONValue::array(
                { JSONValue::object({ { "type", JSONValue("text") }, { "text", JSONValue(text) } }) }) },
        { "stop_reason", JSONValue("end_turn") },
        { "usage",
            JSONValue::object({ { "input_tokens", JSONValue(10) }, { "output_tokens", JSONValue(5) } }) } });
    return ScriptedResponse::json(200, body.jsonBytes());
}

// A reply in the Anthropic Messages stream, event by event as the provider sends it: the text in
// the given deltas (no text block when there are none), then each tool use (ids "toolu_1",
// "toolu_2", ...), then the stop reason and the usage.
inline ScriptedResponse messagesStream(const QList<QString>& textDeltas, const char* stopReason = "end_turn",
                                       const std::vector<ScriptedToolUse>& toolUses = {}, int inputTokens = 10,
                                       int outputTokens = 5)
{
    const auto event = [](const JSONValue& value) { return QByteArray::fromStdString(value.jsonString()); };
    QList<QByteArray> events;
    events.push_back(event(JSONValue::object(
        {{"type", JSONValue("message_start")},
         {"message", JSONValue::object({{"id", JSONValue("msg_1")}, {"type", JSONValue("message")},
                                        {"role", JSONValue("assistant")}, {"model", JSONValue("m")},
                                        {"content", JSONValue::array({})},
                                        {"usage", JSONValue::object({{"input_tokens", JSONValue(inputTokens)},
                                                                     {"output_tokens", JSONValue(1)}})}})}})));
    int index = 0;
    if (!textDeltas.isEmpty()) {
        events.push_back(event(JSONValue::object(
            {{"type", JSONValue("content_block_start")}, {"index", JSONValue(index)},
             {"content_block", JSONValue::object({{"type", JSONValue("text")}, {"text", JSONValue("")}})}})));
        for (const QString& delta : textDeltas)
            events.push_back(event(JSONValue::object(
                {{"type", JSONValue("content_block_delta")}, {"index", JSONValue(index)},
                 {"delta", JSONValue::object({{"type", JSONValue("text_delta")}, {"text", JSONValue(delta)}})}})));
        events.push_back(event(JSONValue::object({{"type", JSONValue("content_block_stop")}, {"index", JSONValue(index)}})));
        ++index;
    }
    for (size_t i = 0; i < toolUses.size(); ++i, ++index) {
        events.push_back(event(JSONValue::object(
            {{"type", JSONValue("content_block_start")}, {"index", JSONValue(index)},
             {"content_block", JSONValue::object({{"type", JSONValue("tool_use")},
                                                  {"id", JSONValue(QStringLiteral("toolu_%1").arg(i + 1))},
                                                  {"name", JSONValue(QString::fromUtf8(toolUses[i].name))},
                                                  {"input", JSONValue::object({})}})}})));
        events.push_back(event(JSONValue::object(
            {{"type", JSONValue("content_block_delta")}, {"index", JSONValue(index)},
             {"delta", JSONValue::object({{"type", JSONValue("input_json_delta")},
                                          {"partial_json", JSONValue(QString::fromUtf8(toolUses[i].input))}})}})));
        events.push_back(event(JSONValue::object({{"type", JSONValue("content_block_stop")}, {"index", JSONValue(index)}})));
    }
    events.push_back(event(JSONValue::object(
        {{"type", JSONValue("message_delta")},
         {"delta", JSONValue::object({{"stop_reason", JSONValue(stopReason)}})},
         {"usage", JSONValue::object({{"output_tokens", JSONValue(outputTokens)}})}})));
    events.push_back(R"({"type":"message_stop"})");
    return ScriptedResponse::sse(events);
}

// A streamed Responses reply that ends at once in the given response object.
inline ScriptedResponse responsesStream(const QByteArray& response)
{
    return ScriptedResponse::sse({R"({"type":"response.completed","response":)" + response + "}"});
}

inline JSONValue texts(const std::vector<QString>& shown)
{
    JSONValue::Array list;
    for (const QString& text : shown)
        list.push_back(JSONValue(text));
    return JSONValue(std::move(list));
}

} // namespace vorlex::test
