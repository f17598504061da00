/*
 * Runs a GeminiClient against a scripted local server and checks both directions: the request
 * built from a conversation in the Messages form, and the turn or error made from the reply. A
 * typical test queues a response, runs send() to its end, then looks at the recorded request, the
 * returned turn or the message of the error. The response has to be queued before the task runs.
 * Text callbacks collect in shown, and thought signatures collect in the client, so both carry
 * over between calls within one test. Two tests skip the server and call contents() directly,
 * which does just the translation of the messages.
 */
#include "foundation/SettingsStore.h"
#include "llm/AttachmentEncoder.h"
#include "support/ClientTestKit.h"
#include "llm/GeminiClient.h"

#include <QtCore/QRegularExpression>

using namespace vorlex;
using namespace vorlex::test;

namespace {

const char* const kHello = R"([{"role":"user","content":"Hello"}])";
// A reply that ends in a normal turn, for tests that care about the request and ignore the answer.
const QByteArray kMinimalReply = R"({"candidates":[{"content":{"parts":[{"text":"Hi"}],"role":"model"},"finishReason":"STOP"}]})";

// GoogleTest builds a new fixture object for each test, so the server's request list, the client's
// signature memory and shown start empty. The settings store is shared by the process and does not
// start afresh.
class GeminiClientTest : public testing::Test {
protected:
    // Runs after the members are built, so the client already exists when the endpoint is set and
    // must read the setting at the time of a call. Setting it again before each test also undoes
    // the endpoint that the URL test leaves behind.
    void SetUp() override
    {
        SettingsStore::shared().set(QStringLiteral("analyticsEnabled"), JSONValue(false));
        SettingsStore::shared().set(GeminiClient::kEndpointSetting, JSONValue(server.url().toString()));
    }

    // Starts a call with the client's arguments taken from the Call. The streamed flag itself is
    // not passed on: the client sees just whether onText is set, and chooses streamGenerateContent
    // or generateContent by that.
    QCoro::Task<AssistantTurn> send(Call call)
    {
        LLMClient::TextCallback onText;
        // The client passes the whole text so far and not the new piece, so shown holds growing
        // strings such as "A", "Ab", "Abb".
        if (call.streamed)
            onText = [this](const QString& soFar) { shown.push_back(soFar); };
        return client.send(call.modelOr(QStringLiteral("gemini-3.8-flash")), call.effort, call.system,
                           call.messages, call.tools, call.allowTools, onText, call.token);
    }

    // Queues the reply, sends the hello conversation without streaming and returns the finished
    // turn. An error from the client leaves through runTask as an exception. Tests also use it to
    // plant signatures in the client before a later request.
    AssistantTurn oneShot(const QByteArray& reply)
    {
        server.enqueue(ScriptedResponse::json(200, reply));
        return runTask(send(Call(conversation(kHello))));
    }

    // The body of the latest request. It needs at least one received request, because back() on an
    // empty list is undefined.
    JSONValue lastBody() const { return JSONValue::parse(server.requests().back().body); }

    // Declared before the client, so it is destroyed after it and outlives the client.
    ProviderTestServer server;
    // The key comes from a function returning an optional, which lets the URL test build clients
    // that have no key or an empty one.
    GeminiClient client{HTTPSession(), [] { return std::optional<QString>(QStringLiteral("gm-test")); }};
    std::vector<QString> shown;
};

} // namespace

