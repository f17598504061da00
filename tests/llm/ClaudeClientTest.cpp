#include "foundation/SettingsStore.h"
#include "llm/ClaudeClient.h"
#include "support/ClientTestKit.h"
#include "support/ManualClock.h"

using namespace vorlex;
using namespace vorlex::test;
using namespace std::chrono_literals;

namespace {

const char* const kHello = R"([{"role":"user","content":"Hello"}])";

const QByteArray kMinimalReply =
    R"({"id":"msg_1","type":"message","role":"assistant","model":"claude-sonnet-4-5","content":[{"type":"text","text":"Hi"}],"stop_reason":"end_turn"})";

class ClaudeClientTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The usage statistics would arm timers of their own on the manual clock.
        SettingsStore::shared().set(QStringLiteral("analyticsEnabled"), JSONValue(false));
        useEndpoint(server.url().toString());
    }

    void useEndpoint(const QString& endpoint)
    {
        SettingsStore::shared().set(ClaudeClient::kEndpointSetting, JSONValue(endpoint));
    }

    // Sends through the client; the texts the callback saw are kept in texts.
    QCoro::Task<AssistantTurn> send(Call call)
    {
        LLMClient::TextCallback onText;
        if (call.streamed)
            onText = [this](const QString& soFar) { texts.push_back(soFar); };
        return client.send(call.modelOr(QStringLiteral("claude-sonnet-4-5")), call.effort, call.system,
                           call.messages, call.tools, call.allowTools, onText, call.token);
    }

    AssistantTurn streamReply(const QList<QByteArray>& payloads)
    {
        server.enqueue(ScriptedResponse::sse(payloads));
        return runTask(send(Call(conversation(kHello), true)));
    }

    JSONValue receivedBody(size_t i = 0) const { return JSONValue::parse(server.requests().at(i).body); }

    ManualClock clock;
    ProviderTestServer server;
    ClaudeClient client{HTTPSession(), [] { return std::optional<QString>(QStringLiteral("sk-ant-test")); }};
    std::vector<QString> texts;
};

} // namespace

TEST_F(ClaudeClientTest, SendsTheGoldenRequestForAConversationWithToolsAndImages)
{
    server.enqueue(ScriptedResponse::json(200, kMinimalReply));
    const JSONValue::Array messages = conversation(R"([
      {"role":"user","content":[{"type":"text","text":"What is on my screen?"},
        {"type":"image","source":{"type":"base64","media_type":"image/png","data":"iVBORw0KGgo="}}]},
      {"role":"assistant","content":[{"type":"text","text":"Let me look."},
        {"type":"tool_use","id":"toolu_1","name":"screenshot","input":{}}]},
      {"role":"user","content":[{"type":"tool_result","tool_use_id":"toolu_1","content":[
        {"type":"text","text":"A window"},
        {"type":"image","source":{"type":"base64","media_type":"image/jpeg","data":"/9j/4AAQ"}}]}]}])");
    ToolDefinition click;
    click.name = QStringLiteral("click");
    click.payload = *json(R"({"name":"click","description":"Clicks a point.",
        "input_schema":{"type":"object","properties":{"x":{"type":"number"}},"required":["x"]}})")
                         .objectValue();
    JSONValue::Object maxUses;
    maxUses.insert_or_assign("max_uses", JSONValue(50));
    const std::vector<ToolDefinition> tools = {click,
                                               ToolDefinition::serverTool("web_search", "web_search_20260209", maxUses)};

    runTask(send(Call(messages).offering(tools, false)));

    ASSERT_EQ(server.requests().size(), 1u);
    const auto& request = server.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1/messages");
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(request.header("x-api-key"), "sk-ant-test");
    EXPECT_EQ(request.header("anthropic-version"), "2023-06-01");
    EXPECT_FALSE(request.hasHeader("anthropic-beta"));
    EXPECT_EQ(receivedBody(), json(R"({
      "model":"claude-sonnet-4-5","max_tokens":16000,
      "system":[{"type":"text","text":"You are Vorlex.","cache_control":{"type":"ephemeral","ttl":"1h"}}],
      "messages":[
        {"role":"user","content":[{"type":"text","text":"What is on my screen?"},
          {"type":"image","source":{"type":"base64","media_type":"image/png","data":"iVBORw0KGgo="}}]},
        {"role":"assistant","content":[{"type":"text","text":"Let me look."},
          {"type":"tool_use","id":"toolu_1","name":"screenshot","input":{}}]},
        {"role":"user","content":[{"type":"tool_result","tool_use_id":"toolu_1","content":[
          {"type":"text","text":"A window"},
          {"type":"image","source":{"type":"base64","media_type":"image/jpeg","data":"/9j/4AAQ"}}],
          "cache_control":{"type":"ephemeral"}}]}],
      "output_config":{"effort":"medium"},
      "tools":[{"name":"click","description":"Clicks a point.",
          "input_schema":{"type":"object","properties":{"x":{"type":"number"}},"required":["x"]}},
        {"type":"web_search_20260209","name":"web_search","max_uses":50}],
      "tool_choice":{"type":"none"}})"));
}

