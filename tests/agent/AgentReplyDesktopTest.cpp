/*
 * Runs the agent end to end against a scripted server and checks what reaches the chat, the
 * speaker, the phase and the timers while a reply is still streaming. Responses are queued or
 * supplied by a handler before a run starts, and the run is then pumped to its end or to a chosen
 * await. State, speaker, server and clock belong to the fixture and carry over between the cases
 * of a test, so the loops reset what they compare or count from a running total. The last test
 * also follows a click from the screen text to its report and into the next request.
 */
#include "agent/AgentRunFixture.h"
#include "llm/GeminiClient.h"
#include "llm/ResponsesClient.h"
#include "support/ClockDriver.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>

namespace vorlex {
namespace {

using namespace std::chrono_literals;
using test::AgentRunOnDesktop;
using test::messagesStream;
using test::ResponseStream;
using test::ScriptedResponse;

// Gives the newest bubble's text, or an empty string when the chat has none. The guard matters
// because a waiting test polls this before the first text has arrived, when back() on the empty
// list would be undefined.
QString streamedChatText(const AppState& state)
{
    return state.chatMessages().empty() ? QString() : state.chatMessages().back().text;
}

TEST_F(AgentRunOnDesktop, TheReplyStreamsIntoTheChatAndIsSpokenSentenceBySentence)
{
    SettingsStore::shared().set(QStringLiteral("speechLocale"), JSONValue("de-DE"));
    // The defaults describe an uninterrupted spoken run that ends in success. An empty hideAfter
    // skips the timer check; it does not assert that no timer is pending.
    struct Case {
        const char* name;
        bool typingMode = false;
        bool speakReplies = true;
        bool beginSucceeds = true;
        bool interrupted = false;
        bool userActsMeanwhile = false;
        QStringList spoken;
        AppState::Phase phase = AppState::Phase::success;
        std::optional<std::chrono::milliseconds> hideAfter = 5000ms;
    };
    // The first delta ends in "3" and the second starts with ".5", so no sentence may be cut at
    // that point. "Then" has no closing mark and is only spoken once the stream ends, just before
    // finish.
    const QStringList streamed{QStringLiteral("begin"), QStringLiteral("sentence: It costs 3.5 euros."),
                               QStringLiteral("sentence: Then"), QStringLiteral("finish")};
    // An interrupted speech makes the same calls as a completed one; the difference shows in the
    // phase and in a 2000 ms timer instead of 5000 ms. When begin is refused, the whole text goes
    // out in one speakAndWait call.
    const Case cases[] = {
        {"spoken", false, true, true, false, false, streamed},
        {"stopped by the user: the short line", false, true, true, true, false, streamed, AppState::Phase::success, 2000ms},
        {"the user started something else", false, true, true, true, true, streamed, AppState::Phase::listening,
         std::nullopt},
        {"streamed speech refused: spoken whole", false, true, false, false, false,
         {QStringLiteral("begin"), QStringLiteral("speakAndWait: It costs 3.5 euros. Then")}},
        {"replies not spoken", false, false, true, false, false, {}},
        {"typed", true, true, true, false, false, {}, AppState::Phase::idle, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsStore::shared().set(QStringLiteral("speakReplies"), JSONValue(c.speakReplies));
        m_speaker.calls.clear();
        m_speaker.beginSucceeds = c.beginSucceeds;
        m_speaker.interrupted = c.interrupted;
        m_speaker.whileSpeaking = nullptr;
        // The hook starts a listening interaction on the same state. The case expects that phase
        // after the run, so the ending run must not overwrite it with success.
        if (c.userActsMeanwhile)
            m_speaker.whileSpeaking = [this] { m_state.beginInteraction(AppState::Phase::listening, QStringLiteral("Listening"), QString()); };
        forgetHandedTurns();
        // The session is renewed before the watcher is connected, so clearing the chat is not
        // recorded in shown and the later count of one bubble belongs to this case.
        m_state.newChatSession();
        QStringList shown;
        const auto watch = QObject::connect(&m_state, &AppState::chatMessagesChanged,
                                            [&] { shown.push_back(streamedChatText(m_state)); });
        m_server.enqueue(messagesStream({QStringLiteral("It costs 3"), QStringLiteral(".5 euros. Th"), QStringLiteral("en")}));
        run(QStringLiteral("What does it cost?"), c.typingMode);
        // The watcher writes into shown, which lives only for this iteration; left connected, it
        // would write to a dead list during the next case.
        QObject::disconnect(watch);

        // These two texts are the running totals after the first and second delta. They prove that
        // the bubble grew in steps and was not filled once at the end.
        EXPECT_TRUE(shown.contains(QStringLiteral("It costs 3"))) << shown.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("It costs 3.5 euros. Th")));
        ASSERT_EQ(m_state.chatMessages().size(), 1u) << "the streamed copy gave way to the answer";
        EXPECT_EQ(lastChat().text, QStringLiteral("It costs 3.5 euros. Then"));
        EXPECT_FALSE(lastChat().isError);
        EXPECT_EQ(lastChat().tokenTotal, 15);
        EXPECT_EQ(m_speaker.calls, c.spoken);
        // lastLocale is not cleared between cases, so after a silent case it could still hold an
        // earlier value and would prove nothing.
        if (!c.spoken.isEmpty())
            EXPECT_EQ(m_speaker.lastLocale, QStringLiteral("de-DE"));
        EXPECT_EQ(m_state.phase(), c.phase);
        // Exactly one timer is expected although earlier cases asked for the same 5000 ms, so
        // theirs must no longer be pending.
        if (c.hideAfter)
            EXPECT_EQ(m_clock.pendingTimers(*c.hideAfter), 1);
        EXPECT_TRUE(handedToMemory());
        EXPECT_TRUE(m_agent.firstTokenSeen);
        EXPECT_FALSE(m_agent.runStartedAt.has_value());
    }
}

TEST_F(AgentRunOnDesktop, StreamedSpeechSpansTheRequestsOfARun)
{
    // The text before a tool call is spoken but leaves the chat; the next request's sentences
    // continue the same speech.
    m_server.enqueue(messagesStream({QStringLiteral("Let me look.")}, "tool_use", {{"no_such_tool", "{}"}}));
    // The two deltas join into one sentence, "Done now". It has no closing mark either, so it is
    // spoken when this second stream ends.
    m_server.enqueue(messagesStream({QStringLiteral("Done"), QStringLiteral(" now")}));
    run(QStringLiteral("Look"), false);
    // One begin and one finish enclose both requests; a begin for each request would split the
    // speech in two.
    EXPECT_EQ(m_speaker.calls, (QStringList{QStringLiteral("begin"), QStringLiteral("sentence: Let me look."),
                                            QStringLiteral("sentence: Done now"), QStringLiteral("finish")}));
    ASSERT_EQ(m_state.chatMessages().size(), 1u);
    EXPECT_EQ(lastChat().text, QStringLiteral("Done now"));

    // A closing text that never streamed: only the unspoken rest of the last streamed text,
    // here nothing, is spoken.
    m_speaker.calls.clear();
    m_state.newChatSession();
    // The setting of 1 is raised to the lower bound of 3, so the run makes three tool passes and
    // then one closing request. The inputs differ on purpose: three identical passes would bring
    // the repeat warning into the test.
    SettingsStore::shared().set(QStringLiteral("maxIterations"), JSONValue(1));
    for (const char* input : {R"({"a":1})", R"({"a":2})", R"({"a":3})"})
        m_server.enqueue(messagesStream({QStringLiteral("Working.")}, "tool_use", {{"no_such_tool", input}}));
    // This refuses the fourth, closing request, which makes the run fall back to its fixed text.
    // That text appears in the chat but not among the spoken calls.
    m_server.enqueue(test::badRequest());
    run(QStringLiteral("Do three things"), false);
    EXPECT_EQ(m_speaker.calls, (QStringList{QStringLiteral("begin"), QStringLiteral("sentence: Working."),
                                            QStringLiteral("sentence: Working."), QStringLiteral("sentence: Working."),
                                            QStringLiteral("finish")}));
    ASSERT_EQ(m_state.chatMessages().size(), 1u);
    EXPECT_EQ(lastChat().text, text("agent.result.limitFallback"));
}

TEST_F(AgentRunOnDesktop, TextStreamedBeforeAFailureStaysInTheChat)
{
    // Both modes keep the half reply as an ordinary bubble. A typed run adds the error as a second
    // bubble, giving two; a spoken run shows it through the failure phase and says it aloud,
    // leaving one.
    for (const bool typingMode : {true, false}) {
        SCOPED_TRACE(typingMode ? "typed" : "spoken");
        m_state.newChatSession();
        m_speaker.calls.clear();
        // The error ends the stream in the same read as the text before it.
        m_server.enqueue(ScriptedResponse::sse({
            R"({"type":"message_start","message":{"id":"m","usage":{"input_tokens":10}}})",
            R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})",
            R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Half a reply"}})",
            R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})",
        }));
        run(QStringLiteral("Hello, how are you today?"), typingMode);

        ASSERT_EQ(m_state.chatMessages().size(), typingMode ? 2u : 1u);
        EXPECT_EQ(m_state.chatMessages().front().text, QStringLiteral("Half a reply"));
        EXPECT_FALSE(m_state.chatMessages().front().isError);
        if (typingMode) {
            EXPECT_EQ(lastChat().text, QStringLiteral("Overloaded"));
            EXPECT_TRUE(lastChat().isError);
        } else {
            EXPECT_EQ(m_state.phase(), AppState::Phase::failure);
            // The list holds no begin, because "Half a reply" never completed a sentence and so no
            // streamed speech was opened before the error.
            EXPECT_EQ(m_speaker.calls, QStringList{QStringLiteral("speak: Overloaded")});
        }
        EXPECT_FALSE(handedToMemory());
    }
}

