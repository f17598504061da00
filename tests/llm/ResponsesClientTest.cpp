/*
 * Drives ResponsesClient against a scripted server: a test queues replies, sends a conversation,
 * then compares the requests the server received and the turn or error that came back. The fixture
 * points both endpoint settings at that server before each test and gathers streamed text in one
 * list. Where no request is needed, tests call parseOutput, replayItems or inputItems directly.
 * The client remembers tool-calling replies between calls, so an earlier reply in a test can
 * change what a later conversation sends. Replies have to be queued before the send that uses
 * them.
 */
#include "metrics/Metrics.h"
#include "foundation/SettingsStore.h"
#include "llm/AttachmentEncoder.h"
#include "support/ClientTestKit.h"
#include "llm/ResponsesClient.h"

#include <QtCore/QCoreApplication>

using namespace vorlex;
using namespace vorlex::test;

namespace {

const char* const kHello = R"([{"role":"user","content":"Hello"}])";
// Holds no function call, so the client stores nothing for it. Its text "Hi" differs from the
// deltas used in the streams below, which shows whether a turn took its text from the deltas or
// from the final response.
const QByteArray kMinimalReply =
    R"({"id":"resp_1","status":"completed","output":[{"type":"message","role":"assistant","content":[{"type":"output_text","text":"Hi"}]}]})";

// Builds the JSON of the event alone; the "data: " prefix is added by whoever frames it. The
// response is pasted in unescaped and must itself be valid JSON.
QByteArray completedEvent(const QByteArray& response)
{
    return R"({"type":"response.completed","response":)" + response + "}";
}

class ResponsesClientTest : public testing::Test {
protected:
    // The store is shared by the whole process and some tests change these settings, so they are
    // written again before each test. Analytics stay off except where a test reads an error count.
    void SetUp() override
    {
        SettingsStore::shared().set(QStringLiteral("analyticsEnabled"), JSONValue(false));
        SettingsStore::shared().set(ResponsesClient::kOpenAIEndpointSetting, JSONValue(server.url().toString()));
        SettingsStore::shared().set(ResponsesClient::kXAIEndpointSetting, JSONValue(server.url().toString()));
    }

    QCoro::Task<AssistantTurn> send(JSONValue::Array messages, bool streamed = false,
                                    std::vector<ToolDefinition> tools = {}, bool allowTools = true,
                                    QString effort = QStringLiteral("medium"))
    {
        // An empty callback asks for a plain JSON reply and a set one for a stream, so the
        // scripted response must be of the matching kind. The callback receives the whole text so
        // far, not the latest delta, and shown keeps growing until a test clears it.
        LLMClient::TextCallback onText;
        if (streamed)
            onText = [this](const QString& soFar) { shown.push_back(soFar); };
        return client.send(QStringLiteral("gpt-6"), effort, QStringLiteral("You are Vorlex."), std::move(messages),
                           std::move(tools), allowTools, onText, {});
    }

    AssistantTurn oneShot(const QByteArray& reply)
    {
        server.enqueue(ScriptedResponse::json(200, reply));
        return runTask(send(conversation(kHello)));
    }

    // The index counts all requests since the test began, retries included. at() throws when there
    // is no such request, whereas lastBody needs at least one to have arrived.
    JSONValue body(size_t i) const { return JSONValue::parse(server.requests().at(i).body); }
    JSONValue lastBody() const { return JSONValue::parse(server.requests().back().body); }

    // Declared before client, so it is destroyed after it. Both are built before SetUp runs, hence
    // the client has to look up its endpoint when it sends and not when it is constructed.
    ProviderTestServer server;
    ResponsesClient client{AIProvider::openai, HTTPSession(),
                           [] { return std::optional<QString>(QStringLiteral("sk-test")); }};
    std::vector<QString> shown;
};

} // namespace