TEST_F(ClaudeClientTest, BodyKeysFollowModelToolsAndExchange)
{
    ToolDefinition tool;
    tool.name = QStringLiteral("t");
    tool.payload = *json(R"({"name":"t","description":"d","input_schema":{"type":"object"}})").objectValue();
    struct Case {
        const char* name;
        Call call;
        std::vector<const char*> present;
        std::vector<const char*> absent;
    };
    std::vector<Case> cases = {
        {"haiku 4 has no effort", Call(conversation(kHello)).to("claude-haiku-4-5"), {}, {"output_config"}},
        {"haiku 5 has the effort", Call(conversation(kHello)).to("claude-haiku-5-5"), {"output_config"}, {}},
        {"no tools and no tool use", Call(conversation(kHello)).offering({}, false), {}, {"tools", "tool_choice", "stream"}},
        {"tools allowed", Call(conversation(kHello)).offering({tool}, true), {"tools"}, {"tool_choice"}},
        {"streamed", Call(conversation(kHello), true), {"stream"}, {}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = server.requests().size();
        if (c.call.streamed)
            server.enqueue(ScriptedResponse::sse({}));
        else
            server.enqueue(ScriptedResponse::json(200, kMinimalReply));
        runTask(send(c.call));
        ASSERT_EQ(server.requests().size(), before + 1);
        const JSONValue body = receivedBody(before);
        for (const char* key : c.present)
            EXPECT_TRUE(body.member(key)) << key;
        for (const char* key : c.absent)
            EXPECT_FALSE(body.member(key)) << key;
        EXPECT_EQ(body.member("messages")->arrayValue()->back(), json(R"({"role":"user","content":"Hello"})"))
            << "a plain string content carries no mark";
        if (c.call.streamed) {
            EXPECT_EQ(*body.member("stream"), JSONValue(true));
        }
    }
}

TEST_F(ClaudeClientTest, ReusesTheContainerOnlyWhileTheConversationShowsAServerToolUse)
{
    server.enqueue(ScriptedResponse::json(
        200, R"({"id":"msg_1","model":"m","content":[],"stop_reason":"end_turn","container":{"id":"cont_1"}})"));
    server.enqueue(ScriptedResponse::json(200, kMinimalReply));
    server.enqueue(ScriptedResponse::json(200, kMinimalReply));
    runTask(send(Call(conversation(kHello))));
    EXPECT_EQ(client.lastContainerID(), QStringLiteral("cont_1"));

    runTask(send(Call(conversation(R"([{"role":"user","content":[{"type":"server_tool_use","id":"s"}]},
                                   {"role":"assistant","content":"plain"},{"role":"user","content":"go"}])"))));
    EXPECT_FALSE(receivedBody(1).member("container"));

    runTask(send(Call(conversation(R"([{"role":"user","content":"find"},
        {"role":"assistant","content":[{"type":"server_tool_use","id":"srvtoolu_1","name":"web_search","input":{}}]},
        {"role":"user","content":"go on"}])"))));
    EXPECT_EQ(*receivedBody(2).member("container"), JSONValue("cont_1"));
    EXPECT_EQ(client.lastContainerID(), QStringLiteral("cont_1")) << "a reply without a container keeps the id";
}

TEST_F(ClaudeClientTest, AMissingOrBrokenKeyOrAnInsecureEndpointSendsNothing)
{
    for (const std::optional<QString>& key : {std::optional<QString>(), std::optional<QString>(QString())}) {
        ClaudeClient keyless(HTTPSession(), [key] { return key; });
        EXPECT_EQ(failure(keyless.send("m", "medium", "", conversation(kHello), {}, true, {}, {})),
                  format("error.api.missingKey", {QStringLiteral("Claude")}));
    }
    // A key pasted with a line break, a tab or another control character is the key's fault.
    for (const char* pasted : {"sk-ant-test\n", "sk-ant\r\nX-Injected: 1", "sk-ant\ttest", "sk-ant\x7f"}) {
        ClaudeClient broken(HTTPSession(), [pasted] { return std::optional<QString>(QString::fromLatin1(pasted)); });
        EXPECT_EQ(failure(broken.send("m", "medium", "", conversation(kHello), {}, true, {}, {})),
                  text("error.api.invalidKey"))
            << pasted;
    }
    for (const QString& endpoint : {QStringLiteral("http://example.com"), QStringLiteral("http://10.0.0.1:8080"),
                                   QStringLiteral("ftp://127.0.0.1"), QStringLiteral("not a url")}) {
        useEndpoint(endpoint);
        EXPECT_EQ(failure(send(Call(conversation(kHello)))),
                  format("error.api.insecureEndpoint", {QStringLiteral("Claude"), endpoint}))
            << endpoint.toStdString();
    }
    EXPECT_TRUE(server.requests().empty());

    server.enqueue(ScriptedResponse::json(200, kMinimalReply));
    useEndpoint(QStringLiteral("http://localhost:%1/").arg(server.port()));
    EXPECT_EQ(runTask(send(Call(conversation(kHello)))).text, "Hi");
}

TEST_F(ClaudeClientTest, StreamedReplyGivesTheExactTurn)
{
    const AssistantTurn turn = streamReply({
        R"({"type":"message_start","message":{"id":"msg_1","type":"message","role":"assistant","model":"claude-sonnet-4-5","content":[],"usage":{"input_tokens":12,"cache_creation_input_tokens":100,"cache_read_input_tokens":2000,"output_tokens":1,"cache_creation":{"ephemeral_5m_input_tokens":40,"ephemeral_1h_input_tokens":60}},"container":{"id":"cont_9"}}})",
        R"({"type": "ping"})",
        R"({"type":"content_block_start","index":0,"content_block":{"type":"thinking","thinking":"","signature":""}})",
        R"({"type":"content_block_delta","index":0,"delta":{"type":"thinking_delta","thinking":"Look at "}})",
        R"({"type":"content_block_delta","index":0,"delta":{"type":"thinking_delta","thinking":"the screen."}})",
        R"({"type":"content_block_delta","index":0,"delta":{"type":"signature_delta","signature":"sig=="}})",
        R"({"type":"content_block_stop","index":0})",
        R"({"type":"content_block_start","index":1,"content_block":{"type":"text","text":""}})",
        R"({"type":"content_block_delta","index":1,"delta":{"type":"text_delta","text":"I will "}})",
        R"({"type":"content_block_delta","index":1,"delta":{"type":"text_delta","text":"search."}})",
        R"({"type":"content_block_delta","index":42,"delta":{"type":"text_delta","text":"ghost"}})",
        R"({"type":"content_block_start","index":2,"content_block":{"type":"server_tool_use","id":"srvtoolu_1","name":"web_search","input":{}}})",
        R"({"type":"content_block_delta","index":2,"delta":{"type":"input_json_delta","partial_json":"{\"query\": \"weather"}})",
        R"({"type":"content_block_delta","index":2,"delta":{"type":"input_json_delta","partial_json":" Oslo\"}"}})",
        R"({"type":"content_block_start","index":3,"content_block":{"type":"web_search_tool_result","tool_use_id":"srvtoolu_1","content":[{"type":"web_search_result","url":"https://example.org","title":"Weather"}]}})",
        R"({"type":"content_block_start","index":4,"content_block":{"type":"text","text":""}})",
        R"({"type":"content_block_delta","index":4,"delta":{"type":"citations_delta","citation":{"type":"web_search_result_location","url":"https://example.org","cited_text":"Sunny"}}})",
        R"({"type":"content_block_delta","index":4,"delta":{"type":"text_delta","text":"It is sunny."}})",
        R"({"type":"content_block_start","index":5,"content_block":{"type":"tool_use","id":"toolu_7","name":"click","input":{}}})",
        R"({"type":"content_block_delta","index":5,"delta":{"type":"input_json_delta","partial_json":""}})",
        R"({"type":"content_block_delta","index":5,"delta":{"type":"input_json_delta","partial_json":"{\"x\": 10, "}})",
        R"({"type":"content_block_delta","index":5,"delta":{"type":"input_json_delta","partial_json":"\"y\": 20}"}})",
        R"({"type":"content_block_start","index":6,"content_block":{"type":"tool_use","id":"toolu_8","name":"wait","input":{"seconds":1}}})",
        R"({"type":"content_block_start","index":7,"content_block":{"type":"tool_use","id":"toolu_9","name":"broken","input":{}}})",
        R"({"type":"content_block_delta","index":7,"delta":{"type":"input_json_delta","partial_json":"{\"x\": "}})",
        R"({"type":"message_delta","delta":{"stop_reason":"tool_use","stop_sequence":null},"usage":{"output_tokens":321}})",
        R"({"type":"message_stop"})",
    });

    EXPECT_EQ(texts, (std::vector<QString>{"I will ", "I will search.", "I will search.", "I will search.\nIt is sunny."}));
    EXPECT_EQ(JSONValue(turn.rawContent), json(R"([
      {"type":"thinking","thinking":"Look at the screen.","signature":"sig=="},
      {"type":"text","text":"I will search."},
      {"type":"server_tool_use","id":"srvtoolu_1","name":"web_search","input":{"query":"weather Oslo"}},
      {"type":"web_search_tool_result","tool_use_id":"srvtoolu_1","content":[{"type":"web_search_result","url":"https://example.org","title":"Weather"}]},
      {"type":"text","text":"It is sunny.","citations":[{"type":"web_search_result_location","url":"https://example.org","cited_text":"Sunny"}]},
      {"type":"tool_use","id":"toolu_7","name":"click","input":{"x":10,"y":20}},
      {"type":"tool_use","id":"toolu_8","name":"wait","input":{"seconds":1}},
      {"type":"tool_use","id":"toolu_9","name":"broken","input":null}])"));
    EXPECT_EQ(turn.text, "I will search.\nIt is sunny.");
    ASSERT_EQ(turn.toolUses.size(), 3u) << "the server tool use is the provider's own";
    EXPECT_EQ(turn.toolUses[0].id, "toolu_7");
    EXPECT_EQ(turn.toolUses[0].name, "click");
    EXPECT_EQ(turn.toolUses[0].input, json(R"({"x":10,"y":20})"));
    EXPECT_EQ(turn.toolUses[1].input, json(R"({"seconds":1})"));
    EXPECT_TRUE(turn.toolUses[2].input.isNull());
    EXPECT_EQ(turn.stopReason, "tool_use");
    EXPECT_EQ(turn.inputTokens, 12);
    EXPECT_EQ(turn.outputTokens, 321);
    EXPECT_EQ(turn.cacheWriteTokens, 100);
    EXPECT_EQ(turn.cacheReadTokens, 2000);
    EXPECT_EQ(turn.totalTokens, 2433);
    EXPECT_EQ(client.lastContainerID(), QStringLiteral("cont_9"));
}