TEST_F(AgentRunOnDesktop, CancellingAtEachAwaitLeavesNoHalfMessage)
{
    // script queues the replies, awaiting tells when the run has reached the await under test, and
    // requests is how many requests this case adds to the server's total.
    struct Case {
        const char* name;
        std::function<void()> script;
        std::function<bool()> awaiting;
        size_t requests;
    };
    // Declared outside the cases because their lambdas capture it by reference, and held here so
    // that the live response stays open while the run waits on it.
    std::shared_ptr<ResponseStream> stream;
    size_t requests = 0; // made by the cases before
    const QString page = m_server.url(QStringLiteral("/page")).toString();
    // "Let me see." is a complete sentence, so it can be spoken before the tool call is handled.
    // That is why sentence calls are allowed in the final check, while the chat must still end up
    // empty.
    const auto withText = [](const char* tool, const QString& input) {
        const QByteArray bytes = input.toUtf8();
        return messagesStream({QStringLiteral("Let me see.")}, "tool_use", {{tool, bytes.constData()}});
    };
    const Case cases[] = {
        {"the model request",
         [&] {
             // The stream is left without a closing event, so the run stays inside the model
             // request with "Half a" already in the chat.
             stream = std::make_shared<ResponseStream>();
             m_server.enqueue(ScriptedResponse::live(stream));
             stream->sendEvent(R"({"type":"message_start","message":{"id":"m","usage":{"input_tokens":10}}})");
             stream->sendEvent(R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})");
             stream->sendEvent(R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Half a"}})");
         },
         [&] { return streamedChatText(m_state) == QStringLiteral("Half a"); }, 1},
        {"a tool",
         [&] {
             // The page is on the same server, so its fetch counts as a request too. After the
             // first case the total is 1, and this case waits until it reaches 3: the model
             // request and the fetch that gets no answer.
             m_server.enqueue(withText("web_fetch", QStringLiteral(R"({"url":"%1"})").arg(page)));
             m_server.enqueue(ScriptedResponse::noAnswer());
         },
         [&] { return m_server.requests().size() == requests + 2; }, 2},
        {"an approval",
         [&] { m_server.enqueue(withText("run_script", QStringLiteral(R"({"script":"touch ~/ran"})"))); },
         [&] { return m_state.approvalRequest().has_value(); }, 1},
        {"a sleep",
         [&] { m_server.enqueue(withText("wait", QStringLiteral(R"({"seconds":5})"))); },
         [&] { return m_clock.pendingTimers(5000ms) >= 1; }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The source of the previous case has already been cancelled. Each case needs a new one,
        // and the agent must hold its token before the run starts.
        m_cancel = CancelSource();
        m_agent.setCancelToken(m_cancel.token());
        forgetHandedTurns();
        m_speaker.calls.clear();
        c.script();
        // The task is kept here rather than run to its end at once, because the test has to cancel
        // it halfway. It is pumped up to the await, cancelled, and then pumped until it finishes.
        auto running = m_agent.run(QStringLiteral("Look at my screen, please"), false, {}, {});
        ASSERT_TRUE(test::processEventsUntil(c.awaiting));
        m_cancel.cancel();
        test::runTask(std::move(running));

        EXPECT_EQ(m_server.requests().size(), requests + c.requests) << "nothing is asked after the cancel";
        // The total is taken over after the check. The awaiting lambdas read this variable by
        // reference, so the next case counts from here.
        requests = m_server.requests().size();
        EXPECT_TRUE(m_state.chatMessages().empty());
        EXPECT_NE(m_state.phase(), AppState::Phase::failure);
        EXPECT_FALSE(handedToMemory());
        // Three of the cases stream a full sentence first, so speech may be open when the cancel
        // comes; the run has to close it on this path as well.
        EXPECT_FALSE(m_agent.speechStreamActive);
        // Only what was spoken before the cancel, the notice of a waiting approval among it:
        // nothing of a failure or an answer.
        const QString notice = QStringLiteral("speak: ") + text("agent.approval.script.spoken");
        for (const QString& call : m_speaker.calls)
            EXPECT_TRUE(call == QStringLiteral("begin") || call.startsWith(QStringLiteral("sentence: ")) || call == notice)
                << call.toStdString();
    }
    // The script waiting for approval would have created this file. Its absence shows that
    // cancelling does not count as consent.
    EXPECT_FALSE(QFile::exists(QDir::home().filePath(QStringLiteral("ran"))));
}