// Compares the whole body, so any field added, dropped or renamed in the request shows up here.
// The first call exists to store "sig1" under call_1; the second sends the sample conversation,
// where call_1 appears again as a tool use.
TEST_F(GeminiClientTest, SendsTheGoldenRequestForTheSampleConversation)
{
    // A signed call the client has seen before gets its signature back.
    oneShot(R"({"candidates":[{"content":{"parts":[
        {"functionCall":{"id":"call_1","name":"screenshot","args":{}},"thoughtSignature":"sig1"}]}}]})");
    server.enqueue(ScriptedResponse::json(200, kMinimalReply));
    runTask(send(Call(conversation(kSampleConversation)).offering(sampleTools(), false)));

    // One request planted the signature, the other is the one under test. ASSERT stops the test
    // before back() is read from a list of the wrong length.
    ASSERT_EQ(server.requests().size(), 2u);
    const ReceivedRequest& request = server.requests().back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1beta/models/gemini-3.8-flash:generateContent");
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(request.header("x-goog-api-key"), "gm-test");
    EXPECT_FALSE(request.hasHeader("authorization"));
    // The thinking, the server tool use, the untitled-source document and the two messages without
    // content leave no trace. Tool results carry a name instead of an id: call_1 resolves to
    // "screenshot", while call_9 matches no tool use and becomes "tool". Its plain-string content
    // is not read, hence "(empty result)". The image inside a tool result moves to a separate user
    // message after the function responses, and gets image/png because its source names no type.
    // With tools forbidden the list is still sent, with mode NONE beside it.
    EXPECT_EQ(lastBody(), json(R"J({
      "systemInstruction":{"parts":[{"text":"You are Vorlex."}]},
      "contents":[
        {"role":"user","parts":[{"text":"What is on my screen?"},
          {"inlineData":{"mimeType":"image/png","data":"iVBORw0KGgo="}}]},
        {"role":"model","parts":[{"text":"Let me look."},
          {"functionCall":{"name":"screenshot","args":{}},"thoughtSignature":"sig1"},
          {"functionCall":{"name":"read_file","args":{"path":"/tmp/a.txt"}}}]},
        {"role":"user","parts":[
          {"functionResponse":{"name":"screenshot","response":{"result":"A window"}}},
          {"functionResponse":{"name":"read_file","response":{"result":"ERROR:\nNo such file"}}},
          {"functionResponse":{"name":"tool","response":{"result":"(empty result)"}}}]},
        {"role":"user","parts":[{"text":"Image from the tool result:"},
          {"inlineData":{"mimeType":"image/png","data":"/9j/4AAQ"}},{"text":"Go on."}]},
        {"role":"model","parts":[{"text":"Done."}]}],
      "generationConfig":{"maxOutputTokens":16000,"thinkingConfig":{"thinkingLevel":"medium"}},
      "tools":[{"functionDeclarations":[{"name":"click","description":"Clicks a point.",
          "parametersJsonSchema":{"type":"object","properties":{"x":{"type":"number"}},"required":["x"]}}]},
        {"googleSearch":{}},{"urlContext":{}}],
      "toolConfig":{"functionCallingConfig":{"mode":"NONE"}}})J"));
}

// Each case changes one thing about a hello request and checks one top-level member of the body,
// so a failure points at a single rule.
TEST_F(GeminiClientTest, BodyFollowsModelEffortAndTools)
{
    const ToolDefinition tool = functionTool("t", R"({"name":"t","input_schema":{"type":"object"}})");
    const ToolDefinition schemaless = functionTool("s", R"({"name":"s","description":"d"})");
    // Carries $schema and additionalProperties, keywords that a translation into a narrower schema
    // form would lose. The expected tools entry shows that the schema passes unchanged under
    // parametersJsonSchema.
    const ToolDefinition mcpTool = functionTool("m", R"({"name":"m","input_schema":{"$schema":"http://json-schema.org/draft-07/schema#",
        "type":"object","additionalProperties":false,"properties":{"path":{"type":"string"}}}})");
    // The first two hosted tools have a counterpart in the request, googleSearch and urlContext.
    // The third has none and is left out.
    const auto search = ToolDefinition::serverTool("google_search", "");
    const auto context = ToolDefinition::serverTool("url_context", "");
    const auto foreign = ToolDefinition::serverTool("web_search", "");
    struct Case {
        const char* name;
        Call call;
        const char* path; // a JSON path into the body, then the value it must hold ("absent" when none)
        const char* expected;
    };
    // The larger output limit depends on the exact prefix "gemini-4", so "Gemini-4-argon" stays at
    // 16000. An empty effort gives "high", not the "medium" of a plain Call. Hosted tools are not
    // merged: google_search offered twice appears twice. toolConfig is sent when tools are
    // forbidden and the list that remains after filtering is not empty, so forbidding tools with
    // nothing to offer leaves both members out.
    const std::vector<Case> cases = {
        {"gemini-4 gets the larger limit", Call(conversation(kHello)).to("gemini-4-argon"), "generationConfig", R"({"maxOutputTokens":32768,"thinkingConfig":{"thinkingLevel":"medium"}})"},
        {"the prefix is case-sensitive", Call(conversation(kHello)).to("Gemini-4-argon"), "generationConfig", R"({"maxOutputTokens":16000,"thinkingConfig":{"thinkingLevel":"medium"}})"},
        {"none thinks minimally", Call(conversation(kHello)).thinking("none"), "generationConfig", R"({"maxOutputTokens":16000,"thinkingConfig":{"thinkingLevel":"minimal"}})"},
        {"low stays low", Call(conversation(kHello)).thinking("low"), "generationConfig", R"({"maxOutputTokens":16000,"thinkingConfig":{"thinkingLevel":"low"}})"},
        {"xhigh is high", Call(conversation(kHello)).thinking("xhigh"), "generationConfig", R"({"maxOutputTokens":16000,"thinkingConfig":{"thinkingLevel":"high"}})"},
        {"empty effort is high", Call(conversation(kHello)).thinking(""), "generationConfig", R"({"maxOutputTokens":16000,"thinkingConfig":{"thinkingLevel":"high"}})"},
        {"empty system is still sent", Call(conversation(kHello)).withSystem(""), "systemInstruction", R"({"parts":[{"text":""}]})"},
        {"no tools, tool use forbidden", Call(conversation(kHello)).offering({}, false), "tools", "absent"},
        {"no tools, no tool config", Call(conversation(kHello)).offering({}, false), "toolConfig", "absent"},
        {"hosted tools only", Call(conversation(kHello)).offering({search, context}, false), "tools", R"([{"googleSearch":{}},{"urlContext":{}}])"},
        {"hosted tools only, forbidden", Call(conversation(kHello)).offering({search, context}, false), "toolConfig", R"({"functionCallingConfig":{"mode":"NONE"}})"},
        {"another provider's hosted tool", Call(conversation(kHello)).offering({foreign}, false), "tools", "absent"},
        {"a tool without a schema", Call(conversation(kHello)).offering({schemaless}, false), "tools", "absent"},
        {"tools allowed", Call(conversation(kHello)).offering({tool, search, search}, true), "tools", R"([{"functionDeclarations":[{"name":"t","description":"","parametersJsonSchema":{"type":"object"}}]},{"googleSearch":{}},{"googleSearch":{}}])"},
        {"a server's JSON Schema goes whole", Call(conversation(kHello)).offering({mcpTool}, true), "tools", R"([{"functionDeclarations":[{"name":"m","description":"",
            "parametersJsonSchema":{"$schema":"http://json-schema.org/draft-07/schema#","type":"object","additionalProperties":false,
              "properties":{"path":{"type":"string"}}}}]}])"},
        {"tools allowed, no tool config", Call(conversation(kHello)).offering({tool}, true), "toolConfig", "absent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.enqueue(ScriptedResponse::json(200, kMinimalReply));
        runTask(send(c.call));
        const JSONValue body = lastBody();
        const JSONValue* value = body.member(c.path);
        // "absent" is a marker and not JSON, so it has to be tested before json() would parse it
        // and report a bad fixture.
        if (std::string_view(c.expected) == "absent") {
            EXPECT_FALSE(value);
        } else {
            // Guards the dereference below; when the member is not there the test ends here, and
            // the remaining cases do not run.
            ASSERT_TRUE(value);
            EXPECT_EQ(*value, json(c.expected));
        }
    }
}