TEST_F(ClaudeClientTest, StreamSkipsLinesThatAreNoUsableEvents)
{
    server.enqueue(ScriptedResponse::chunks({{
        "event: content_block_start\n"
        ": a comment\n"
        "id: 7\n"
        "data: {\"type\":\"content_block_start\",\"index\":0,\"content_block\":{\"type\":\"text\",\"text\":\"\"}}\n"
        "\n"
        "data:{\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"no blank\"}}\n"
        "data: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"trunc\n"
        "data: [\"not\", \"an object\"]\n"
        "data: {\"type\": 5}\n"
        "data: {\"type\":\"mystery_event\",\"index\":0}\n"
        "data: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"\xff\xfe\"}}\n"
        "data: {\"type\":\"content_block_delta\",\"index\":\"0\",\"delta\":{\"type\":\"text_delta\",\"text\":\"string index\"}}\n"
        "data: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":\"flat\"}\n"
        "data: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"kept\"}}\r\n"
        "data: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":null}}\n"
        "\n"}}));
    const AssistantTurn turn = runTask(send(Call(conversation(kHello), true)));
    EXPECT_EQ(texts, std::vector<QString>{"kept"});
    EXPECT_EQ(turn.text, "kept");
    EXPECT_EQ(turn.stopReason, "end_turn");
}