TEST_F(ResponsesClientTest, SendsTheGoldenRequestForTheSampleConversation)
{
    server.enqueue(ScriptedResponse::json(200, kMinimalReply));
    runTask(send(conversation(kSampleConversation), false, sampleTools(), false));

    ASSERT_EQ(server.requests().size(), 1u);
    const ReceivedRequest& request = server.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1/responses");
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(request.header("authorization"), "Bearer sk-test");
    // Tool outputs carry text, so the image from a result moves into the user message that follows
    // all the outputs, behind a caption. A failed result is marked by the ERROR: prefix. Function
    // arguments travel as JSON inside a string. The tools stay listed although none may be called;
    // "tool_choice":"none" is what forbids them.
    EXPECT_EQ(lastBody(), json(R"J({
      "model":"gpt-6","instructions":"You are Vorlex.","max_output_tokens":16000,"store":false,
      "reasoning":{"effort":"medium"},"include":["reasoning.encrypted_content"],
      "input":[
        {"role":"user","content":[{"type":"input_text","text":"What is on my screen?"},
          {"type":"input_image","image_url":"data:image/png;base64,iVBORw0KGgo="}]},
        {"role":"assistant","content":"Let me look."},
        {"type":"function_call","call_id":"call_1","name":"screenshot","arguments":"{}"},
        {"type":"function_call","call_id":"call_2","name":"read_file","arguments":"{\"path\":\"/tmp/a.txt\"}"},
        {"type":"function_call_output","call_id":"call_1","output":"A window"},
        {"type":"function_call_output","call_id":"call_2","output":"ERROR:\nNo such file"},
        {"type":"function_call_output","call_id":"call_9","output":"(empty result)"},
        {"role":"user","content":[{"type":"input_text","text":"Image from the tool result:"},
          {"type":"input_image","image_url":"data:image/png;base64,/9j/4AAQ"},
          {"type":"input_text","text":"Go on."}]},
        {"role":"assistant","content":"Done."}],
      "tools":[{"type":"function","name":"click","description":"Clicks a point.",
          "parameters":{"type":"object","properties":{"x":{"type":"number"}},"required":["x"]},"strict":false},
        {"type":"web_search"}],
      "tool_choice":"none"})J"));
}

