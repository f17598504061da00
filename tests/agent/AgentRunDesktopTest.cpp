/*
 * Runs the agent against scripted replies and then reads back the requests it sent, to check how a
 * run builds its messages, brakes repeated tool calls, stops at the step limit and reports
 * failure. Requests are indexed from 0 in order of arrival for the whole test, so tests with
 * several runs keep a running index. The content a reply causes is found in the request after it,
 * which is why many checks look at pass + 1. Replies must be queued in the order the run will ask
 * for them.
 */
#include "agent/AgentRunFixture.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

namespace vorlex {
namespace {

using test::AgentRunOnDesktop;
using test::badRequest;
using test::messagesStream;
using test::ScriptedResponse;
using test::textReply;
using test::toolReply;

// These are only the openings of the notices the agent adds after tool results; the checks use
// startsWith, so the rest of each text may change freely.
const char* const kWarning = "You have now made the exact same tool call(s)";
const char* const kStop = "The operation was stopped because the same tool call kept repeating";
const char* const kLimit = "The operation hit the step limit";

TEST_F(AgentRunOnDesktop, TheFirstMessageCarriesScreenModeAndRequest)
{
    // typingBlock is the expected presence of the typing section: it appears for a typed request
    // and also for a spoken one while the chat is open. heading must be the very end of the
    // message.
    struct Case {
        const char* request;
        bool typingMode;
        bool chatOpen;
        bool typingBlock;
        const char* heading;
    };
    const Case cases[] = {
        {"What is here?", true, false, true, "# THE USER'S TYPED REQUEST\nWhat is here?"},
        {"What is here?", false, true, true, "# THE USER'S SPOKEN REQUEST\nWhat is here?"},
        {"What is here?", false, false, false, "# THE USER'S SPOKEN REQUEST\nWhat is here?"},
        {"", true, false, true,
         "# THE USER'S TYPED REQUEST\n(The user attached the files above without writing a message; look at the "
         "files and assess them.)"},
    };
    // Counts across the cases, since the server keeps the requests of every run in this test.
    size_t request = 0;
    for (const Case& c : cases) {
        m_state.setChatOpen(c.chatOpen);
        m_server.enqueue(textReply("Fine."));
        run(QString::fromUtf8(c.request), c.typingMode);
        const QJsonArray content = lastContent(request++);
        ASSERT_EQ(content.size(), 1);
        const QString text = blockText(content[0]);
        ASSERT_TRUE(m_agent.screenDeltaBase.has_value());
        // The message opens with the same rendering that the agent keeps as its base for later
        // screen changes, so the two must not drift apart.
        EXPECT_TRUE(text.startsWith(AXPerception::render(*m_agent.screenDeltaBase))) << c.request;
        EXPECT_EQ(text.contains(QStringLiteral("# TYPING MODE\n")), c.typingBlock) << c.request;
        EXPECT_TRUE(text.endsWith(QString::fromUtf8(c.heading))) << text.toStdString();
        EXPECT_EQ(lastChat().text, QStringLiteral("Fine."));
        EXPECT_EQ(lastChat().tokenTotal, 15);
        // The run total starts anew with each run. If it carried over, it would read 60 after the
        // fourth case.
        EXPECT_EQ(m_state.runTokenTotal(), 15);
    }
}

TEST_F(AgentRunOnDesktop, AMarkedRegionBringsItsPictureAndElements)
{
    ScreenRegion region;
    // The marked area is the whole screen while the stroke covers only a small part of it. The
    // text must therefore report 1920×1080, the size of the area and not of the stroke.
    region.screenRect = QRectF(0, 0, 1920, 1080);
    region.screenFrame = QRectF(0, 0, 1920, 1080);
    region.strokes = {{QPointF(100, 100), QPointF(300, 120)}};
    m_server.enqueue(textReply("That is the fixture."));
    run(QStringLiteral("What is this?"), false, region);

    // The picture has to come first, because the text block refers to "the image above".
    const QJsonArray content = lastContent(0);
    ASSERT_EQ(content.size(), 2);
    EXPECT_EQ(content[0][QStringLiteral("type")].toString(), QStringLiteral("image"));
    EXPECT_EQ(content[0][QStringLiteral("source")][QStringLiteral("media_type")].toString(), QStringLiteral("image/jpeg"));
    const QString text = blockText(content[1]);
    const qsizetype marked = text.indexOf(QStringLiteral("# THE REGION THE USER MARKED\nThe image above is the "
                                                          "1920×1080 point area"));
    ASSERT_GE(marked, 0) << text.toStdString();
    // The search starts at the region heading, and a missing section gives -1, which fails the
    // next comparison. Together the checks fix the order: region, its elements, then the request.
    const qsizetype elements = text.indexOf(QStringLiteral("## UI ELEMENTS IN THE REGION\n"), marked);
    EXPECT_GT(elements, marked);
    EXPECT_GT(text.indexOf(QStringLiteral("# THE USER'S SPOKEN REQUEST\nWhat is this?")), elements);
    EXPECT_EQ(lastChat().text, QStringLiteral("That is the fixture."));
}

TEST_F(AgentRunOnDesktop, IdenticalToolPassesAreWarnedThenStopped)
{
    // Key order and 1 against 1.0 do not make a pass differ.
    for (const char* input : {R"({"a":1,"b":"x"})", R"({"b":"x","a":1.0})", R"({"a":1,"b":"x"})",
                              R"({"b":"x","a":1})", R"({"a":1.0,"b":"x"})"})
        m_server.enqueue(toolReply(input));
    m_server.enqueue(textReply("It keeps failing."));
    run(QStringLiteral("Do it"));

    ASSERT_EQ(m_server.requests().size(), 6u);
    // Indexed by pass from 0: the first two identical passes get no notice, the third and fourth a
    // warning, and the fifth the stop.
    const char* expectedTail[] = {nullptr, nullptr, kWarning, kWarning, kStop};
    for (size_t pass = 0; pass < 5; ++pass) {
        const QJsonArray results = lastContent(pass + 1);
        EXPECT_EQ(results.first()[QStringLiteral("type")].toString(), QStringLiteral("tool_result"));
        EXPECT_EQ(results.first()[QStringLiteral("tool_use_id")].toString(), QStringLiteral("toolu_1"));
        if (!expectedTail[pass]) {
            EXPECT_EQ(results.size(), 1) << pass;
            continue;
        }
        // The notice travels as a second block behind the tool result, in the same message.
        ASSERT_EQ(results.size(), 2) << pass;
        EXPECT_TRUE(blockText(results.last()).startsWith(QString::fromUtf8(expectedTail[pass]))) << pass;
    }
    // Tools stay open through the warnings. Only the sixth request, sent after the stop, forbids
    // them, which forces a closing text.
    for (size_t i = 0; i < 5; ++i)
        EXPECT_FALSE(body(i).contains(QStringLiteral("tool_choice"))) << i;
    EXPECT_EQ(body(5)[QStringLiteral("tool_choice")].toObject(), QJsonObject({{QStringLiteral("type"), QStringLiteral("none")}}));
    EXPECT_EQ(lastChat().text, QStringLiteral("It keeps failing."));
    // The bubble counts the whole run: six requests at 15 tokens each make 90.
    EXPECT_EQ(lastChat().tokenTotal, 90);
}

TEST_F(AgentRunOnDesktop, ADifferentPassResetsTheBrake)
{
    // The change from 1 to 2 restarts the count, so the third pass gets no warning. The fifth pass
    // is the third in a row with 2 and is warned; the sixth has the same input but another tool
    // name, which restarts the count again.
    for (const char* input : {R"({"a":1})", R"({"a":1})", R"({"a":2})", R"({"a":2})", R"({"a":2})"})
        m_server.enqueue(toolReply(input));
    m_server.enqueue(toolReply(R"({"a":2})", "other_tool"));
    m_server.enqueue(textReply("Done."));
    run(QStringLiteral("Do it"));

    ASSERT_EQ(m_server.requests().size(), 7u);
    for (size_t pass = 0; pass < 6; ++pass)
        EXPECT_EQ(lastContent(pass + 1).size(), pass == 4 ? 2 : 1) << pass;
    EXPECT_EQ(lastChat().text, QStringLiteral("Done."));
}

TEST_F(AgentRunOnDesktop, TheStepLimitEndsWithOneRequestWithoutTools)
{
    // Limits below 3 are raised to 3 and those above 1000 are lowered to 1000.
    EXPECT_EQ(Agent::clampedMaxIterations(0), 3);
    EXPECT_EQ(Agent::clampedMaxIterations(2), 3);
    EXPECT_EQ(Agent::clampedMaxIterations(5000), 1000);
    EXPECT_EQ(AppSettings::shared().defaults().integer(QStringLiteral("maxIterations")), 30);

    // closing is the reply to the last request, which is sent without tools. When it brings no
    // text or is refused, the chat shows the fallback.
    struct Case {
        ScriptedResponse closing;
        QString answer;
    };
    const QString fallback = Localization::shared().string(QStringLiteral("agent.result.limitFallback"));
    Case cases[] = {
        {textReply("Two of three are done."), QStringLiteral("Two of three are done.")},
        {messagesStream({}, "end_turn"), fallback},
        {badRequest(), fallback},
    };
    // The setting of 1 works as 3, so each run makes three tool passes and one closing request,
    // four in all. Every pass has a different input, which keeps the repeat brake out of it.
    SettingsStore::shared().set(QStringLiteral("maxIterations"), JSONValue(1));
    size_t first = 0;
    for (Case& c : cases) {
        for (const char* input : {R"({"a":1})", R"({"a":2})", R"({"a":3})"})
            m_server.enqueue(toolReply(input));
        // The reply is moved out of the table, so the cases are neither const nor usable a second
        // time.
        m_server.enqueue(std::move(c.closing));
        run(QStringLiteral("Do three things"));

        ASSERT_EQ(m_server.requests().size(), first + 4);
        const QJsonArray last = lastContent(first + 3);
        // The last tool result is still delivered, with the limit notice behind it; the model
        // needs both to sum up the run.
        ASSERT_EQ(last.size(), 2);
        EXPECT_EQ(last[0][QStringLiteral("type")].toString(), QStringLiteral("tool_result"));
        EXPECT_TRUE(blockText(last[1]).startsWith(QString::fromUtf8(kLimit)));
        EXPECT_EQ(body(first + 3)[QStringLiteral("tool_choice")].toObject(), QJsonObject({{QStringLiteral("type"), QStringLiteral("none")}}));
        // Even the refused closing request ends as an ordinary answer and not as an error bubble.
        EXPECT_FALSE(lastChat().isError);
        EXPECT_EQ(lastChat().text, c.answer);
        first += 4;
    }
}

TEST_F(AgentRunOnDesktop, PausedTurnsOfTheProviderAreContinued)
{
    m_server.enqueue(textReply("", "pause_turn"));
    m_server.enqueue(textReply("", "pause_turn"));
    m_server.enqueue(textReply("Found it."));
    run(QStringLiteral("Search the web"));

    ASSERT_EQ(m_server.requests().size(), 3u);
    // Each pause adds its assistant turn and nothing from the user: one user message and two
    // assistant turns make 3. The last role being assistant is what tells a continuation from a
    // new question.
    const QJsonArray messages = body(2)[QStringLiteral("messages")].toArray();
    EXPECT_EQ(messages.last()[QStringLiteral("role")].toString(), QStringLiteral("assistant"));
    EXPECT_EQ(messages.size(), 3);
    EXPECT_EQ(lastChat().text, QStringLiteral("Found it."));
}

TEST_F(AgentRunOnDesktop, FailuresEndAsABubbleOrAsTheStatusLineAndSpeech)
{
    // Typed runs must end with an error bubble, no speech and the idle phase; spoken runs with the
    // failure phase, the status line and, if replies are spoken, speech.
    struct Case {
        const char* name;
        ScriptedResponse reply;
        bool typingMode;
        bool speakReplies;
        QString message; // empty: the client's own text for the status
        std::optional<int> tokenTotal;
        bool handedToMemory; // an empty answer still ends through the finish
    };
    const QString noResult = text("error.api.noResult");
    Case cases[] = {
        {"cut short, typed", messagesStream({}, "max_tokens"), true, true,
         Localization::shared().format(QStringLiteral("error.api.badRequest"), {QStringLiteral("max_tokens")}), 15, false},
        {"no answer, typed", messagesStream({}, "end_turn"), true, true, noResult, std::nullopt, true},
        {"refused, spoken", badRequest(), false, true, QString(), std::nullopt, false},
        {"no answer, spoken", messagesStream({}, "end_turn"), false, true, noResult, std::nullopt, true},
        {"refused, spoken, replies not spoken", badRequest(), false, false, QString(), std::nullopt, false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsStore::shared().set(QStringLiteral("speakReplies"), JSONValue(c.speakReplies));
        m_speaker.calls.clear();
        forgetHandedTurns();
        // The chat is not cleared between cases, so the bubbles are counted relative to this
        // number.
        const size_t before = m_state.chatMessages().size();
        m_server.enqueue(std::move(c.reply));
        run(QStringLiteral("Hello, how are you today?"), c.typingMode);
        EXPECT_EQ(handedToMemory(), c.handedToMemory);
        if (c.typingMode) {
            ASSERT_EQ(m_state.chatMessages().size(), before + 1);
            EXPECT_TRUE(lastChat().isError);
            EXPECT_EQ(lastChat().text, c.message);
            EXPECT_EQ(lastChat().tokenTotal, c.tokenTotal);
            EXPECT_EQ(m_state.phase(), AppState::Phase::idle);
            // Both typed cases have speakReplies switched on, so the silence comes from the typing
            // mode and not from the setting.
            EXPECT_TRUE(m_speaker.calls.isEmpty());
            continue;
        }
        EXPECT_EQ(m_state.chatMessages().size(), before);
        EXPECT_EQ(m_state.phase(), AppState::Phase::failure);
        const QString shown = m_state.detail();
        EXPECT_FALSE(shown.isEmpty());
        if (!c.message.isEmpty())
            EXPECT_EQ(shown, c.message);
        // What is spoken must match the status line word for word, and nothing is said when spoken
        // replies are off.
        EXPECT_EQ(m_speaker.calls, c.speakReplies ? QStringList{QStringLiteral("speak: ") + shown} : QStringList{});
    }
}

TEST_F(AgentRunOnDesktop, ASpokenRequestHearsOnceThatAScriptWaitsForApproval)
{
    m_server.enqueue(toolReply(R"({"script": "touch ~/one"})", "run_script"));
    m_server.enqueue(toolReply(R"({"script": "touch ~/two"})", "run_script"));
    m_server.enqueue(textReply("Nothing was run."));
    // The user denies each card as it comes.
    QObject::connect(&m_state, &AppState::approvalRequestChanged, &m_state, [this] {
        // The check skips a change that leaves no request pending. The denial is queued so that it
        // runs from the event loop and not inside the signal, and the id is copied because request
        // is gone by then.
        if (const std::optional<ApprovalRequest> request = m_state.approvalRequest())
            QMetaObject::invokeMethod(
                &m_state, [this, id = request->taskID] { m_agent.resolveApproval(id, false); }, Qt::QueuedConnection);
    });
    run(QStringLiteral("Clean up my home folder"), false);

    // A denial does not end the run: each one is followed by another request, and the third brings
    // the closing text.
    ASSERT_EQ(m_server.requests().size(), 3u);
    const QString notice = QStringLiteral("speak: ") + text("agent.approval.script.spoken");
    // Two approvals came up in this run, but the spoken notice belongs to the run and is given
    // once.
    EXPECT_EQ(m_speaker.calls.count(notice), 1) << m_speaker.calls.join(QStringLiteral(" | ")).toStdString();
    EXPECT_FALSE(QFile::exists(QDir::home().filePath(QStringLiteral("one"))));
    EXPECT_FALSE(QFile::exists(QDir::home().filePath(QStringLiteral("two"))));
}

TEST_F(AgentRunOnDesktop, CancellingARequestInFlightEndsQuietly)
{
    // Cancelling from inside the handler guarantees that the request is already under way. As no
    // answer follows, only the cancel can end the run.
    m_server.setHandler([this](const test::ReceivedRequest&) {
        m_cancel.cancel();
        return ScriptedResponse::noAnswer();
    });
    run(QStringLiteral("Hello"));
    EXPECT_EQ(m_server.requests().size(), 1u);
    EXPECT_TRUE(m_state.chatMessages().empty());
    // A cancelled run leaves its start time set, whereas a run that completes with a spoken or
    // typed answer clears it.
    EXPECT_TRUE(m_agent.runStartedAt.has_value());
}

} // namespace
} // namespace vorlex
