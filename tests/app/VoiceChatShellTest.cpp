// The voice chat as the shell runs it: the real delegate and agent, a local WebSocket server
// playing the realtime model, a private sound server and the key in a private keyring.
#include "app/AppDelegate.h"
#include "app/VersionGate.h"
#include "foundation/AppSettings.h"
#include "foundation/Keychain.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/SettingsStore.h"
#include "state/AppState.h"
#include "support/ManualClock.h"
#include "support/PrivateKeyring.h"
#include "support/PrivateSoundServer.h"
#include "support/RealtimeTestServer.h"
#include "support/RunTask.h"
#include "voice/RealtimeSession.h"
#include "voice/SpeechService.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

using namespace vorlex;

namespace {

// Runs the shell's AppDelegate with its voice chat connected to a local realtime server, and
// checks how a chat starts, serves a tool call and ends. SetUp fills the keyring and the shared
// settings before it builds and starts the delegate, because start-up works from them. The tests
// then press the talk or voice chat entry points and compare three views: the delegate's session
// and state flag, the frames and close code the server saw, and the log. AppSettings and
// VersionGate are shared by the whole process, so values set here outlast a test unless they are
// put back.
[[maybe_unused]] testing::Environment* const keyring
    = testing::AddGlobalTestEnvironment(new test::PrivateKeyring);
// Registered during static initialization, before the tests run. GoogleTest owns both
// environments, sets them up in the order of registration and tears them down in reverse.
[[maybe_unused]] testing::Environment* const soundServer
    = testing::AddGlobalTestEnvironment(new test::PrivateSoundServer);

QByteArray logContents()
{
    flushLog();
    QFile file(Paths::logFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The delegate is declared last and so destroyed first, while the server and the clock it works
// with still exist.
class VoiceChatShellTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(test::PrivateKeyring::failure, nullptr) << test::PrivateKeyring::failure;
        ASSERT_TRUE(test::PrivateSoundServer::instance().failure().isEmpty());
        ASSERT_TRUE(Keychain::write(QStringLiteral("openai-api-key"), QStringLiteral("sk-test-key")));
        SettingsStore& settings = AppSettings::shared().defaults();
        settings.set(QStringLiteral("onboardingCompleted"), JSONValue(true));
        settings.set(QStringLiteral("accessibilityPromptDeclined"), JSONValue(true));
        settings.set(QStringLiteral("listeningSound"), JSONValue(""));
        settings.set(QStringLiteral("openaiEndpoint"), JSONValue(realtime.httpURL().toString()));
        AppSettings::shared().setProvider(AIProvider::openai);
        // A realtime model lets the chat run; the talk test later switches away from it to reach
        // plain listening.
        AppSettings::shared().setModel(QStringLiteral("gpt-realtime-2.1"), AIProvider::openai);
        // The gate is one object for the process; an empty policy clears a block or notice applied
        // to it earlier.
        VersionGate::shared().apply({});
        delegate = std::make_unique<AppDelegate>();
        test::runTask(delegate->startUp());
        // Speech preparation goes on after startUp() has returned; waiting here keeps it from
        // overlapping with a test's first press.
        ASSERT_TRUE(test::processEventsUntil([&] { return !delegate->speech->preparing(); }));
        // Granted: talk would otherwise ask the bus for accessibility in a call of its own.
        delegate->state->setPermissions(PermissionStatus{true, true, true, true});
    }
    void TearDown() override
    {
        // A failed assertion in SetUp can end it before the delegate exists, and GoogleTest still
        // calls TearDown.
        if (delegate) {
            delegate->shutDown();
            delegate.reset();
        }
        AppSettings::shared().setProvider(AIProvider::claude);
        // Handles events still queued after the delegate is gone, so they do not run inside the
        // next test.
        QCoreApplication::processEvents();
    }

    // Asks for both the session and the flag in the state, since a start that has reached just one
    // of them is not finished.
    bool chatRuns() const { return delegate->voiceChat->isActive() && delegate->state->voiceChatActive(); }

    test::ManualClock clock;
    test::RealtimeTestServer realtime;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(VoiceChatShellTest, ASecondPressEndsTheChatAndClosesItsConnection)
{
    delegate->startVoiceChat();
    ASSERT_TRUE(test::processEventsUntil([&] { return chatRuns(); }));
    ASSERT_TRUE(realtime.waitForFrames(0, 1));

    // One call through the real agent: the model lists the reminders.
    realtime.sendText(0,
        R"({"type":"response.function_call_arguments.done","name":"list_reminders","call_id":"c1","arguments":"{}"})");
    // The tool runs asynchronously, and its result goes back in a frame with the same call_id.
    // Other frames may come before it, hence the search through them all.
    ASSERT_TRUE(test::processEventsUntil([&] {
        const auto& frames = realtime.connection(0).frames;
        return std::any_of(frames.begin(), frames.end(),
            [](const QByteArray& frame) { return frame.contains("\"call_id\":\"c1\""); });
    }));

    // Both flags must be down when the call returns, before events are processed again. The socket
    // needs the event loop to close, so the disconnect is waited for.
    delegate->startVoiceChat();
    EXPECT_FALSE(delegate->voiceChat->isActive());
    EXPECT_FALSE(delegate->state->voiceChatActive());
    ASSERT_TRUE(realtime.waitForDisconnect(0));
    // 1001 is WebSocket's "going away" code, sent by an endpoint that leaves on purpose; a dropped
    // connection would not deliver it.
    EXPECT_EQ(realtime.connection(0).closeCode, 1001);
    const size_t frames = realtime.connection(0).frames.size();
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
    EXPECT_EQ(realtime.connection(0).frames.size(), frames) << "nothing follows the close";
    const QByteArray log = logContents();
    EXPECT_EQ(log.count("Sesli sohbet bitiriliyor."), 1);
    EXPECT_EQ(log.count("Sesli sohbet kapandı."), 1);
    EXPECT_TRUE(log.contains("Sesli sohbet aracı bitti: list_reminders → "));

    // The next press opens exactly one new connection.
    delegate->startVoiceChat();
    ASSERT_TRUE(test::processEventsUntil([&] { return chatRuns(); }));
    // The count includes the closed first connection, so the new one has index 1. The rounds after
    // it give a surplus connection time to show up.
    ASSERT_TRUE(realtime.waitForConnections(2));
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
    EXPECT_EQ(realtime.connectionCount(), 2u);
    EXPECT_FALSE(realtime.connection(1).disconnected);
}

TEST_F(VoiceChatShellTest, TalkEndsTheVoiceChatFirst)
{
    delegate->startVoiceChat();
    ASSERT_TRUE(test::processEventsUntil([&] { return chatRuns(); }));
    ASSERT_TRUE(realtime.waitForFrames(0, 1));
    // The model changed away from the realtime ones meanwhile: talk listens, after the chat ends.
    AppSettings::shared().setModel(AppSettings::defaultModel(AIProvider::openai), AIProvider::openai);
    delegate->talkPressed();
    // Checked without processing events in between: talkPressed() itself ends the chat and does
    // not leave that for later.
    EXPECT_FALSE(delegate->voiceChat->isActive());
    EXPECT_FALSE(delegate->state->voiceChatActive());
    ASSERT_TRUE(realtime.waitForDisconnect(0));
    EXPECT_EQ(realtime.connection(0).closeCode, 1001);
    EXPECT_TRUE(logContents().contains("Bas-konuş için sesli sohbet kapatılıyor."));
}

} // namespace