// Covers what decides where a request goes and whether it goes at all: model name, method, key and
// endpoint.
TEST_F(GeminiClientTest, TheURLNamesModelAndMethodAndTheKeyStaysInTheHeader)
{
    // The reply has no events, so the call must throw, but the request has been recorded by then
    // and its path can be checked.
    server.enqueue(ScriptedResponse::sse({}));
    EXPECT_THROW(runTask(send(Call(conversation(kHello), true).to("gemini 4/pro?x#y%"))), AppError)
        << "an empty stream has no candidate";
    // The slash stays, while the space, "?", "#" and "%" are escaped. Unescaped, the "?" would
    // start the query and the "#" a fragment, and the method name after the model would no longer
    // be part of the path.
    EXPECT_EQ(server.requests().back().path, "/v1beta/models/gemini%204/pro%3Fx%23y%25:streamGenerateContent?alt=sse");
    EXPECT_FALSE(server.requests().back().path.contains("gm-test"));

    // No key and an empty key are the same failure. These clients use the test server's endpoint,
    // so a request sent in spite of it would raise the count checked at the end.
    for (const std::optional<QString>& key : {std::optional<QString>(), std::optional<QString>(QString())}) {
        GeminiClient keyless(HTTPSession(), [key] { return key; });
        EXPECT_EQ(failure(keyless.send("m", "medium", "", conversation(kHello), {}, true, {}, {})),
                  format("error.api.missingKey", {QStringLiteral("Gemini")}));
    }
    // The client built earlier picks up the new endpoint on its next call and refuses it before
    // sending.
    SettingsStore::shared().set(GeminiClient::kEndpointSetting, JSONValue("http://example.com"));
    EXPECT_EQ(failure(send(Call(conversation(kHello)))),
              format("error.api.insecureEndpoint", {QStringLiteral("Gemini"), QStringLiteral("http://example.com")}));
    EXPECT_EQ(server.requests().size(), 1u);
}