TEST_F(ClaudeClientTest, LinesAndCharactersSplitAcrossReadsArriveWhole)
{
    const QByteArray delta = "data: {\"type\":\"content_block_delta\",\"index\":0,"
                             "\"delta\":{\"type\":\"text_delta\",\"text\":\"Gr\xc3\xbc\xc3\x9f" "e\"}}\n\n";
    const qsizetype inCharacter = delta.indexOf("\xc3\x9f") + 1;
    server.enqueue(ScriptedResponse::chunks({
        {"data: {\"type\":\"content_block_start\",\"index\":0,\"con"},
        {"tent_block\":{\"type\":\"text\",\"text\":\"\"}}\r", 20ms},
        {"\n\r\n" + delta.left(inCharacter), 20ms},
        {delta.mid(inCharacter), 20ms},
    }));
    const AssistantTurn turn = runTask(send(Call(conversation(kHello), true)));
    EXPECT_EQ(texts, std::vector<QString>{QStringLiteral("Grüße")});
    EXPECT_EQ(turn.text, QStringLiteral("Grüße"));
}

TEST_F(ClaudeClientTest, EmptyStreamGivesAnEmptyTurn)
{
    const AssistantTurn turn = streamReply({});
    EXPECT_TRUE(turn.rawContent.empty());
    EXPECT_EQ(turn.text, "");
    EXPECT_TRUE(turn.toolUses.empty());
    EXPECT_EQ(turn.stopReason, "end_turn");
    EXPECT_EQ(turn.totalTokens, 0);
}

