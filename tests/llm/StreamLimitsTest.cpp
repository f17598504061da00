// The caps of a streamed provider reply against a real local server that never stops sending:
// one line without its end, a flood of text, a tool input past its cap, for each client.
#include "foundation/SettingsStore.h"
#include "llm/ClaudeClient.h"
#include "llm/GeminiClient.h"
#include "llm/ResponsesClient.h"
#include "llm/StreamLimits.h"
#include "support/ClientTestKit.h"
#include "support/ManualClock.h"

#include <functional>

using namespace vorlex;
using namespace vorlex::test;

namespace {

QByteArray event(const JSONValue& value) { return QByteArray::fromStdString(value.jsonString()); }

// Events of the Messages stream up to an open block of the given start.
void messagesOpening(ResponseStream& stream, const char* block)
{
    stream.sendEvent(R"({"type":"message_start","message":{"id":"m","type":"message","role":"assistant","model":"m",
                         "content":[],"usage":{"input_tokens":1,"output_tokens":1}}})");
    stream.sendEvent(QByteArray(R"({"type":"content_block_start","index":0,"content_block":)") + block + "}");
}

using Piece = std::function<QByteArray(const QString&)>;

// Pieces of 64 KiB until more than bytes were sent, each as the event piece makes it.
void flood(ResponseStream& stream, qsizetype bytes, const Piece& piece)
{
    const QString chunk(64 * 1024, QLatin1Char('a'));
    for (qsizetype sent = 0; sent <= bytes; sent += chunk.size())
        stream.sendEvent(piece(chunk));
}

// A Messages stream that opens block and then sends deltas of type to it without end.
std::function<void(ResponseStream&)> messagesFlood(const char* block, const char* type, const char* field,
                                                   qsizetype bytes)
{
    return [=](ResponseStream& stream) {
        messagesOpening(stream, block);
        flood(stream, bytes, [=](const QString& piece) {
            return event(JSONValue::object(
                {{"type", JSONValue("content_block_delta")}, {"index", JSONValue(0)},
                 {"delta", JSONValue::object({{"type", JSONValue(type)}, {field, JSONValue(piece)}})}}));
        });
    };
}

} // namespace

TEST(StreamLimits, EachClientStopsAReplyThatOutgrowsItsCaps)
{
    SettingsStore::shared().set(QStringLiteral("analyticsEnabled"), JSONValue(false));
    ManualClock clock;
    const auto key = [] { return std::optional<QString>(QStringLiteral("k")); };
    ClaudeClient claude(HTTPSession(), key);
    GeminiClient gemini(HTTPSession(), key);
    ResponsesClient openai(AIProvider::openai, HTTPSession(), key);
    const QString lineTooLong = format("error.api.lineTooLong", {QStringLiteral("8")});
    const QString replyTooLong = format("error.api.replyTooLong", {QStringLiteral("8")});
    const QString toolInputTooLong = format("error.api.toolInputTooLong", {QStringLiteral("4")});
    const QString longArguments = QStringLiteral(R"({"text":")") + QString(5 << 20, QLatin1Char('b')) + QStringLiteral("\"}");

    struct Case {
        const char* name;
        LLMClient* client;
        std::function<void(ResponseStream&)> send;
        QString failure;
    };
    const std::vector<Case> cases{
        {"a line that never ends", &claude,
         [](ResponseStream& stream) {
             stream.write("data: ");
             for (int i = 0; i < 9; ++i)
                 stream.write(QByteArray(1 << 20, 'x'));
         },
         lineTooLong},
        {"Claude: a flood of text", &claude,
         messagesFlood(R"({"type":"text","text":""})", "text_delta", "text", StreamLimits::kReplyText), replyTooLong},
        {"Claude: thinking without end", &claude,
         messagesFlood(R"({"type":"thinking","thinking":""})", "thinking_delta", "thinking", StreamLimits::kReplyText),
         replyTooLong},
        {"Claude: a tool input", &claude,
         messagesFlood(R"({"type":"tool_use","id":"t1","name":"type_text","input":{}})", "input_json_delta",
                       "partial_json", StreamLimits::kToolInput),
         toolInputTooLong},
        {"Gemini: a flood of text", &gemini,
         [](ResponseStream& stream) {
             flood(stream, StreamLimits::kReplyText, [](const QString& piece) {
                 return event(JSONValue::object(
                     {{"candidates", JSONValue::array({JSONValue::object(
                                         {{"content", JSONValue::object({{"parts", JSONValue::array({JSONValue::object(
                                                                                       {{"text", JSONValue(piece)}})})}})}})})}}));
             });
         },
         replyTooLong},
        {"Gemini: a tool input", &gemini,
         [&](ResponseStream& stream) {
             stream.sendEvent(R"({"candidates":[{"content":{"parts":[{"functionCall":{"name":"type_text","args":)"
                              + longArguments.toUtf8() + "}}]}}]}");
         },
         toolInputTooLong},
        {"Responses: a flood of text", &openai,
         [](ResponseStream& stream) {
             flood(stream, StreamLimits::kReplyText, [](const QString& piece) {
                 return event(JSONValue::object(
                     {{"type", JSONValue("response.output_text.delta")}, {"delta", JSONValue(piece)}}));
             });
         },
         replyTooLong},
        {"Responses: a tool input", &openai,
         [&](ResponseStream& stream) {
             stream.sendEvent(event(JSONValue::object(
                 {{"type", JSONValue("response.completed")},
                  {"response", JSONValue::object({{"status", JSONValue("completed")},
                                                  {"output", JSONValue::array({JSONValue::object(
                                                                 {{"type", JSONValue("function_call")},
                                                                  {"call_id", JSONValue("c1")},
                                                                  {"name", JSONValue("type_text")},
                                                                  {"arguments", JSONValue(longArguments)}})})}})}})));
         },
         toolInputTooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A server of its own: no connection of a reply cut short is met again.
        ProviderTestServer server;
        for (const QString& setting :
             {ClaudeClient::kEndpointSetting, GeminiClient::kEndpointSetting, ResponsesClient::kOpenAIEndpointSetting})
            SettingsStore::shared().set(setting, JSONValue(server.url().toString()));
        auto stream = std::make_shared<ResponseStream>();
        server.enqueue(ScriptedResponse::live(stream));
        c.send(*stream);
        // A client without the cap would take all of it and end normally.
        stream->finish();
        EXPECT_EQ(failure(c.client->send("m", "medium", "", conversation(R"([{"role":"user","content":"Hi"}])"), {},
                                         true, [](const QString&) {}, {})),
                  c.failure);
    }
}