// Checks a stream twice over: the texts shown while it runs, and the turn at its end. These differ
// on purpose, since the callbacks join pieces directly while the turn puts a newline between runs
// of text.
TEST_F(GeminiClientTest, RecordedStreamsGiveTheExactTurns)
{
    struct Case {
        const char* fixture;
        const char* texts;
        const char* turn;
    };
    // The tokens are input, output, cache write, cache read and total. Cached tokens are part of
    // the input and are not added again: in gemini-text 120 + 50 gives 170, with the 100 cached
    // ones inside the 120. The turn's text is trimmed, while rawContent keeps the final newline. A
    // grounded answer gains a server_tool_use block but no entry in toolUses, so it still stops
    // with "end_turn".
    const std::vector<Case> cases = {
        {"gemini-text", R"(["The capital","The capital of France","The capital of France is Paris.\n"])",
         R"({"rawContent":[{"type":"text","text":"The capital of France is Paris.\n"}],
             "text":"The capital of France is Paris.","toolUses":[],"stopReason":"end_turn","tokens":[120,50,0,100,170]})"},
        {"gemini-thinking", R"(["Short","Short answer."])",
         R"({"rawContent":[{"type":"text","text":"Short answer."}],"text":"Short answer.","toolUses":[],
             "stopReason":"end_turn","tokens":[8,3,0,0,11]})"},
        {"gemini-function-calls", R"(["I'll open it.","I'll open it. Then wait."])",
         R"({"rawContent":[{"type":"text","text":"I'll open it.\n Then wait."},
               {"type":"tool_use","id":"fc_1","name":"open_app","input":{"name":"Files"}},
               {"type":"tool_use","id":"fc_2","name":"wait","input":{"seconds":1}}],
             "text":"I'll open it.\n Then wait.",
             "toolUses":[{"id":"fc_1","name":"open_app","input":{"name":"Files"}},{"id":"fc_2","name":"wait","input":{"seconds":1}}],
             "stopReason":"tool_use","tokens":[30,12,0,0,42]})"},
        {"gemini-search", R"(["It is sunny in Oslo."])",
         R"({"rawContent":[{"type":"text","text":"It is sunny in Oslo."},
               {"type":"server_tool_use","id":"grounding","name":"web_search","input":{}}],
             "text":"It is sunny in Oslo.","toolUses":[],"stopReason":"end_turn","tokens":[9,6,0,0,15]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        // The callbacks append to the same list, so without this the second case would also see
        // the texts of the first.
        shown.clear();
        server.enqueue(recordedStream(QString::fromLatin1(c.fixture)));
        const AssistantTurn turn = runTask(send(Call(conversation(kHello), true)));
        EXPECT_EQ(texts(shown), json(c.texts));
        EXPECT_EQ(turnJSON(turn), json(c.turn));
    }
    // The client is the same for the four streams, so this order covers them together. fc_2 came
    // without a signature and is not listed.
    EXPECT_EQ(client.signatureOrder(), std::vector<QString>{"fc_1"})
        << "only signed function calls are remembered, not a signed text part";
    EXPECT_EQ(client.signature("fc_1"), QStringLiteral("CiwBsigA"));

    server.enqueue(recordedStream(QStringLiteral("gemini-blocked")));
    EXPECT_EQ(failure(send(Call(conversation(kHello), true))),
              format("error.api.refused", {QStringLiteral("Gemini"), QStringLiteral("SAFETY")}));
}