TEST_F(ClaudeClientTest, ARecordedStreamCutBeforeItsEndIsALostConnection)
{
    server.enqueue(recordedStream(QStringLiteral("claude-cut")));
    EXPECT_EQ(urlFailure(send(Call(conversation(kHello), true))), URLError::Code::networkConnectionLost);
    EXPECT_EQ(texts, std::vector<QString>{QStringLiteral("The capital")}) << "shown while it came, yet no turn";
}

TEST_F(ClaudeClientTest, StreamedTextsAndTheTurnAgreeOnBlockBoundaries)
{
    const AssistantTurn turn = streamReply({
        R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})",
        R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"A"}})",
        R"({"type":"content_block_start","index":1,"content_block":{"type":"text","text":""}})",
        R"({"type":"content_block_start","index":2,"content_block":{"type":"text","text":""}})",
        R"({"type":"content_block_delta","index":2,"delta":{"type":"text_delta","text":" B "}})",
        R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"a"}})",
        R"({"type":"content_block_start","index":2,"content_block":{"type":"text","text":""}})",
        R"({"type":"content_block_delta","index":2,"delta":{"type":"text_delta","text":"C"}})",
        R"({"type":"message_start","message":{"usage":{"input_tokens":5,"output_tokens":9}}})",
        R"({"type":"message_delta","delta":{},"usage":{"output_tokens":"many"}})",
        R"({"type":"message_stop"})",
    });
    EXPECT_EQ(texts, (std::vector<QString>{"A", "A\n B ", "Aa\n B ", "Aa\nC\nC"}))
        << "an index that starts twice is listed twice";
    EXPECT_EQ(turn.text, "Aa\nC\nC");
    EXPECT_EQ(turn.rawContent.size(), 4u);
    EXPECT_EQ(turn.inputTokens, 5);
    EXPECT_EQ(turn.outputTokens, 0) << "message_start's output count is never used";
}

