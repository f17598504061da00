/*
 * Checks how a set of provider clients is owned and configured. Separately built sets share no
 * client, while a copy hands out the same ones, which the first test shows by comparing pointers.
 * The second test feeds provider replies to one set and compares what both sets then write for the
 * same conversation. The local slot is checked through its error for an absent model, and the last
 * test drives two cloud clients over a manual clock to see which limit ends a silent reply.
 */
#include "foundation/SettingsStore.h"
#include "support/ClientTestKit.h"
#include "llm/LLMClientSet.h"
#include "llm/URLError.h"
#include "support/ManualClock.h"

using namespace vorlex;
using namespace vorlex::test;
using namespace std::chrono_literals;

TEST(LLMClientSet, EachOwnerHasItsOwnClientsWithItsTimeouts)
{
    // The first argument becomes the request time-out of the set's sessions and the second their
    // resource time-out, as the checks below read back.
    const LLMClientSet agent(180s, 900s);
    const LLMClientSet meetings(600s, 900s);
    const LLMClientSet copy = agent;

    const std::vector<AIProvider> providers(AIProvider::allCases().begin(), AIProvider::allCases().end());
    for (AIProvider provider : providers) {
        SCOPED_TRACE(provider.rawValue().toStdString());
        EXPECT_NE(agent.client(provider), meetings.client(provider));
        EXPECT_EQ(agent.client(provider), copy.client(provider)) << "copies share their clients";
        for (AIProvider other : providers) {
            if (other != provider) {
                EXPECT_NE(agent.client(provider), agent.client(other));
            }
        }
    }
    // The named accessors must hand out the very clients that the lookup by provider gives, or
    // state learned through one would be missing in the other.
    EXPECT_EQ(agent.client(AIProvider::claude), agent.claude());
    EXPECT_EQ(agent.client(AIProvider::gemini), agent.gemini());
    EXPECT_EQ(agent.client(AIProvider::openai), agent.openai());
    EXPECT_EQ(agent.client(AIProvider::grok), agent.grok());
    EXPECT_EQ(agent.client(AIProvider::local), agent.local());
    EXPECT_EQ(agent.openai()->provider(), AIProvider::openai);
    EXPECT_EQ(agent.grok()->provider(), AIProvider::grok);

    for (const HTTPSession& session : {meetings.claude()->session(), meetings.gemini()->session(),
                                       meetings.openai()->session(), meetings.grok()->session()}) {
        EXPECT_EQ(session.requestTimeout(), 600s);
        EXPECT_EQ(session.resourceTimeout(), 900s);
    }
    EXPECT_EQ(agent.gemini()->session().requestTimeout(), 180s);
}

TEST(LLMClientSet, WhatAClientLearnsStaysWithItsOwner)
{
    // Both sets have the same time-outs, so ownership is the only difference between them.
    const LLMClientSet mine(180s, 900s);
    const LLMClientSet theirs(180s, 900s);
    // The returned turns are dropped on purpose. What counts is that the clients now remember the
    // signature and the encrypted reasoning that came with call c1.
    mine.gemini()->parseResponse(json(R"({"candidates":[{"content":{"parts":[
        {"functionCall":{"id":"c1","name":"f"},"thoughtSignature":"sig"}]}}]})"));
    mine.openai()->parseOutput(json(R"({"output":[{"type":"reasoning","encrypted_content":"enc"},
        {"type":"function_call","call_id":"c1","name":"f","arguments":"{}"}]})"));

    const JSONValue::Array conversation =
        vorlex::test::conversation(R"([{"role":"assistant","content":[{"type":"tool_use","id":"c1","name":"f","input":{}}]}])");
    // The conversation names call c1 but holds no signature, so the one written here can only come
    // from the client's memory of that id.
    EXPECT_EQ(JSONValue(mine.gemini()->contents(conversation)),
              json(R"([{"role":"model","parts":[{"functionCall":{"name":"f","args":{}},"thoughtSignature":"sig"}]}])"));
    EXPECT_EQ(JSONValue(theirs.gemini()->contents(conversation)),
              json(R"([{"role":"model","parts":[{"functionCall":{"name":"f","args":{}}}]}])"));
    const JSONValue::Array blocks = *conversation[0].member("content")->arrayValue();
    // The single tool_use block becomes two items here, the remembered reasoning and the call. The
    // set that never saw the reply writes the call alone.
    EXPECT_EQ(mine.openai()->replayItems(blocks, true).size(), 2u);
    EXPECT_EQ(JSONValue(theirs.openai()->replayItems(blocks, true)),
              json(R"([{"type":"function_call","call_id":"c1","name":"f","arguments":"{}"}])"));
    EXPECT_TRUE(mine.grok()->rawTurnOrder().empty()) << "xAI's client has a store of its own";
}