TEST_F(AgentRunOnDesktop, OtherProvidersEndTheSecondPauseWithItsText)
{
    const auto key = [] { return std::optional<QString>(QStringLiteral("sk-test")); };
    // pause is a finished reply that holds a web search but no text, and answer is the text that a
    // third request would fetch. Each provider needs its own client and wire format for both.
    struct Case {
        AIProvider provider;
        std::shared_ptr<LLMClient> client;
        QString endpointSetting;
        ScriptedResponse pause;
        ScriptedResponse answer;
    };
    // The empty parts together with a search query form the pause here; the finish reason is the
    // same STOP that the real answer carries.
    const QByteArray geminiPause =
        R"({"candidates":[{"content":{"parts":[],"role":"model"},"groundingMetadata":{"webSearchQueries":["q"]},"finishReason":"STOP"}]})";
    Case cases[] = {
        {AIProvider::openai, std::make_shared<ResponsesClient>(AIProvider::openai, HTTPSession(), key),
         ResponsesClient::kOpenAIEndpointSetting,
         test::responsesStream(R"({"status":"completed","output":[{"type":"web_search_call","action":{"query":"q"}}]})"),
         test::responsesStream(
             R"({"status":"completed","output":[{"type":"message","content":[{"type":"output_text","text":"Found it."}]}]})")},
        {AIProvider::gemini, std::make_shared<GeminiClient>(HTTPSession(), key), GeminiClient::kEndpointSetting,
         ScriptedResponse::sse({geminiPause}),
         ScriptedResponse::sse({R"({"candidates":[{"content":{"parts":[{"text":"Found it."}],"role":"model"},"finishReason":"STOP"}]})"})},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(int(c.provider));
        AppSettings::shared().setProvider(c.provider);
        // The endpoint setting sends the provider's client to the local test server, so it has to
        // be in place before the run.
        SettingsStore::shared().set(c.endpointSetting, JSONValue(m_server.url().toString()));
        m_agent.setClient(c.client);
        // Claude's continuation would ask a third time and get the answer.
        const ScriptedResponse replies[] = {c.pause, c.pause, c.answer};
        size_t served = 0;
        // The index stops at 2, so any further request would get the answer again instead of
        // reading past the array. The lambda refers to locals of this iteration, so the run must
        // end within it.
        m_server.setHandler([&](const test::ReceivedRequest&) { return replies[std::min<size_t>(served++, 2)]; });
        run(QStringLiteral("Search the web"));

        // One request and one continuation. A second continuation would raise this to 3 and put
        // "Found it." in the chat.
        EXPECT_EQ(served, 2u);
        // The second pause is the answer, and its empty text is no result.
        EXPECT_TRUE(lastChat().isError);
        EXPECT_EQ(lastChat().text, text("error.api.noResult"));
    }
}