TEST_F(ClaudeClientTest, ErrorEventsAndRefusalsEndTheStreamWithTheirTexts)
{
    const QByteArray start =
        R"({"type":"message_start","message":{"usage":{"input_tokens":1},"container":{"id":"cont_r"}}})";
    const QByteArray someText = R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":"x"}})";
    struct Case {
        const char* name;
        QList<QByteArray> events;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"error with a message",
         {someText, R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})"},
         QStringLiteral("Overloaded")},
        {"error without one", {R"({"type":"error","error":{"type":"api_error"}})"},
         format("error.api.serverIssue", {QStringLiteral("Claude")})},
        {"refusal",
         {start, someText, R"({"type":"message_delta","delta":{"stop_reason":"refusal"}})", R"({"type":"message_stop"})"},
         format("error.api.refused", {QStringLiteral("Claude"), text("error.api.unspecified")})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.enqueue(ScriptedResponse::sse(c.events));
        EXPECT_EQ(failure(send(Call(conversation(kHello), true))), c.expected);
    }
    EXPECT_EQ(client.lastContainerID(), QStringLiteral("cont_r")) << "a refused reply's container is kept";
}

TEST_F(ClaudeClientTest, OneShotReplyJoinsTextsAndKeepsTheContentAsReceived)
{
    const char* content = R"([{"type":"text","text":"A"},{"type":"text","text":""},{"type":"text","text":"B "},
        {"type":"tool_use","id":"toolu_1","name":"open","input":{"app":"Files"}},
        {"type":"tool_use","id":"toolu_2","name":"noinput"},{"type":"tool_use","name":"anonymous"}])";
    server.enqueue(ScriptedResponse::json(
        200, QByteArray(R"({"id":"msg_1","model":"m","stop_reason":null,"extra":1,"content":)") + content
                 + R"(,"usage":{"input_tokens":3,"output_tokens":4,"cache_creation_input_tokens":5,"cache_read_input_tokens":6,"cache_creation":{}}})"));
    const AssistantTurn turn = runTask(send(Call(conversation(kHello))));
    EXPECT_EQ(turn.text, "A\n\nB");
    EXPECT_EQ(JSONValue(turn.rawContent), json(content));
    ASSERT_EQ(turn.toolUses.size(), 2u);
    EXPECT_EQ(turn.toolUses[0].input, json(R"({"app":"Files"})"));
    EXPECT_EQ(turn.toolUses[1].input, json("{}"));
    EXPECT_EQ(turn.stopReason, "end_turn");
    EXPECT_EQ(turn.totalTokens, 18);
}

TEST_F(ClaudeClientTest, OneShotFailuresCarryTheirTexts)
{
    struct Case {
        const char* name;
        ScriptedResponse response;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"refusal with a category",
         ScriptedResponse::json(200, R"({"id":"1","model":"m","content":[],"stop_reason":"refusal","stop_details":{"category":"cyber"}})"),
         format("error.api.refused", {QStringLiteral("Claude"), QStringLiteral("cyber")})},
        {"refusal without one", ScriptedResponse::json(200, R"({"id":"1","model":"m","content":[],"stop_reason":"refusal"})"),
         format("error.api.refused", {QStringLiteral("Claude"), text("error.api.unspecified")})},
        {"missing id", ScriptedResponse::json(200, R"({"model":"m","content":[]})"),
         format("error.api.badReply", {QStringLiteral("Claude")})},
        {"numeric stop reason", ScriptedResponse::json(200, R"({"id":"1","model":"m","content":[],"stop_reason":3})"),
         format("error.api.badReply", {QStringLiteral("Claude")})},
        {"invalid UTF-8 body", ScriptedResponse::json(200, "{\"id\":\"\xff\",\"model\":\"m\",\"content\":[]}"),
         format("error.api.badReply", {QStringLiteral("Claude")})},
        {"401", ScriptedResponse::json(401, R"({"error":{"message":"invalid x-api-key"}})"), text("error.api.invalidKey")},
        {"400", ScriptedResponse::json(400, R"({"error":{"message":"messages: empty"}})"),
         format("error.api.badRequest", {QStringLiteral("messages: empty")})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.enqueue(c.response);
        EXPECT_EQ(failure(send(Call(conversation(kHello)))), c.expected);
    }
}