TEST(LLMClientSet, TheLocalSlotSaysTheModelIsNotDownloaded)
{
    const LLMClientSet set(180s, 900s);
    // The expected text is built from the message key and the id as passed to send, so the check
    // does not depend on the wording of one language.
    EXPECT_EQ(failure(set.client(AIProvider::local)
                          ->send("qwen3-4b-4bit", "medium", "", conversation(R"([{"role":"user","content":"Hi"}])"), {},
                                 true, {}, {})),
              format("error.local.notDownloaded", {QStringLiteral("qwen3-4b-4bit")}));
}

// The owner's request time-out bounds every silence of a reply, however long the reply takes
// as a whole: a meeting summary may think for minutes before its first byte.
TEST(LLMClientSet, TheOwnersRequestTimeoutIsTheIdleLimitOfEveryCloudClient)
{
    // Statistics would put timers on the manual clock, and the pendingTimers() counts below must
    // see the transfer's two limits alone.
    SettingsStore::shared().set(QStringLiteral("analyticsEnabled"), JSONValue(false));
    ManualClock clock;
    ProviderTestServer server;
    // Both clients talk to the same server, one after the other, so each queued stream goes to the
    // client of its own pass.
    for (const QString& setting : {GeminiClient::kEndpointSetting, ResponsesClient::kOpenAIEndpointSetting})
        SettingsStore::shared().set(setting, JSONValue(server.url().toString()));
    const HTTPSession session(600s, 900s);
    const auto key = [] { return std::optional<QString>(QStringLiteral("k")); };
    GeminiClient gemini(session, key);
    ResponsesClient openai(AIProvider::openai, session, key);
    const std::vector<std::pair<LLMClient*, QByteArray>> clients = {
        {&gemini, R"({"candidates":[{"content":{"parts":[{"text":"Thinking"}]}}]})"},
        {&openai, R"({"type":"response.output_text.delta","delta":"Thinking"})"},
    };
    for (const auto& [client, event] : clients) {
        auto stream = std::make_shared<ResponseStream>();
        server.enqueue(ScriptedResponse::live(stream));
        int shown = 0;
        auto task = client->send("m", "medium", "", conversation(R"([{"role":"user","content":"Hi"}])"), {}, true,
                                 [&](const QString&) { ++shown; }, {});
        ASSERT_TRUE(server.waitForRequests(server.requests().size() + 1));
        // The event after 200 s restarts the idle limit. At 799 s, after 599 s of silence, both
        // limits still run; one second more makes 600 s of silence and ends the transfer at 800 s,
        // before the whole-transfer limit.
        clock.advance(200s);
        stream->sendEvent(event);
        // The clock may move on only when the client has taken the event in, otherwise the silence
        // would be counted from the wrong moment.
        ASSERT_TRUE(processEventsUntil([&] { return shown == 1; }));
        clock.advance(599s);
        EXPECT_EQ(clock.pendingTimers(), 2) << "the idle and the whole-transfer limit";
        clock.advance(1s);
        EXPECT_EQ(clock.pendingTimers(), 0) << "the idle limit ended the transfer before its 900 s";
        try {
            // The transfer has already ended; running the task brings its stored error out here.
            runTask(std::move(task));
            ADD_FAILURE() << "a silent reply must time out";
        } catch (const URLError& error) {
            EXPECT_EQ(error.code(), URLError::Code::timedOut);
        }
    }
}