// Replies that the server delivers but that hold no answer must end in an AppError with the right
// message, whether streamed or not.
TEST_F(GeminiClientTest, RepliesWithoutUsableContentEndInTheirErrors)
{
    const QString unspecified = format("error.api.refused", {QStringLiteral("Gemini"), text("error.api.unspecified")});
    struct Case {
        const char* name;
        ScriptedResponse response;
        bool streamed;
        QString expected;
    };
    // A block reason wins over candidates that do hold text. Without content, the finish reason
    // decides: MAX_TOKENS is a bad request that names the reason, while RECITATION and
    // PROHIBITED_CONTENT are refusals. With neither a candidate nor a reason, the refusal says
    // "unspecified". HTTP errors use the message in the JSON body when a 400 has one, and a fixed
    // text otherwise; a 204 counts as a failure although it is a 2xx status.
    const std::vector<Case> cases = {
        {"blocked even with candidates",
         ScriptedResponse::json(200, R"({"promptFeedback":{"blockReason":"OTHER"},"candidates":[{"content":{"parts":[{"text":"x"}]}}]})"),
         false, format("error.api.refused", {QStringLiteral("Gemini"), QStringLiteral("OTHER")})},
        {"no candidates", ScriptedResponse::json(200, R"({"candidates":[]})"), false, unspecified},
        {"candidates not a list", ScriptedResponse::json(200, R"({"candidates":{"0":{}}})"), false, unspecified},
        {"a stream without data lines", ScriptedResponse::chunks({{": keep-alive\r\n\r\n"}, {"event: x\n\n"}}), true, unspecified},
        {"cut off before any content", ScriptedResponse::json(200, R"({"candidates":[{"finishReason":"MAX_TOKENS"}]})"),
         false, format("error.api.badRequest", {QStringLiteral("MAX_TOKENS")})},
        {"an empty refused reply", ScriptedResponse::json(200, R"({"candidates":[{"content":{"parts":[]},"finishReason":"RECITATION"}]})"),
         false, format("error.api.refused", {QStringLiteral("Gemini"), QStringLiteral("RECITATION")})},
        {"streamed empty refused reply", ScriptedResponse::sse({R"({"candidates":[{"finishReason":"PROHIBITED_CONTENT"}]})"}),
         true, format("error.api.refused", {QStringLiteral("Gemini"), QStringLiteral("PROHIBITED_CONTENT")})},
        {"a body that is no JSON", ScriptedResponse::text(200, "<html>proxy</html>"), false,
         format("error.api.badReply", {QStringLiteral("Gemini")})},
        {"400 without a JSON body", ScriptedResponse::text(400, "Bad Request"), false,
         format("error.api.badRequest", {text("error.api.invalidRequest")})},
        {"streamed 400 with Gemini's error", ScriptedResponse::json(400, R"({"error":{"code":400,"message":"API key not valid.","status":"INVALID_ARGUMENT"}})"),
         true, format("error.api.badRequest", {QStringLiteral("API key not valid.")})},
        {"403", ScriptedResponse::json(403, R"({"error":{"status":"PERMISSION_DENIED"}})"), true, text("error.api.invalidKey")},
        {"204 is no answer", ScriptedResponse::text(204, ""), false,
         format("error.api.generic", {204, text("error.unknown")})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.enqueue(c.response);
        EXPECT_EQ(failure(send(Call(conversation(kHello), c.streamed))), c.expected);
    }
    // None of the streamed failures may have shown text to the user first.
    EXPECT_TRUE(shown.empty());
}

// One reply mixes usable parts with malformed ones, then a table covers stop reasons. A malformed
// part is skipped without failing the reply.
TEST_F(GeminiClientTest, AReplyIsReadIntoTheMessagesForm)
{
    // Three parts survive as blocks: the two texts joined into one, and the calls "open" and
    // "noargs". The thought, the calls without a name, the flat call, the bare string and the
    // inline image are dropped. The joined text comes first in rawContent although "Second"
    // arrived after the calls.
    const AssistantTurn turn = oneShot(R"({"candidates":[{"content":{"parts":[
        {"text":"hidden","thought":true,"thoughtSignature":"t1"},
        {"text":"\n\n  First  ","thoughtSignature":"dropped"},
        {"functionCall":{"name":"open","args":"not an object"}},
        {"functionCall":{"name":"noargs"},"thoughtSignature":"s-anon"},
        {"functionCall":{}},
        {"functionCall":{"id":"x","args":{}}},
        {"functionCall":"flat"},
        "not an object",
        {"inlineData":{"mimeType":"image/png","data":"AA=="}},
        {"text":"Second\n"}]},
      "finishReason":"MAX_TOKENS"}],
      "usageMetadata":{"promptTokenCount":120,"cachedContentTokenCount":100,"candidatesTokenCount":"fifty"}})");
    // The lines below index both tool uses, so a different count has to stop the test.
    ASSERT_EQ(turn.toolUses.size(), 2u);
    // The call came without an id, so the client makes one. Its signature is stored under that
    // made-up id, which is how a later request carrying the tool use can find it again.
    const QString& generated = turn.toolUses[1].id;
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^gem_[0-9A-F]{8}$")).match(generated).hasMatch()) << generated.toStdString();
    EXPECT_TRUE(turn.toolUses[0].id.startsWith("gem_"));
    EXPECT_NE(turn.toolUses[0].id, generated);
    EXPECT_EQ(turn.toolUses[0].input, JSONValue("not an object")) << "arguments pass on as they came";
    EXPECT_EQ(turn.toolUses[1].input, json("{}"));
    EXPECT_EQ(JSONValue(turn.rawContent[0]), json(R"({"type":"text","text":"\n\n  First  \nSecond\n"})"));
    EXPECT_EQ(turn.rawContent.size(), 3u);
    EXPECT_EQ(turn.text, "First  \nSecond");
    // A tool use takes precedence over the finish reason, here MAX_TOKENS.
    EXPECT_EQ(turn.stopReason, "tool_use");
    // The output count "fifty" is not a number and reads as 0, so the total is 120 + 0.
    EXPECT_EQ(turnJSON(turn).member("tokens")->jsonString(), "[120,0,0,100,120]");
    // The signatures on the thought and on the text part are not stored.
    EXPECT_EQ(client.signatureOrder(), std::vector<QString>{generated});
    EXPECT_EQ(client.signature(generated), QStringLiteral("s-anon"));

    struct Case {
        const char* reply;
        const char* stopReason;
        size_t blocks;
    };
    // Grounding counts by the presence of its member, even when it is null: without text it gives
    // one block and "pause_turn", with text two blocks and "end_turn". SAFETY after some text is
    // an ordinary end, unlike the same kind of reason on an empty reply. A STOP without content
    // gives an empty turn and no error, and a finish reason that is not a string is ignored.
    const std::vector<Case> cases = {
        {R"({"candidates":[{"content":{"parts":[{"text":"cut"}]},"finishReason":"MAX_TOKENS"}]})", "max_tokens", 1},
        {R"({"candidates":[{"content":{"parts":[]},"groundingMetadata":null}]})", "pause_turn", 1},
        {R"({"candidates":[{"content":{"parts":[{"text":"found"}]},"groundingMetadata":{}}]})", "end_turn", 2},
        {R"({"candidates":[{"content":{"parts":[{"text":"refused but said something"}]},"finishReason":"SAFETY"}]})", "end_turn", 1},
        {R"({"candidates":[{"finishReason":"STOP"}]})", "end_turn", 0},
        {R"({"candidates":[{"content":"flat","finishReason":7}]})", "end_turn", 0},
        {R"({"candidates":["not an object"]})", "end_turn", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        const AssistantTurn other = oneShot(c.reply);
        EXPECT_EQ(other.stopReason, c.stopReason);
        EXPECT_EQ(other.rawContent.size(), c.blocks);
    }
}