TEST_F(ResponsesClientTest, BodyFollowsEffortToolsAndExchange)
{
    const ToolDefinition tool = functionTool("t", R"({"name":"t","input_schema":{"type":"object"}})");
    struct Case {
        const char* name;
        QString effort;
        std::vector<ToolDefinition> tools;
        bool allowTools;
        bool streamed;
        // Names of top-level keys that the body must have, or must lack in the next field; their
        // values are not compared here.
        std::vector<const char*> present;
        std::vector<const char*> absent;
    };
    // Effort names match by exact case: "Medium" sends no reasoning member, while "max" and "none"
    // do. tool_choice appears when there are tools to forbid, so an empty list leaves out both
    // keys. A hosted tool of another provider is dropped first, and a list holding nothing else
    // then counts as empty.
    const std::vector<Case> cases = {
        {"capitalised effort", "Medium", {}, true, false, {}, {"reasoning", "tools", "tool_choice", "stream"}},
        {"max", "max", {}, true, false, {"reasoning"}, {}},
        {"none", "none", {}, true, false, {"reasoning"}, {}},
        {"no tools, none allowed", "low", {}, false, false, {}, {"tools", "tool_choice"}},
        {"another provider's hosted tool", "low", {ToolDefinition::serverTool("google_search", "")}, false, false, {},
         {"tools", "tool_choice"}},
        {"tools allowed", "low", {tool}, true, false, {"tools"}, {"tool_choice"}},
        {"streamed", "low", {}, true, true, {"stream", "include"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.streamed)
            server.enqueue(ScriptedResponse::sse({completedEvent(kMinimalReply)}));
        else
            server.enqueue(ScriptedResponse::json(200, kMinimalReply));
        runTask(send(conversation(kHello), c.streamed, c.tools, c.allowTools, c.effort));
        const JSONValue sent = lastBody();
        for (const char* key : c.present)
            EXPECT_TRUE(sent.member(key)) << key;
        for (const char* key : c.absent)
            EXPECT_FALSE(sent.member(key)) << key;
        if (c.streamed) {
            EXPECT_EQ(*sent.member("stream"), JSONValue(true));
        }
    }
}

TEST_F(ResponsesClientTest, EachProviderHasItsEndpointKeyAndName)
{
    ResponsesClient grok(AIProvider::grok, HTTPSession(), [] { return std::optional<QString>(QStringLiteral("xai-k")); });
    // Makes the OpenAI setting useless for this test: if the Grok client read the wrong one, its
    // request would not reach the test server.
    SettingsStore::shared().set(ResponsesClient::kOpenAIEndpointSetting, JSONValue("https://api.openai.invalid"));
    // The event has a code but no message to show, so the failure falls back to the general server
    // error with the provider's name.
    server.enqueue(ScriptedResponse::sse({R"({"type":"error","code":"server_error"})"}));
    const ToolDefinition tool = functionTool("t", R"({"name":"t","input_schema":{"type":"object"}})");
    EXPECT_EQ(failure(grok.send("grok-5", "low", "", conversation(kHello), {tool}, true, [](const QString&) {}, {})),
              format("error.api.serverIssue", {QStringLiteral("Grok")}));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests().back().path, "/v1/responses");
    EXPECT_EQ(server.requests().back().header("authorization"), "Bearer xai-k");
    EXPECT_EQ(*lastBody().member("tools"), json(R"([{"type":"function","name":"t","description":"","parameters":{"type":"object"}}])"))
        << "xAI documents no \"strict\": it is sent to OpenAI only";

    // The key callback does return a value here, but an empty one, which must count as no key. The
    // error comes before the endpoint matters, as the OpenAI one is still the unusable host.
    for (AIProvider provider : {AIProvider::openai, AIProvider::grok}) {
        ResponsesClient keyless(provider, HTTPSession(), [] { return std::optional<QString>(QString()); });
        EXPECT_EQ(failure(keyless.send("m", "low", "", conversation(kHello), {}, true, {}, {})),
                  format("error.api.missingKey", {provider.displayName()}));
    }
    // The client made earlier sees the new setting. A plain http address of this kind is refused
    // before sending; the request count, still 1 from the first call, shows that nothing more
    // reached the server.
    SettingsStore::shared().set(ResponsesClient::kXAIEndpointSetting, JSONValue("http://192.168.1.5"));
    EXPECT_EQ(failure(grok.send("grok-5", "low", "", conversation(kHello), {}, true, {}, {})),
              format("error.api.insecureEndpoint", {QStringLiteral("Grok"), QStringLiteral("http://192.168.1.5")}));
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(ResponsesClientTest, RecordedStreamsGiveTheExactTurns)
{
    // texts lists the callback's values in order, as growing text; turn is the finished result in
    // the form turnJSON gives.
    struct Case {
        const char* fixture;
        const char* texts;
        const char* turn;
    };
    // In tokens the last number is input plus output: 1200 + 300 = 1500. The fourth, 1000, is the
    // cached part of the input and is not added again. A stream with function calls and no text
    // does not run the callback, hence the empty list.
    const std::vector<Case> cases = {
        {"responses-text", R"(["Dou","Double bubble."])",
         R"({"rawContent":[{"type":"text","text":"Double bubble."}],"text":"Double bubble.","toolUses":[],
             "stopReason":"end_turn","tokens":[1200,300,0,1000,1500]})"},
        {"responses-reasoning", R"(["Today is ","Today is Friday."])",
         R"({"rawContent":[{"type":"text","text":"Today is Friday."}],"text":"Today is Friday.","toolUses":[],
             "stopReason":"end_turn","tokens":[50,90,0,0,140]})"},
        {"responses-function-calls", "[]",
         R"({"rawContent":[{"type":"tool_use","id":"call_A","name":"click","input":{"x":10,"y":20}},
               {"type":"tool_use","id":"call_B","name":"wait","input":{"seconds":1}}],"text":"",
             "toolUses":[{"id":"call_A","name":"click","input":{"x":10,"y":20}},{"id":"call_B","name":"wait","input":{"seconds":1}}],
             "stopReason":"tool_use","tokens":[400,60,0,0,460]})"},
        {"responses-search", R"(["It is sunny ","It is sunny in Oslo."])",
         R"({"rawContent":[{"type":"text","text":"It is sunny in Oslo."},
               {"type":"server_tool_use","id":"ws_1","name":"web_search",
                "input":{"type":"search","query":"weather Oslo","sources":[{"type":"url","url":"https://example.org/oslo"}]}}],
             "text":"It is sunny in Oslo.","toolUses":[],"stopReason":"end_turn","tokens":[20,10,0,0,30]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        // The list belongs to the fixture, so without this the texts of the previous stream would
        // be compared too.
        shown.clear();
        server.enqueue(recordedStream(QString::fromLatin1(c.fixture)));
        const AssistantTurn turn = runTask(send(conversation(kHello), true));
        EXPECT_EQ(texts(shown), json(c.texts));
        EXPECT_EQ(turnJSON(turn), json(c.turn));
    }
    // Of the four streams just the one with function calls is kept; plain text and a hosted search
    // leave nothing in the store. Its second call, call_B, gets no entry of its own.
    EXPECT_EQ(client.rawTurnOrder(), std::vector<QString>{"call_A"}) << "stored once, under the first call";

    // An error event carries its message at the top level, or nested under "error".
    const std::pair<const char*, const char*> errors[] = {
        {"responses-error", "The server had an error while processing your request."},
        {"responses-error-nested", "Your input exceeds the context window of this model."},
    };
    // The failure arrives after some text was already passed on. That text is not taken back: the
    // callback has seen "Partial" once and the send then ends in an error.
    for (const auto& [fixture, message] : errors) {
        SCOPED_TRACE(fixture);
        shown.clear();
        server.enqueue(recordedStream(QString::fromLatin1(fixture)));
        EXPECT_EQ(failure(send(conversation(kHello), true)), QString::fromLatin1(message));
        EXPECT_EQ(shown, std::vector<QString>{"Partial"});
    }
}

