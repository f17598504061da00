#include "agent/Agent.h"
#include "foundation/AppSettings.h"
#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "llm/ClaudeClient.h"
#include "state/AppState.h"
#include "support/DesktopFixture.h"
#include "support/ManualClock.h"
#include "support/ProviderTestServer.h"
#include "support/RunTask.h"
#include "support/TestEnvironment.h"
#include "voice/Speaker.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

namespace vorlex {
namespace {

using test::DesktopFixture;
using test::ScriptedResponse;

const char* const kWarning = "You have now made the exact same tool call(s)";
const char* const kStop = "The operation was stopped because the same tool call kept repeating";
const char* const kLimit = "The operation hit the step limit";


// One Messages reply of the provider, sent whole.
ScriptedResponse messagesReply(const QByteArray& content, const char* stopReason)
{
    return ScriptedResponse::json(200, QByteArray(R"({"id":"msg","model":"m","stop_reason":")") + stopReason +
                                           R"(","content":)" + content +
                                           R"(,"usage":{"input_tokens":10,"output_tokens":5}})");
}

ScriptedResponse textReply(const char* text, const char* stopReason = "end_turn")
{
    return messagesReply(QByteArray(R"([{"type":"text","text":")") + text + R"("}])", stopReason);
}

ScriptedResponse toolReply(const char* input, const char* name = "no_such_tool")
{
    return messagesReply(QByteArray(R"([{"type":"tool_use","id":"toolu_1","name":")") + name +
                             R"(","input":)" + input + "}]",
                         "tool_use");
}

// The run loop against the fixture desktop (the screen the first message carries) and the
// provider's protocol spoken by a local server.
class AgentRunOnDesktop : public testing::Test {
protected:
    static void TearDownTestSuite() { s_qt.reset(); }

    void SetUp() override
    {
        if (!s_qt)
            s_qt = DesktopFixture::start(DesktopFixture::Toolkit::qt);
        ASSERT_NE(s_qt, nullptr);
        ASSERT_TRUE(s_qt->activate());
        SettingsStore& shared = SettingsStore::shared();
        shared.set(QStringLiteral("analyticsEnabled"), JSONValue(false));
        shared.set(ClaudeClient::kEndpointSetting, JSONValue(m_server.url().toString()));
        shared.set(QStringLiteral("maxIterations"), JSONValue(30));
        AppSettings::shared().setProvider(AIProvider::claude);
        m_state.setChatOpen(false);
        m_agent.setClient(m_client);
        m_agent.setCancelToken(m_cancel.token());
    }

    void run(const QString& request, bool typingMode = true, std::optional<ScreenRegion> region = std::nullopt)
    {
        // Nothing in these runs waits on the clock: the loop runs until the server has answered.
        test::runTask(m_agent.run(request, typingMode, {}, {}, std::move(region)));
    }

    // The requests as sent, read with Qt's own parser.
    QJsonObject body(size_t i) const { return QJsonDocument::fromJson(m_server.requests().at(i).body).object(); }
    // The content blocks of the last message of request i.
    QJsonArray lastContent(size_t i) const
    {
        return body(i)[QStringLiteral("messages")].toArray().last().toObject()[QStringLiteral("content")].toArray();
    }
    static QString blockText(const QJsonValue& block) { return block[QStringLiteral("text")].toString(); }
    const ChatMessage& lastChat() const { return m_state.chatMessages().back(); }

    static inline std::unique_ptr<DesktopFixture> s_qt;
    test::ManualClock m_clock;
    test::ProviderTestServer m_server;
    std::shared_ptr<ClaudeClient> m_client = std::make_shared<ClaudeClient>(
        HTTPSession(), [] { return std::optional<QString>(QStringLiteral("sk-ant-test")); });
    SettingsStore m_settings{test::TemporaryHome::path() + QStringLiteral("/settings.json")};
    AppState m_state{m_settings};
    Speaker m_speaker;
    Agent m_agent{m_state, m_speaker};
    CancelSource m_cancel;
};

