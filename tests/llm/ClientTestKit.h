#pragma once

// What the tests of the Gemini and Responses clients share: JSON fixtures written inline, the
// recorded streams under fixtures/, one conversation in the Messages form, and the turn as JSON.

#include "foundation/AppError.h"
#include "foundation/JSONValue.h"
#include "foundation/Localization.h"
#include "llm/AssistantTurn.h"
#include "llm/ToolDefinition.h"
#include "support/ProviderTestServer.h"
#include "support/RunTask.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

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

inline JSONValue texts(const std::vector<QString>& shown)
{
    JSONValue::Array list;
    for (const QString& text : shown)
        list.push_back(JSONValue(text));
    return JSONValue(std::move(list));
}

} // namespace vorlex::test