TEST_F(ResponsesClientTest, AToolCallingReplyIsReplayedVerbatimWithItsReasoning)
{
    server.enqueue(recordedStream(QStringLiteral("responses-function-calls")));
    const AssistantTurn turn = runTask(send(conversation(kHello), true));

    // Inserting a block makes the turn differ from what the client returned, but its tool calls
    // keep their ids. The stored reply is found through those, so the inserted text does not reach
    // the request.
    JSONValue::Array edited = turn.rawContent;
    edited.insert(edited.begin(), JSONValue::object({{"type", "text"}, {"text", "edited in the chat"}}));
    JSONValue::Array messages = conversation(kHello);
    messages.push_back(JSONValue::object({{"role", "assistant"}, {"content", JSONValue(edited)}}));
    messages.push_back(json(R"({"role":"user","content":[{"type":"tool_result","tool_use_id":"call_A","content":[{"type":"text","text":"clicked"}]},
                                                       {"type":"tool_result","tool_use_id":"call_B","content":[{"type":"text","text":"waited"}]}]})"));
    // What the stream's final response held, including the reasoning item that the turn's
    // rawContent does not show. It must go back unchanged, with its ids and status.
    const char* storedOutput = R"([
      {"id":"rs_1","type":"reasoning","encrypted_content":"gAAAAABoEncryptedReasoning==","summary":[{"type":"summary_text","text":"**Checking the date**"}]},
      {"id":"fc_1","type":"function_call","status":"completed","arguments":"{\"x\":10,\"y\":20}","call_id":"call_A","name":"click"},
      {"id":"fc_2","type":"function_call","status":"completed","arguments":"{\"seconds\":1}","call_id":"call_B","name":"wait"}])";
    const JSONValue toolOutputs = json(R"([{"type":"function_call_output","call_id":"call_A","output":"clicked"},
                                           {"type":"function_call_output","call_id":"call_B","output":"waited"}])");

    // The server refuses the replayed reasoning once: the same call goes again without it.
    SettingsStore::shared().set(QStringLiteral("analyticsEnabled"), JSONValue(true));
    // Delivers events already posted before the starting count is read, so that they do not blur
    // the difference measured later.
    QCoreApplication::sendPostedEvents();
    // Looks the entry up afresh on each call and takes a missing one as zero, since the name is
    // absent until the first rejection is counted.
    const auto rejections = [] {
        const auto& errors = Metrics::shared().bucket().errors;
        const auto it = errors.find(QStringLiteral("encrypted_content_rejected"));
        return it == errors.end() ? int64_t(0) : it->second;
    };
    const int64_t before = rejections();
    server.enqueue(ScriptedResponse::json(
        400, R"({"error":{"message":"Encrypted content for item rs_1 could not be verified.","type":"invalid_request_error"}})"));
    // The delta says "OK" and the final response "Hi", so the two checks below tell the callback's
    // text from the turn's. The refused request streamed nothing, which leaves "OK" as the sole
    // entry.
    server.enqueue(ScriptedResponse::sse({R"({"type":"response.output_text.delta","delta":"OK"})", completedEvent(kMinimalReply)}));
    shown.clear();
    const AssistantTurn retried = runTask(send(messages, true));
    EXPECT_EQ(retried.text, "Hi");
    EXPECT_EQ(shown, std::vector<QString>{"OK"});

    // Request 0 fetched the function calls, request 1 was refused and request 2 is the retry;
    // body(1) and body(2) below rely on this numbering.
    ASSERT_EQ(server.requests().size(), 3u) << "exactly one retry";
    // Six items in the end: the user message, the three stored ones and the two tool outputs. The
    // reasoning item therefore sits at index 1, which is the one erased for the retry.
    JSONValue::Array expected = conversation(R"([{"role":"user","content":"Hello"}])");
    for (const JSONValue& item : conversation(storedOutput))
        expected.push_back(item);
    for (const JSONValue& item : *toolOutputs.arrayValue())
        expected.push_back(item);
    EXPECT_EQ(*body(1).member("input"), JSONValue(expected)) << "the stored output, edited text or not";
    EXPECT_TRUE(body(1).member("include"));

    expected.erase(expected.begin() + 1);
    EXPECT_EQ(*body(2).member("input"), JSONValue(expected)) << "the retry drops the reasoning item";
    // A retry without reasoning also stops asking for encrypted reasoning in the reply.
    EXPECT_FALSE(body(2).member("include"));
    // The count may change only once the event loop has run, so this waits for it. Analytics go
    // off again afterwards, before the further refusals below.
    EXPECT_TRUE(processEventsUntil([&] { return rejections() == before + 1; }));
    SettingsStore::shared().set(QStringLiteral("analyticsEnabled"), JSONValue(false));

    struct Case {
        const char* message;
        // How many times the conversation is posted: 2 when the message leads to a retry, 1 when
        // the error is returned at once. It is also the number of refusals queued.
        size_t requests;
        QString expected;
    };
    // A retry needs a message that mentions encrypted content, in upper or lower case, or one that
    // names both include and reasoning. Either of those two words alone is an ordinary bad
    // request. When the retry is refused as well, its error is returned and there is no third
    // attempt.
    const std::vector<Case> cases = {
        {"ENCRYPTED content rejected again", 2, format("error.api.badRequest", {QStringLiteral("ENCRYPTED content rejected again")})},
        {"The include parameter needs reasoning models", 2,
         format("error.api.badRequest", {QStringLiteral("The include parameter needs reasoning models")})},
        {"Unknown include value", 1, format("error.api.badRequest", {QStringLiteral("Unknown include value")})},
        {"reasoning is not supported", 1, format("error.api.badRequest", {QStringLiteral("reasoning is not supported")})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const size_t sent = server.requests().size();
        // The message is pasted into the JSON without escaping, so the cases must not contain
        // quotes or backslashes.
        const QByteArray error = R"({"error":{"message":")" + QByteArray(c.message) + "\"}}";
        for (size_t i = 0; i < c.requests; ++i)
            server.enqueue(ScriptedResponse::json(400, error));
        EXPECT_EQ(failure(send(messages)), c.expected);
        EXPECT_EQ(server.requests().size() - sent, c.requests);
    }
}