TEST_F(AgentRunOnDesktop, TheFirstMessageCarriesScreenModeAndRequest)
{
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
    size_t request = 0;
    for (const Case& c : cases) {
        m_state.setChatOpen(c.chatOpen);
        m_server.enqueue(textReply("Fine."));
        run(QString::fromUtf8(c.request), c.typingMode);
        const QJsonArray content = lastContent(request++);
        ASSERT_EQ(content.size(), 1);
        const QString text = blockText(content[0]);
        ASSERT_TRUE(m_agent.screenDeltaBase.has_value());
        EXPECT_TRUE(text.startsWith(AXPerception::render(*m_agent.screenDeltaBase))) << c.request;
        EXPECT_EQ(text.contains(QStringLiteral("# TYPING MODE\n")), c.typingBlock) << c.request;
        EXPECT_TRUE(text.endsWith(QString::fromUtf8(c.heading))) << text.toStdString();
        EXPECT_EQ(lastChat().text, QStringLiteral("Fine."));
        EXPECT_EQ(lastChat().tokenTotal, 15);
        EXPECT_EQ(m_state.runTokenTotal(), 15);
    }
}

TEST_F(AgentRunOnDesktop, AMarkedRegionBringsItsPictureAndElements)
{
    ScreenRegion region;
    region.screenRect = QRectF(0, 0, 1920, 1080);
    region.screenFrame = QRectF(0, 0, 1920, 1080);
    region.strokes = {{QPointF(100, 100), QPointF(300, 120)}};
    m_server.enqueue(textReply("That is the fixture."));
    run(QStringLiteral("What is this?"), false, region);

    const QJsonArray content = lastContent(0);
    ASSERT_EQ(content.size(), 2);
    EXPECT_EQ(content[0][QStringLiteral("type")].toString(), QStringLiteral("image"));
    EXPECT_EQ(content[0][QStringLiteral("source")][QStringLiteral("media_type")].toString(), QStringLiteral("image/jpeg"));
    const QString text = blockText(content[1]);
    const qsizetype marked = text.indexOf(QStringLiteral("# THE REGION THE USER MARKED\nThe image above is the "
                                                          "1920×1080 point area"));
    ASSERT_GE(marked, 0) << text.toStdString();
    const qsizetype elements = text.indexOf(QStringLiteral("## UI ELEMENTS IN THE REGION\n"), marked);
    EXPECT_GT(elements, marked);
    EXPECT_GT(text.indexOf(QStringLiteral("# THE USER'S SPOKEN REQUEST\nWhat is this?")), elements);
    EXPECT_EQ(m_state.detail(), QStringLiteral("That is the fixture."));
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
    const char* expectedTail[] = {nullptr, nullptr, kWarning, kWarning, kStop};
    for (size_t pass = 0; pass < 5; ++pass) {
        const QJsonArray results = lastContent(pass + 1);
        EXPECT_EQ(results.first()[QStringLiteral("type")].toString(), QStringLiteral("tool_result"));
        EXPECT_EQ(results.first()[QStringLiteral("tool_use_id")].toString(), QStringLiteral("toolu_1"));
        if (!expectedTail[pass]) {
            EXPECT_EQ(results.size(), 1) << pass;
            continue;
        }
        ASSERT_EQ(results.size(), 2) << pass;
        EXPECT_TRUE(blockText(results.last()).startsWith(QString::fromUtf8(expectedTail[pass]))) << pass;
    }
    for (size_t i = 0; i < 5; ++i)
        EXPECT_FALSE(body(i).contains(QStringLiteral("tool_choice"))) << i;
    EXPECT_EQ(body(5)[QStringLiteral("tool_choice")].toObject(), QJsonObject({{QStringLiteral("type"), QStringLiteral("none")}}));
    EXPECT_EQ(lastChat().text, QStringLiteral("It keeps failing."));
    EXPECT_EQ(lastChat().tokenTotal, 90);
}