TEST_F(AgentRunOnDesktop, ATypedRequestClicksSaveAndAnswers)
{
    // The model reads the Save button's id off the screen it was sent, clicks it, then answers.
    int turn = 0;
    m_server.setHandler([&](const test::ReceivedRequest& request) {
        // The counter separates the two turns: the first request gets the click, any later one the
        // closing text.
        if (turn++ > 0)
            return messagesStream({QStringLiteral("Saved "), QStringLiteral("your file.")});
        const QJsonArray messages = QJsonDocument::fromJson(request.body).object()[QStringLiteral("messages")].toArray();
        const QString screen = blockText(messages.last()[QStringLiteral("content")].toArray().last());
        // The id is taken from the brackets on the same line as the label. A line such as [7]
        // button "Save" gives 7; excluding quotes and line breaks in between keeps the match from
        // starting at another element.
        const QRegularExpressionMatch save =
            QRegularExpression(QStringLiteral(R"(\[([^\]]+)\] [^\n"]*"Save")")).match(screen);
        EXPECT_TRUE(save.hasMatch()) << screen.toStdString();
        const QByteArray input = QByteArray(R"({"element_id":")") + save.captured(1).toUtf8() + "\"}";
        return messagesStream({QStringLiteral("I will press Save.")}, "tool_use", {{"click_element", input.constData()}});
    });
    // Holds once no 180-second timer is pending on the test clock. All three steps below wait on
    // this same condition.
    const auto requestDone = [this] { return m_clock.pendingTimers(180s) == 0; };
    test::driveOnClock(m_clock, m_agent.run(QStringLiteral("Save my file"), true, {}, {}),
                       {{180s, requestDone}, {180s, requestDone}, {180s, requestDone}});

    // The click is confirmed by the report as well as by the tool result below, so the test does
    // not rest on the agent's own words alone.
    EXPECT_TRUE(s_qt->waitForReport(QStringLiteral("click"), QStringLiteral("Save")));
    ASSERT_EQ(m_server.requests().size(), 2u);
    // Index 1 is the second request, whose last message carries the tool result. The result's
    // content is itself an array of blocks, hence the second lookup.
    const QJsonArray results = lastContent(1);
    EXPECT_TRUE(blockText(results.first()[QStringLiteral("content")].toArray().first())
                    .startsWith(QStringLiteral("Clicked the \"Save\" element.")))
        << QJsonDocument(results).toJson().toStdString();
    ASSERT_EQ(m_state.chatMessages().size(), 1u);
    EXPECT_EQ(lastChat().text, QStringLiteral("Saved your file."));
    EXPECT_EQ(m_state.phase(), AppState::Phase::idle);
}

} // namespace
} // namespace vorlex
