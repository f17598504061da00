#pragma once

// The agent's runs against the fixture desktop (the screen the first message carries) and a
// model provider's protocol spoken by a local server: the replies are scripted as the
// provider's stream, since every run streams.

#include "agent/Agent.h"
#include "foundation/AppSettings.h"
#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "llm/ClaudeClient.h"
#include "recall/memory/MemoryStore.h"
#include "state/AppState.h"
#include "support/ClientTestKit.h"
#include "support/DesktopFixture.h"
#include "support/ManualClock.h"
#include "support/ProviderTestServer.h"
#include "support/RecordingSpeaker.h"
#include "support/RunTask.h"
#include "support/TestEnvironment.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

namespace vorlex::test {

// A whole reply with one text delta.
inline ScriptedResponse textReply(const char* text, const char* stopReason = "end_turn")
{
    return messagesStream(*text ? QList<QString>{QString::fromUtf8(text)} : QList<QString>{}, stopReason);
}

inline ScriptedResponse toolReply(const char* input, const char* name = "no_such_tool")
{
    return messagesStream({}, "tool_use", {{name, input}});
}

inline ScriptedResponse badRequest()
{
    return ScriptedResponse::json(400, R"({"type":"error","error":{"type":"invalid_request_error","message":"no"}})");
}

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
        shared.set(QStringLiteral("speakReplies"), JSONValue(true));
        AppSettings::shared().setProvider(AIProvider::claude);
        m_state.setChatOpen(false);
        m_agent.setClient(m_client);
        m_agent.setCancelToken(m_cancel.token());
        forgetHandedTurns();
    }
    // The wait before an extraction goes with the test's clock.
    void TearDown() override { forgetHandedTurns(); }

    void run(const QString& request, bool typingMode = true, std::optional<ScreenRegion> region = std::nullopt)
    {
        // Nothing in these runs waits on the clock: the loop runs until the server has answered.
        runTask(m_agent.run(request, typingMode, {}, {}, std::move(region)));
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
    static QString text(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }
    // The finished runs the memory keeps for extraction.
    static bool handedToMemory() { return !MemoryStore::shared().pendingTurns().isEmpty(); }
    static void forgetHandedTurns() { MemoryStore::shared().deleteAll(); }

    static inline std::unique_ptr<DesktopFixture> s_qt;
    ManualClock m_clock;
    ProviderTestServer m_server;
    std::shared_ptr<ClaudeClient> m_client = std::make_shared<ClaudeClient>(
        HTTPSession(), [] { return std::optional<QString>(QStringLiteral("sk-ant-test")); });
    SettingsStore m_settings{TemporaryHome::path() + QStringLiteral("/settings.json")};
    AppState m_state{m_settings};
    RecordingSpeaker m_speaker;
    Agent m_agent{m_state, m_speaker};
    CancelSource m_cancel;
};

} // namespace vorlex::test