TEST_F(ResponsesClientTest, StreamsEndOnlyWithACompletionEvent)
{
    struct Case {
        const char* name;
        QList<QByteArray> events;
        QString failure; // empty: a turn with this stop reason
        const char* stopReason;
    };
    const QString serverIssue = format("error.api.serverIssue", {QStringLiteral("OpenAI")});
    // The end of the connection does not count as completion. The outcome is settled from the last
    // completion event once the stream is over: a good response after a failed one gives a turn,
    // and a completion lacking its response cancels an earlier good one. A failed response reports
    // its message, else its code, else a general text. An incomplete one gives its reason as the
    // stop reason, else "incomplete".
    const std::vector<Case> cases = {
        {"deltas but no completion", {R"({"type":"response.output_text.delta","delta":"Hel"})"}, serverIssue, ""},
        {"a completion without its response",
         {completedEvent(kMinimalReply), R"({"type":"response.completed"})"}, serverIssue, ""},
        {"an error event without a message", {R"({"type":"error","code":"x"})"}, serverIssue, ""},
        {"incomplete with a reason",
         {R"({"type":"response.incomplete","response":{"status":"incomplete","incomplete_details":{"reason":"max_output_tokens"},"output":[]}})"},
         {}, "max_output_tokens"},
        {"incomplete without one", {R"({"type":"response.incomplete","response":{"status":"incomplete","output":[]}})"}, {},
         "incomplete"},
        {"failed with a message",
         {R"({"type":"response.failed","response":{"status":"failed","error":{"code":"server_error","message":"Boom"}}})"},
         format("error.api.badRequest", {QStringLiteral("Boom")}), ""},
        {"failed with a code", {R"({"type":"response.failed","response":{"status":"failed","error":{"code":"rate_limit_exceeded"}}})"},
         format("error.api.badRequest", {QStringLiteral("rate_limit_exceeded")}), ""},
        {"failed with nothing", {R"({"type":"response.failed","response":{"status":"failed"}})"},
         format("error.api.badRequest", {text("error.api.unspecified")}), ""},
        {"the last completion wins",
         {R"({"type":"response.failed","response":{"status":"failed"}})", completedEvent(kMinimalReply)}, {}, "end_turn"},
        {"a completion that is no object", {R"({"type":"response.completed","response":"done"})"}, {}, "end_turn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.enqueue(ScriptedResponse::sse(c.events));
        if (!c.failure.isEmpty()) {
            EXPECT_EQ(failure(send(conversation(kHello), true)), c.failure);
        } else {
            EXPECT_EQ(runTask(send(conversation(kHello), true)).stopReason, c.stopReason);
        }
    }

    shown.clear();
    // Raw bytes, to test how lines are read. "data:" without the blank, an event without a type
    // and a line that is not JSON are skipped. A missing or numeric delta adds nothing but still
    // runs the callback, hence "Hel" three times. The \r before the line end does no harm, and a
    // delta after the completion still reaches the callback as "Hello!".
    server.enqueue(ScriptedResponse::chunks({{
        "data: {\"type\":\"response.output_text.delta\",\"delta\":\"Hel\"}\n"
        "data:{\"type\":\"response.output_text.delta\",\"delta\":\"no blank\"}\n"
        "data: {\"type\":\"response.output_text.delta\"}\n"
        "data: {\"type\":\"response.output_text.delta\",\"delta\":5}\n"
        "data: {\"delta\":\"untyped\"}\n"
        "data: not json\n"
        "data: {\"type\":\"response.output_text.delta\",\"delta\":\"lo\"}\r\n"
        "data: " + completedEvent(kMinimalReply) + "\n"
        "data: {\"type\":\"response.output_text.delta\",\"delta\":\"!\"}\n\n"}}));
    EXPECT_EQ(runTask(send(conversation(kHello), true)).text, "Hi") << "the text comes from the final response";
    EXPECT_EQ(shown, (std::vector<QString>{"Hel", "Hel", "Hel", "Hello", "Hello!"}));
}

TEST_F(ResponsesClientTest, TheFinalResponseIsReadIntoTheMessagesForm)
{
    // Usable items stand among broken ones, to show that a bad item is dropped or given a default
    // without losing its neighbours.
    const AssistantTurn turn = oneShot(R"({"status":"completed","output":[
        {"type":"reasoning","id":"rs","encrypted_content":"e"},
        {"type":"message","content":[{"type":"output_text","text":"One"},{"type":"output_text","text":""},
                                     {"type":"output_text","text":" Two "},{"type":"output_audio"},"bare"]},
        {"type":"message","content":"flat"},
        {"type":"message","content":[{"type":"output_text","text":"Three\n"}]},
        {"type":"function_call","call_id":"c1","name":"open","arguments":"{not json"},
        {"type":"function_call","call_id":"c2","name":"noargs"},
        {"type":"function_call","call_id":"c3","name":"numeric","arguments":7},
        {"type":"function_call","name":"no id","arguments":"{}"},
        {"type":"code_interpreter_call","id":"ci_1"},
        {"type":"web_search_call"},
        {"id":"untyped"},
        "not an object"],
      "usage":{"input_tokens":1200,"output_tokens":300,"input_tokens_details":{"cached_tokens":1000}}})");
    // Text parts from all messages are joined by line breaks, with empty ones and other types left
    // out. rawContent keeps the outer whitespace that text trims, as "Three\n" against "Three"
    // shows. Arguments that do not parse become null, while absent or non-string ones become {}. A
    // function call without an id is dropped, but a search without one gets "ws". A function call
    // decides the stop reason even when a search is present.
    EXPECT_EQ(turnJSON(turn), json(R"({"rawContent":[
        {"type":"text","text":"One\n Two \nThree\n"},
        {"type":"tool_use","id":"c1","name":"open","input":null},
        {"type":"tool_use","id":"c2","name":"noargs","input":{}},
        {"type":"tool_use","id":"c3","name":"numeric","input":{}},
        {"type":"server_tool_use","id":"ws","name":"web_search","input":{}}],
      "text":"One\n Two \nThree","toolUses":[{"id":"c1","name":"open","input":null},{"id":"c2","name":"noargs","input":{}},
        {"id":"c3","name":"numeric","input":{}}],
      "stopReason":"tool_use","tokens":[1200,300,0,1000,1500]})"));

    struct Case {
        const char* reply;
        const char* stopReason;
    };
    // A search with no text yet pauses the turn; once there is text the turn has ended. A reason
    // that is not a string falls back to "incomplete", and an output that is not an array counts
    // as empty. A reply that is no object at all still gives an ended turn.
    const std::vector<Case> cases = {
        {R"({"output":[{"type":"web_search_call","action":{"query":"q"}}]})", "pause_turn"},
        {R"({"output":[{"type":"web_search_call"},{"type":"message","content":[{"type":"output_text","text":"found"}]}]})", "end_turn"},
        {R"({"status":"incomplete","incomplete_details":{"reason":7},"output":{}})", "incomplete"},
        {R"([1,2])", "end_turn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(oneShot(c.reply).stopReason, c.stopReason);
    }
}