TEST_F(AgentRunOnDesktop, ADifferentPassResetsTheBrake)
{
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
    EXPECT_EQ(Agent::clampedMaxIterations(0), 3);
    EXPECT_EQ(Agent::clampedMaxIterations(2), 3);
    EXPECT_EQ(Agent::clampedMaxIterations(5000), 1000);
    EXPECT_EQ(AppSettings::shared().defaults().integer(QStringLiteral("maxIterations")), 30);

    struct Case {
        ScriptedResponse closing;
        QString answer;
    };
    const QString fallback = Localization::shared().string(QStringLiteral("agent.result.limitFallback"));
    Case cases[] = {
        {textReply("Two of three are done."), QStringLiteral("Two of three are done.")},
        {messagesReply("[]", "end_turn"), fallback},
        {ScriptedResponse::json(400, R"({"type":"error","error":{"type":"invalid_request_error","message":"no"}})"),
         fallback},
    };
    SettingsStore::shared().set(QStringLiteral("maxIterations"), JSONValue(1));
    size_t first = 0;
    for (Case& c : cases) {
        for (const char* input : {R"({"a":1})", R"({"a":2})", R"({"a":3})"})
            m_server.enqueue(toolReply(input));
        m_server.enqueue(std::move(c.closing));
        run(QStringLiteral("Do three things"));

        ASSERT_EQ(m_server.requests().size(), first + 4);
        const QJsonArray last = lastContent(first + 3);
        ASSERT_EQ(last.size(), 2);
        EXPECT_EQ(last[0][QStringLiteral("type")].toString(), QStringLiteral("tool_result"));
        EXPECT_TRUE(blockText(last[1]).startsWith(QString::fromUtf8(kLimit)));
        EXPECT_EQ(body(first + 3)[QStringLiteral("tool_choice")].toObject(), QJsonObject({{QStringLiteral("type"), QStringLiteral("none")}}));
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
    const QJsonArray messages = body(2)[QStringLiteral("messages")].toArray();
    EXPECT_EQ(messages.last()[QStringLiteral("role")].toString(), QStringLiteral("assistant"));
    EXPECT_EQ(messages.size(), 3);
    EXPECT_EQ(lastChat().text, QStringLiteral("Found it."));
}

TEST_F(AgentRunOnDesktop, FailuresEndAsAnErrorBubble)
{
    struct Case {
        ScriptedResponse reply;
        QString message;
    };
    Case cases[] = {
        {messagesReply("[]", "max_tokens"),
         Localization::shared().format(QStringLiteral("error.api.badRequest"), {QStringLiteral("max_tokens")})},
        {messagesReply("[]", "end_turn"), Localization::shared().string(QStringLiteral("error.api.noResult"))},
    };
    for (Case& c : cases) {
        m_server.enqueue(std::move(c.reply));
        run(QStringLiteral("Hello"));
        EXPECT_TRUE(lastChat().isError);
        EXPECT_EQ(lastChat().text, c.message);
        EXPECT_EQ(lastChat().tokenTotal, 15);
        EXPECT_EQ(m_state.phase(), AppState::Phase::idle);
    }

    // A spoken request shows its failure in the status line.
    const size_t bubbles = m_state.chatMessages().size();
    m_server.enqueue(ScriptedResponse::json(400, R"({"type":"error","error":{"type":"invalid_request_error","message":"no"}})"));
    run(QStringLiteral("Hello"), false);
    EXPECT_EQ(m_state.chatMessages().size(), bubbles);
    EXPECT_EQ(m_state.phase(), AppState::Phase::failure);
    EXPECT_FALSE(m_state.detail().isEmpty());
}

TEST_F(AgentRunOnDesktop, CancellingARequestInFlightEndsQuietly)
{
    m_server.setHandler([this](const test::ReceivedRequest&) {
        m_cancel.cancel();
        return ScriptedResponse::noAnswer();
    });
    run(QStringLiteral("Hello"));
    EXPECT_EQ(m_server.requests().size(), 1u);
    EXPECT_TRUE(m_state.chatMessages().empty());
    EXPECT_TRUE(m_agent.runStartedAt.has_value());
}

} // namespace
} // namespace vorlex