TEST_F(ClaudeClientTest, StreamedStatusErrorsReadTheBodyAndMapIt)
{
    server.enqueue(ScriptedResponse::json(400, R"({"type":"error","error":{"message":"max_tokens: too large"}})"));
    EXPECT_EQ(failure(send(Call(conversation(kHello), true))),
              format("error.api.badRequest", {QStringLiteral("max_tokens: too large")}));

    const auto page = ScriptedResponse::text(502, "<html><body><h1>502 Bad Gateway</h1></body></html>", "text/html");
    for (int i = 0; i < 3; ++i)
        server.enqueue(page);
    auto call = send(Call(conversation(kHello), true));
    for (size_t attempt = 1; attempt <= 2; ++attempt) {
        ASSERT_TRUE(server.waitForRequests(1 + attempt));
        ASSERT_TRUE(processEventsUntil([&] { return clock.pendingTimers() == 1; }));
        clock.advance(4s);
    }
    EXPECT_EQ(failure(std::move(call)), format("error.api.serverIssue", {QStringLiteral("Claude")}));
    EXPECT_EQ(server.requests().size(), 4u);
    EXPECT_TRUE(texts.empty());
}

TEST_F(ClaudeClientTest, CancellingMidStreamThrowsCancellationAndClosesTheConnection)
{
    auto stream = std::make_shared<ResponseStream>();
    server.enqueue(ScriptedResponse::live(stream));
    CancelSource cancel;
    Call call(conversation(kHello), true);
    call.token = cancel.token();
    auto task = send(call);
    stream->sendEvent(R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})");
    stream->sendEvent(R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Partial"}})");
    ASSERT_TRUE(processEventsUntil([&] { return !texts.empty(); }));
    cancel.cancel();
    EXPECT_THROW(runTask(std::move(task)), CancelledError);
    EXPECT_TRUE(processEventsUntil([&] { return stream->peerClosed(); }));
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(ClaudeClientTest, ASilentStreamTimesOutAndADroppedOneIsALostConnection)
{
    auto silent = std::make_shared<ResponseStream>();
    server.enqueue(ScriptedResponse::live(silent));
    auto task = send(Call(conversation(kHello), true));
    silent->sendEvent(R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})");
    silent->sendEvent(R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Thinking"}})");
    ASSERT_TRUE(processEventsUntil([&] { return texts.size() == 1; }));
    clock.advance(179s);
    silent->sendEvent(R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":" on"}})");
    ASSERT_TRUE(processEventsUntil([&] { return texts.size() == 2; }));
    clock.advance(179s);
    EXPECT_EQ(clock.pendingTimers(), 2) << "every byte restarts the idle limit";
    clock.advance(1s);
    EXPECT_EQ(urlFailure(std::move(task)), URLError::Code::timedOut) << "a silent stream must time out";

    auto dropped = std::make_shared<ResponseStream>();
    server.enqueue(ScriptedResponse::live(dropped));
    auto second = send(Call(conversation(kHello), true));
    dropped->sendEvent(R"({"type":"message_start","message":{"usage":{"input_tokens":3}}})");
    dropped->sendEvent(R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})");
    dropped->drop();
    EXPECT_EQ(urlFailure(std::move(second)), URLError::Code::networkConnectionLost)
        << "a dropped stream must fail";
    EXPECT_EQ(server.requests().size(), 2u) << "no retry once the stream has started";

    // However the transport reports the end, a message without its end was cut short.
    server.enqueue(ScriptedResponse::sse({R"({"type":"message_start","message":{}})",
                                          R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":"x"}})"}));
    EXPECT_EQ(urlFailure(send(Call(conversation(kHello), true))), URLError::Code::networkConnectionLost)
        << "a message without its end must fail";
}