TEST_F(ResponsesClientTest, FailedRepliesStoreNothing)
{
    struct Case {
        const char* name;
        ScriptedResponse response;
        QString expected;
    };
    // A status of 200 is not enough for success: a refusal or a failed status turns the whole
    // reply into an error, even with a function call beside it. Without a readable message a 400
    // gets a general text, and a 401 uses the fixed key message whatever the provider wrote.
    const std::vector<Case> cases = {
        {"a refusal after a function call",
         ScriptedResponse::json(200, R"({"output":[{"type":"function_call","call_id":"r1","name":"f"},
             {"type":"message","content":[{"type":"refusal","refusal":"I can't help with that."}]}]})"),
         format("error.api.refused", {QStringLiteral("OpenAI"), QStringLiteral("I can't help with that.")})},
        {"a refusal without its text", ScriptedResponse::json(200, R"({"output":[{"type":"message","content":[{"type":"refusal"}]}]})"),
         format("error.api.refused", {QStringLiteral("OpenAI"), text("error.api.unspecified")})},
        {"a failed response", ScriptedResponse::json(200, R"({"status":"failed","error":{"message":"m"},"output":[{"type":"function_call","call_id":"r2","name":"f"}]})"),
         format("error.api.badRequest", {QStringLiteral("m")})},
        {"a body that is no JSON", ScriptedResponse::text(200, "upstream connect error"),
         format("error.api.badReply", {QStringLiteral("OpenAI")})},
        {"400 without a JSON body", ScriptedResponse::text(400, "<html>400 Bad Request</html>", "text/html"),
         format("error.api.badRequest", {text("error.api.invalidRequest")})},
        {"401", ScriptedResponse::json(401, R"({"error":{"message":"Incorrect API key provided"}})"), text("error.api.invalidKey")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.enqueue(c.response);
        EXPECT_EQ(failure(send(conversation(kHello))), c.expected);
    }
    // One client served all the cases, so an empty store shows that neither r1 nor r2 was kept,
    // although their replies held function calls.
    EXPECT_TRUE(client.rawTurnOrder().empty());
    EXPECT_EQ(server.requests().size(), cases.size()) << "none of these is a refused reasoning replay";
}