// The memory is bounded by count, and the id stored first is the first to go.
TEST_F(GeminiClientTest, TheSignatureMemoryKeepsTheNewest200)
{
    QByteArray parts;
    // The loop includes 200, so it writes 201 calls, c0 to c200, one more than fits. Storing the
    // last one pushes out c0 and leaves c1 in front.
    for (int i = 0; i <= 200; ++i)
        parts += (i ? "," : "") + QByteArray(R"({"functionCall":{"id":"c)") + QByteArray::number(i)
                 + R"(","name":"f"},"thoughtSignature":"s)" + QByteArray::number(i) + "\"}";
    oneShot(R"({"candidates":[{"content":{"parts":[)" + parts + "]}}]}");
    std::vector<QString> order = client.signatureOrder();
    ASSERT_EQ(order.size(), 200u);
    EXPECT_EQ(order.front(), "c1");
    EXPECT_EQ(order.back(), "c200");
    EXPECT_FALSE(client.signature("c0"));

    // Storing a known id again replaces its signature but does not renew its age, so c1 remains
    // the oldest entry.
    oneShot(R"({"candidates":[{"content":{"parts":[{"functionCall":{"id":"c1","name":"f"},"thoughtSignature":"new"}]}}]})");
    EXPECT_EQ(client.signature("c1"), QStringLiteral("new"));
    EXPECT_EQ(client.signatureOrder().front(), "c1") << "a known id keeps its place";

    // Shows the effect on a request: the forgotten c0 is still sent as a function call, just
    // without a thoughtSignature, while c1 carries the replaced one.
    server.enqueue(ScriptedResponse::json(200, kMinimalReply));
    runTask(send(Call(conversation(R"([{"role":"user","content":"go"},
        {"role":"assistant","content":[{"type":"tool_use","id":"c0","name":"f","input":{}},
                                       {"type":"tool_use","id":"c1","name":"f","input":{}}]}])"))));
    EXPECT_EQ(*lastBody().member("contents"), json(R"([{"role":"user","parts":[{"text":"go"}]},
        {"role":"model","parts":[{"functionCall":{"name":"f","args":{}}},
                                 {"functionCall":{"name":"f","args":{}},"thoughtSignature":"new"}]}])"));
}

// Conversations may hold blocks the client cannot translate. Such a block is dropped, and a
// message left with no parts is dropped with it, so no empty message is sent.
TEST_F(GeminiClientTest, MalformedConversationPartsAreLeftOut)
{
    // Calls the translation directly. The first two messages have an unknown role and none at all,
    // and both become user messages. The second assistant message uses the id t1 twice to see
    // which name its results get.
    const JSONValue::Array contents = client.contents(conversation(R"([
      {"role":"system","content":"treated as the user"},
      {"content":[{"type":"text","text":"no role"},{"type":"text","text":""},{"type":"text","text":5},{"text":"untyped"},"bare"]},
      {"role":"assistant","content":[{"type":"thinking","thinking":"x"},{"type":"tool_use","name":"no id"},{"type":"image","source":{"data":"AA=="}}]},
      {"role":"assistant","content":[{"type":"tool_use","id":"t1","name":"first"},{"type":"tool_use","id":"t1","name":"renamed","input":[1]}]},
      {"role":"user","content":[
        {"type":"tool_result","tool_use_id":"t1","content":[{"type":"image","source":{"data":"AA=="}}]},
        {"type":"tool_result","content":[{"type":"text","text":"a"},{"type":"text","text":"b"}]},
        {"type":"tool_result","tool_use_id":"t1","is_error":"yes"},
        {"type":"tool_result","tool_use_id":"t1","is_error":true},
        {"type":"image","source":{"media_type":"image/webp","data":""}},
        {"type":"image"},
        {"type":"document","source":{"type":"base64","media_type":"text/plain","data":"AA=="}},
        {"type":"audio"}]},
      {"role":"user","content":{"type":"text"}},
      {"role":"user","content":7},
      "a string",
      []])"));
    // The calls keep their own names, but results for t1 take the later one, "renamed". An
    // image-only result gives "", since its content went into the image message, while a result
    // with no content gives "(empty result)". An is_error of "yes" is not a boolean and does not
    // count; true with no content leaves just "ERROR:".
    EXPECT_EQ(JSONValue(contents), json(R"J([
      {"role":"user","parts":[{"text":"treated as the user"}]},
      {"role":"user","parts":[{"text":"no role"}]},
      {"role":"model","parts":[{"functionCall":{"name":"first","args":{}}},{"functionCall":{"name":"renamed","args":[1]}}]},
      {"role":"user","parts":[
        {"functionResponse":{"name":"renamed","response":{"result":""}}},
        {"functionResponse":{"name":"tool","response":{"result":"a\nb"}}},
        {"functionResponse":{"name":"renamed","response":{"result":"(empty result)"}}},
        {"functionResponse":{"name":"renamed","response":{"result":"ERROR:"}}}]},
      {"role":"user","parts":[{"text":"Image from the tool result:"},{"inlineData":{"mimeType":"image/png","data":"AA=="}}]}])J"));
}

// Feeds the stream reader events that are odd but not fatal, and checks that the usable text
// around them comes through complete.
TEST_F(GeminiClientTest, StreamMergesRunsOfTextAndSkipsWhatItCannotUse)
{
    // One chunk holds all the lines, with no blank lines between them, so each data line has to
    // work as an event by itself. The first line lacks the blank after "data:" and is skipped.
    // Empty text causes no callback, the repeated "b" is kept, and a second candidate is ignored.
    // The final STOP is needed, because a stream with parts but no finish reason counts as a lost
    // connection.
    server.enqueue(ScriptedResponse::chunks({{
        "data:{\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"no blank\"}]}}]}\n"
        "data: [\"not an object\"]\n"
        "data: {\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"A\",\"extra\":1}]}}]}\n"
        "data: {\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"\",\"other\":2},{\"text\":\"b\",\"other\":3},{\"text\":\"b\"}]}}]}\n"
        "data: {\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"plan\",\"thought\":true}]}}]}\n"
        "data: {\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"C\"}]}},{\"content\":{\"parts\":[{\"text\":\"second candidate\"}]}}]}\n"
        "data: {\"candidates\":[{\"content\":{\"parts\":\"flat\"},\"finishReason\":5}]}\n"
        "data: {\"usageMetadata\":{\"promptTokenCount\":1}}\n"
        "data: {\"usageMetadata\":{\"promptTokenCount\":4,\"candidatesTokenCount\":2}}\n"
        "data: {\"candidates\":[{\"finishReason\":\"STOP\"}]}\n"}}));
    const AssistantTurn turn = runTask(send(Call(conversation(kHello), true)));
    EXPECT_EQ(shown, (std::vector<QString>{"A", "Ab", "Abb", "AbbC"})) << "one call for each piece of text";
    EXPECT_EQ(turn.text, "Abb\nC") << "a thought part ends a run of text";
    EXPECT_EQ(turn.stopReason, "end_turn");
    EXPECT_EQ(turn.inputTokens, 4) << "the last usage wins";
    // The events carry no total, so it is the sum 4 + 2.
    EXPECT_EQ(turn.totalTokens, 6);
}

// A 200 status does not make a stream good: an error may follow in an event or as a plain body,
// and text already received must not become a turn.
TEST_F(GeminiClientTest, AStreamThatEndsBadlyIsNoTurn)
{
    const QString serverIssue = format("error.api.serverIssue", {QStringLiteral("Gemini")});
    const QString invalidArgument = format("error.api.badRequest", {QStringLiteral("Request contains an invalid argument.")});
    struct Case {
        const char* name;
        ScriptedResponse response;
        QString expected; // empty: the lost connection
    };
    // The code in the error picks the message, so 429 gives the rate limit, and an error without a
    // code counts as a server issue. The array form arrives without "data:" lines and must still
    // be recognised as an error.
    const std::vector<Case> cases = {
        {"an error event after text", recordedStream(QStringLiteral("gemini-error-event")), serverIssue},
        {"an error body after the 200", recordedStream(QStringLiteral("gemini-error-body")), invalidArgument},
        {"an error body in the array form", ScriptedResponse::chunks({{"[{\n  \"error\": {\"code\": 429, \"message\": \"Quota\"}\n}\n]\n"}}),
         text("error.api.rateLimit")},
        {"an error event without a code", ScriptedResponse::sse({R"({"error":{"message":"Internal error encountered."}})"}),
         serverIssue},
        {"parts but no finish reason", recordedStream(QStringLiteral("gemini-cut")), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.enqueue(c.response);
        // The cut stream ends in a URLError, which failure() does not catch, so it needs the other
        // helper.
        if (c.expected.isEmpty())
            EXPECT_EQ(urlFailure(send(Call(conversation(kHello), true))), URLError::Code::networkConnectionLost);
        else
            EXPECT_EQ(failure(send(Call(conversation(kHello), true))), c.expected);
    }
}

// Live streams stay open until the test acts, so the call can be interrupted while a reply is
// under way.
TEST_F(GeminiClientTest, ACancelledOrDroppedStreamGivesNoTurn)
{
    auto stream = std::make_shared<ResponseStream>();
    server.enqueue(ScriptedResponse::live(stream));
    CancelSource cancel;
    Call call(conversation(kHello), true);
    call.token = cancel.token();
    // A QCoro task starts running when it is created, so the request goes out while events are
    // processed, before runTask waits for the result.
    auto task = send(call);
    stream->sendEvent(R"({"candidates":[{"content":{"parts":[{"text":"Partial"}]}}]})");
    // Waiting for the first text makes sure that the cancel hits a reply in progress and not a
    // request still on its way.
    ASSERT_TRUE(processEventsUntil([&] { return !shown.empty(); }));
    cancel.cancel();
    EXPECT_THROW(runTask(std::move(task)), CancelledError);
    // Cancelling must also close the connection; the error alone would not show that.
    EXPECT_TRUE(processEventsUntil([&] { return stream->peerClosed(); }));

    auto dropped = std::make_shared<ResponseStream>();
    server.enqueue(ScriptedResponse::live(dropped));
    auto second = send(Call(conversation(kHello), true));
    dropped->sendEvent(R"({"candidates":[{"content":{"parts":[{"functionCall":{"id":"d1","name":"f"},"thoughtSignature":"s"}]}}]})");
    // A function call shows no text, so shown cannot signal progress here. The test waits until
    // the stream is attached to a connection, so that there is one to drop.
    ASSERT_TRUE(processEventsUntil([&] { return dropped->isAttached(); }));
    dropped->drop();
    EXPECT_EQ(urlFailure(std::move(second)), URLError::Code::networkConnectionLost)
        << "a dropped stream must fail";
    // Signatures are kept for completed replies, so a call from a broken one leaves nothing in the
    // memory.
    EXPECT_FALSE(client.signature("d1")) << "a partial reply stores nothing";
}

// Checks that the client sends a PDF as the text AttachmentEncoder makes of it, placed before the
// text block that follows it.
TEST_F(GeminiClientTest, APDFTravelsAsTheEncodersText)
{
    const JSONValue document = json(R"({"type":"document","title":"notes.pdf",
        "source":{"type":"base64","media_type":"application/pdf","data":"JVBERi0xLjQK"}})");
    const JSONValue::Array contents = client.contents({JSONValue::object(
        {{"role", "user"}, {"content", JSONValue::array({document, JSONValue::object({{"type", "text"}, {"text", "Sum up."}})})}})});
    JSONValue::Array parts;
    // The expected parts come from the encoder itself, so the test does not depend on what it can
    // read from this PDF. If it returns nothing, the document part is expected to be left out and
    // "Sum up." stands alone.
    if (auto text = AttachmentEncoder::documentText(document))
        parts.push_back(JSONValue::object({{"text", JSONValue(*text)}}));
    parts.push_back(json(R"({"text":"Sum up."})"));
    EXPECT_EQ(JSONValue(contents), JSONValue::array({JSONValue::object({{"role", "user"}, {"parts", JSONValue(parts)}})}));
}