TEST_F(ResponsesClientTest, TheStoreKeepsTheNewest200Replies)
{
    // Each reply has its own call id and its own encrypted content, so a replay that returned the
    // wrong stored reply would not compare equal.
    const auto reply = [](int i) {
        return json(("{\"output\":[{\"type\":\"reasoning\",\"id\":\"rs\",\"encrypted_content\":\"enc" + std::to_string(i)
                     + "\"},{\"type\":\"function_call\",\"call_id\":\"call_" + std::to_string(i)
                     + "\",\"name\":\"f\",\"arguments\":\"{}\"}]}")
                        .c_str());
    };
    std::vector<AssistantTurn> turns;
    // Replies 0 to 200 are 201 in number, one more than the store keeps, so just call_0 is
    // evicted. The turns are kept here because a replay starts from their rawContent.
    for (int i = 0; i <= 200; ++i)
        turns.push_back(client.parseOutput(reply(i)));
    const std::vector<QString> order = client.rawTurnOrder();
    ASSERT_EQ(order.size(), 200u);
    EXPECT_EQ(order.front(), "call_1");
    EXPECT_EQ(order.back(), "call_200");

    // The ids in rawContent lead to the stored output. The flag decides whether its reasoning
    // items are included.
    const auto replayed = [&](int i, bool replayReasoning) {
        return JSONValue(client.replayItems(turns[size_t(i)].rawContent, replayReasoning));
    };
    EXPECT_EQ(replayed(0, true), json(R"([{"type":"function_call","call_id":"call_0","name":"f","arguments":"{}"}])"))
        << "an evicted reply is rebuilt, without reasoning";
    EXPECT_EQ(replayed(1, true), JSONValue(*reply(1).member("output")));
    // The reply is still stored; its reasoning is merely filtered out, which gives the same shape
    // as rebuilding an evicted one.
    EXPECT_EQ(replayed(1, false), json(R"([{"type":"function_call","call_id":"call_1","name":"f","arguments":"{}"}])"));

    // Storing call_1 again moves it behind call_200 without adding an entry, so call_2 is now the
    // oldest. The next new reply evicts call_2 and leaves call_3 in front. Had call_1 kept its old
    // place, it would have been evicted instead.
    client.parseOutput(reply(1));
    EXPECT_EQ(client.rawTurnOrder().back(), "call_1") << "a reply stored again is the newest";
    EXPECT_EQ(client.rawTurnOrder().size(), 200u);
    client.parseOutput(json(R"({"output":[{"type":"function_call","call_id":"call_new","name":"f"}]})"));
    EXPECT_EQ(client.rawTurnOrder().front(), "call_3");
    EXPECT_EQ(replayed(1, true), JSONValue(*reply(1).member("output")));
}

TEST_F(ResponsesClientTest, MessagesBecomeInputItems)
{
    // Stores a reply under k1 whose reasoning items have empty or absent encrypted content. The
    // last case below replays it: both are left out even though reasoning is asked for, while the
    // empty message stays.
    client.parseOutput(json(R"({"output":[{"type":"reasoning","id":"r0","encrypted_content":""},
        {"type":"reasoning","id":"r1"},{"type":"message","role":"assistant","content":[]},
        {"type":"function_call","call_id":"k1","name":"f","arguments":"{}"}]})"));
    struct Case {
        const char* message;
        const char* items;
    };
    // A missing role means user, and content without usable text gives no item. In the long case
    // the outputs come first and the images follow in one user message, each behind a caption; the
    // type defaults to image/png. The result without an id is dropped along with its image BB. An
    // error without content is still marked "ERROR:", and an image alone leaves an empty output.
    // For the assistant, thinking and hosted tool blocks are dropped, as is a call whose id is the
    // number 7.
    const std::vector<Case> cases = {
        {R"({"role":"user","content":""})", "[]"},
        {R"({"content":"no role"})", R"([{"role":"user","content":"no role"}])"},
        {R"({"role":"system","content":"kept role"})", R"([{"role":"system","content":"kept role"}])"},
        {R"({"role":"user"})", "[]"},
        {R"({"role":"user","content":{"type":"text"}})", "[]"},
        {R"("a string")", "[]"},
        {R"({"role":"user","content":[
            {"type":"tool_result","tool_use_id":"t1","content":[{"type":"text","text":"seen"},{"type":"image","source":{"media_type":"image/jpeg","data":"AA"}}]},
            {"type":"text","text":"next"},{"type":"text","text":""},
            {"type":"tool_result","content":[{"type":"image","source":{"data":"BB"}}]},
            {"type":"tool_result","tool_use_id":"t2","is_error":true},
            {"type":"tool_result","tool_use_id":"t3","content":[{"type":"image","source":{"data":"CC"}}]},
            {"type":"image","source":{"data":""}},{"type":"thinking"},"bare"]})",
         R"([{"type":"function_call_output","call_id":"t1","output":"seen"},
             {"type":"function_call_output","call_id":"t2","output":"ERROR:"},
             {"type":"function_call_output","call_id":"t3","output":""},
             {"role":"user","content":[{"type":"input_text","text":"Image from the tool result:"},
               {"type":"input_image","image_url":"data:image/jpeg;base64,AA"},{"type":"input_text","text":"next"},
               {"type":"input_text","text":"Image from the tool result:"},{"type":"input_image","image_url":"data:image/png;base64,CC"}]}])"},
        {R"({"role":"assistant","content":[{"type":"thinking","thinking":"t"},{"type":"server_tool_use","id":"ws"}]})", "[]"},
        {R"({"role":"assistant","content":[{"type":"text","text":"a"},{"type":"text","text":"b"}]})",
         R"([{"role":"assistant","content":"a\nb"}])"},
        {R"({"role":"assistant","content":[{"type":"tool_use","id":7,"name":"f"},{"type":"tool_use","id":"x","name":"g","input":[1]}]})",
         R"([{"type":"function_call","call_id":"x","name":"g","arguments":"[1]"}])"},
        {R"({"role":"assistant","content":[{"type":"tool_use","id":"k1","name":"f","input":{}}]})",
         R"([{"type":"message","role":"assistant","content":[]},{"type":"function_call","call_id":"k1","name":"f","arguments":"{}"}])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The flag asks for stored reasoning to be included, so its absence from the k1 case comes
        // from the items themselves.
        EXPECT_EQ(JSONValue(client.inputItems(json(c.message), true)), json(c.items));
    }
}

TEST_F(ResponsesClientTest, APDFTravelsAsTheEncodersText)
{
    const JSONValue document = json(R"({"type":"document","title":"notes.pdf",
        "source":{"type":"base64","media_type":"application/pdf","data":"JVBERi0xLjQK"}})");
    const JSONValue::Array items = client.inputItems(
        JSONValue::object({{"role", "user"}, {"content", JSONValue::array({document, JSONValue::object({{"type", "text"}, {"text", "Sum up."}})})}}),
        true);
    // The expected parts are built with the encoder itself, so the test holds whatever text it
    // finds in this tiny document. If it finds none, the document adds no part and the user's own
    // text stands alone.
    JSONValue::Array parts;
    if (auto text = AttachmentEncoder::documentText(document))
        parts.push_back(JSONValue::object({{"type", "input_text"}, {"text", JSONValue(*text)}}));
    parts.push_back(json(R"({"type":"input_text","text":"Sum up."})"));
    // Document and question must arrive in one user message, in their original order.
    EXPECT_EQ(JSONValue(items), JSONValue::array({JSONValue::object({{"role", "user"}, {"content", JSONValue(parts)}})}));
}
