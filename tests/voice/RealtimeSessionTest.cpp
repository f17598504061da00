// The voice chat against real local peers: a WebSocket server playing the realtime model, capture
// from and playback to a private sound server, the key in a private keyring, a scripted agent
// whose tool calls the test holds open, every timer on the manual clock.
#include "voice/RealtimeSession.h"
#include "foundation/AppError.h"
#include "foundation/AppSettings.h"
#include "foundation/JSONValue.h"
#include "foundation/Keychain.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/OneShot.h"
#include "foundation/Paths.h"
#include "foundation/SettingsStore.h"
#include "platform/audio/AudioInput.h"
#include "support/ManualClock.h"
#include "support/PrivateKeyring.h"
#include "support/PrivateSoundServer.h"
#include "support/ProviderTestServer.h"
#include "support/QtPrinters.h"
#include "support/RealtimeTestServer.h"
#include "support/RunTask.h"
#include "voice/AudioSignals.h"

#include <QtCore/QFile>

using namespace vorlex;
using namespace std::chrono_literals;
using test::PrivateSoundServer;

namespace {

// Registered while statics are initialized, before the tests run, so the private keyring is up for
// the first SetUp. GoogleTest takes ownership of the environment; the pointer itself is never
// read.
[[maybe_unused]] testing::Environment* const keyring
    = testing::AddGlobalTestEnvironment(new test::PrivateKeyring);

// How a frame of microphone audio begins. Frames are matched against these bytes without parsing,
// so the match depends on the session writing the type first and no spaces.
const QByteArray kAppendPrefix = R"({"type":"input_audio_buffer.append","audio":")";

QString text(const char* key)
{
    return Localization::shared().string(QString::fromLatin1(key));
}

QByteArray logContents()
{
    flushLog();
    QFile file(Paths::logFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Builds a server event. rest is raw JSON members without braces, placed after the type:
// event("error") gives {"type":"error"}, and a rest of "x":1 gives {"type":"error","x":1}. The
// caller does the quoting.
QByteArray event(const char* type, const QByteArray& rest = {})
{
    return "{\"type\":\"" + QByteArray(type) + "\"" + (rest.isEmpty() ? QByteArray() : "," + rest) + "}";
}

// A piece of the assistant's audio: 0.05 s of a tone at 24 kHz.
QByteArray audioDelta(const char* response = nullptr)
{
    // Left uninitialized because the loop below writes every sample: 24 high, then 24 low, a
    // square wave of 500 Hz.
    QByteArray pcm(1200 * 2, Qt::Uninitialized);
    auto* samples = reinterpret_cast<int16_t*>(pcm.data());
    for (int i = 0; i < 1200; ++i)
        samples[i] = int16_t((i % 48 < 24) ? 6000 : -6000);
    QByteArray rest = "\"delta\":\"" + pcm.toBase64() + "\"";
    // Without a response the id is left out altogether, so the session also meets audio that names
    // no response.
    if (response)
        rest += ",\"response_id\":\"" + QByteArray(response) + "\"";
    return event("response.output_audio.delta", rest);
}

// The arguments travel as a string that contains JSON, not as an object. jsonBytes adds the quotes
// and escapes, which also lets a test send text that is no JSON at all.
QByteArray toolCall(const char* name, const char* callID, const char* arguments)
{
    return event("response.function_call_arguments.done",
        "\"name\":\"" + QByteArray(name) + "\",\"call_id\":\"" + callID
            + "\",\"arguments\":" + JSONValue(QString::fromUtf8(arguments)).jsonBytes());
}

// With withSchema false the payload has no input_schema, and the session has to supply an empty
// object schema of its own.
ToolDefinition tool(const char* name, bool withSchema)
{
    ToolDefinition definition;
    definition.name = QString::fromLatin1(name);
    JSONValue::Object payload;
    payload.insert_or_assign("name", JSONValue(definition.name));
    payload.insert_or_assign("description", JSONValue(QStringLiteral("Does ") + definition.name));
    if (withSchema)
        payload.insert_or_assign("input_schema",
            JSONValue::parse(QByteArray(R"({"type":"object","properties":{"x":{"type":"string"}}})")));
    definition.payload = std::move(payload);
    return definition;
}

// Joins a real session to local peers. Tests push server events through realtime and microphone
// audio through the sound server, and the session's callbacks append what they report to the
// vectors below. Agent calls stay open in calls until a test answers them, and timers fire when
// clock is advanced.
class RealtimeSessionTest : public testing::Test {
protected:
    struct HeldCall {
        QString name;
        JSONValue input;
        // Copies share one result: the agent's coroutine waits on its copy while the test resumes
        // this one.
        OneShot<ToolOutcome> answer;
    };

    void SetUp() override
    {
        ASSERT_TRUE(server().failure().isEmpty()) << server().failure().toStdString();
        ASSERT_EQ(test::PrivateKeyring::failure, nullptr) << test::PrivateKeyring::failure;
        ASSERT_TRUE(Keychain::write(QStringLiteral("openai-api-key"), QStringLiteral("sk-test-key")));
        // Sends the session to the local server. The key, endpoint, provider and model are all in
        // place before any test calls start.
        setting("openaiEndpoint", JSONValue(realtime.httpURL().toString()));
        AppSettings::shared().setProvider(AIProvider::openai);
        AppSettings::shared().setModel(QStringLiteral("gpt-realtime-2.1"), AIProvider::openai);
        session = std::make_unique<RealtimeSession>();
        session->agent = RealtimeSession::AgentLink {
            [] {
                return std::vector<ToolDefinition> { tool("open_app", true), tool("read_screen", false) };
            },
            [this](QString name, JSONValue input) -> QCoro::Task<ToolOutcome> {
                // The call is recorded before the coroutine waits, so a test can see it while it
                // is still open. The coroutine then waits on its own copy of the answer, not on a
                // reference into the deque.
                HeldCall& call = calls.emplace_back(HeldCall { name, input, OneShot<ToolOutcome>() });
                OneShot<ToolOutcome> answer = call.answer;
                co_return co_await answer;
            },
            [] { return QStringLiteral("BASE TEXT"); },
        };
        session->onStatus = [this](RealtimeSession::Status status) { statuses.push_back(status); };
        session->onUserText = [this](const QString& text) { userTexts.push_back(text); };
        session->onAssistantDelta = [this](const QString& text) { deltas.push_back(text); };
        session->onAssistantText = [this](const QString& text) { assistantTexts.push_back(text); };
        session->onLevel = [this](float level) { levels.push_back(level); };
        session->onEnd = [this](const std::optional<QString>& message) { ends.push_back(message); };
    }
    void TearDown() override
    {
        // The callbacks write into members declared after session, which would be destroyed before
        // it. Dropping the session here ends it while those members still exist.
        session.reset();
        // The settings are shared by the whole process, so what a test changed must not reach the
        // next one.
        for (const char* key : { "openaiEndpoint", "voiceChatVoice" })
            AppSettings::shared().defaults().remove(QString::fromLatin1(key));
        AppSettings::shared().setProvider(AIProvider::claude);
        // Gives events queued by the teardown a chance to run while the fixture is still whole.
        for (int round = 0; round < 3; ++round)
            QCoreApplication::processEvents();
    }

    static PrivateSoundServer& server() { return PrivateSoundServer::instance(); }
    static void setting(const char* key, const JSONValue& value)
    {
        AppSettings::shared().defaults().set(QString::fromLatin1(key), value);
    }

    // Starts the chat and waits for its configuration frame.
    void start()
    {
        // Taken before the start, the count is the index the new connection will get, so the
        // helper also works for a second chat in the same test.
        const size_t index = realtime.connectionCount();
        test::runTask(session->start());
        ASSERT_TRUE(session->isActive());
        ASSERT_TRUE(realtime.waitForConnections(index + 1));
        ASSERT_TRUE(realtime.waitForFrames(index, 1));
    }
    // The newest connection. At least one must exist, since 0 - 1 would wrap around to a huge
    // index.
    size_t current() const { return realtime.connectionCount() - 1; }
    const std::vector<QByteArray>& frames() const { return realtime.connection(current()).frames; }
    void send(const QByteArray& text) { realtime.sendText(current(), text); }
    // Sends and waits until the session has seen it: a status it causes.
    void sendUntil(const QByteArray& text, const std::function<bool()>& seen)
    {
        send(text);
        EXPECT_TRUE(test::processEventsUntil(seen)) << text.left(120).toStdString();
    }
    // Looks through all frames of the current connection, including earlier ones. A text that was
    // already received matches at once, so callers wait for something unique, such as a fresh
    // call_id.
    bool waitForFrame(const QByteArray& contained)
    {
        return test::processEventsUntil([&] {
            return std::any_of(frames().begin(), frames().end(),
                [&](const QByteArray& frame) { return frame.contains(contained); });
        });
    }
    // Counts what has arrived so far and does not wait. To show that something was not sent, first
    // wait for a later frame that must come behind it.
    long frameCount(const QByteArray& contained) const
    {
        return std::count_if(frames().begin(), frames().end(),
            [&](const QByteArray& frame) { return frame.contains(contained); });
    }
    // Feeds whole blocks of a sine and waits for their levels: by then their chunks have passed
    // the gate or been dropped.
    std::vector<float> feed(int blocks)
    {
        // Earlier levels stay in the vector, so the wait is for this many more and not for a
        // total.
        const size_t before = levels.size();
        std::vector<float> input
            = test::sine(blocks * AudioInput::blockFrames, PrivateSoundServer::sourceRate, 0.1);
        server().feed(input);
        EXPECT_TRUE(test::processEventsUntil([&] { return levels.size() >= before + size_t(blocks); }));
        return input;
    }
    bool hasStatus(RealtimeSession::Status status) const { return session->status() == status; }

    // Declared before session, so the manual clock is there when the session is made and is
    // destroyed after it.
    test::ManualClock clock;
    test::RealtimeTestServer realtime;
    std::unique_ptr<RealtimeSession> session;
    // A deque keeps references to its elements valid when further calls are added at the end,
    // which a vector would not.
    std::deque<HeldCall> calls;
    std::vector<RealtimeSession::Status> statuses;
    std::vector<QString> userTexts;
    std::vector<QString> deltas;
    std::vector<QString> assistantTexts;
    std::vector<float> levels;
    std::vector<std::optional<QString>> ends;
};

TEST_F(RealtimeSessionTest, TheConfigurationCarriesTheVoiceTheToolsAndTheInstructions)
{
    // A voice that is not offered must fall back to the default; the expected configuration below
    // names marin.
    setting("voiceChatVoice", JSONValue("robot"));
    start();
    const auto& connection = realtime.connection(0);
    EXPECT_EQ(connection.target, "/v1/realtime?model=gpt-realtime-2.1");
    EXPECT_EQ(connection.authorization, "Bearer sk-test-key");

    const QString instructions = session->instructions();
    EXPECT_TRUE(
        instructions.startsWith(QStringLiteral("BASE TEXT\n\n# Voice chat\nYou are in VOICE CHAT mode")));
    EXPECT_TRUE(instructions.endsWith(QStringLiteral("match the language of THAT text instead.")))
        << "no personalization section while the profile is empty";
    EXPECT_TRUE(
        instructions.contains(QStringLiteral("The user runs Vorlex in English. Speak that language")));

    // The instructions are long, so a marker is replaced by the session's own text. jsonBytes
    // yields a quoted JSON string, and mid(1).chopped(1) removes its outer quotes because the
    // template already has them.
    const JSONValue expected = JSONValue::parse(
        QByteArray(R"({"type":"session.update","session":{
        "type":"realtime","instructions":"INSTRUCTIONS","output_modalities":["audio"],
        "audio":{"input":{"format":{"type":"audio/pcm","rate":24000},
                          "turn_detection":{"type":"semantic_vad","create_response":true,"interrupt_response":true},
                          "transcription":{"model":"gpt-live-transcribe"}},
                 "output":{"format":{"type":"audio/pcm","rate":24000},"voice":"marin"}},
        "tools":[{"type":"function","name":"open_app","description":"Does open_app",
                  "parameters":{"type":"object","properties":{"x":{"type":"string"}}}},
                 {"type":"function","name":"read_screen","description":"Does read_screen",
                  "parameters":{"type":"object","properties":{},"required":[]}}],
        "tool_choice":"auto"}})")
            .replace("INSTRUCTIONS", JSONValue(instructions).jsonBytes().mid(1).chopped(1)));
    // Parsed values are compared, so the order of the keys and the spacing in the frame do not
    // matter.
    EXPECT_EQ(JSONValue::parse(frames().at(0)), expected) << frames().at(0).left(400).toStdString();
    EXPECT_TRUE(logContents().contains("Sesli sohbet başladı (gpt-realtime-2.1, ses: marin)."));
    // The key goes into the authorization header and must not reach the log.
    EXPECT_FALSE(logContents().contains("sk-test-key"));

    // An enabled profile adds its section at the very end, one blank line after the fixed text.
    Personalization profile;
    profile.enabled = true;
    profile.traits = QStringLiteral("witty");
    AppSettings::shared().setPersonalization(profile);
    EXPECT_TRUE(session->instructions().endsWith(
        Personalization::promptSection(AppSettings::shared().personalization())));
    EXPECT_TRUE(session->instructions().contains(QStringLiteral("THAT text instead.\n\n")));
    // TearDown does not restore the personalization, so the test does it itself.
    AppSettings::shared().setPersonalization(Personalization());

    setting("voiceChatVoice", JSONValue("cedar"));
    EXPECT_EQ(RealtimeSession::voice(), QStringLiteral("cedar"));
}

TEST_F(RealtimeSessionTest, AStartNeedsAKeyAndAMicrophoneAndASecondStartDoesNothing)
{
    ASSERT_TRUE(Keychain::write(QStringLiteral("openai-api-key"), QString()));
    EXPECT_FALSE(RealtimeSession::isAvailable());
    try {
        test::runTask(session->start());
        ADD_FAILURE() << "started without a key";
    } catch (const AppError& error) {
        EXPECT_EQ(error.message(), text("error.voicechat.noKey"));
    }
    EXPECT_FALSE(session->isActive());
    // The key is checked before anything is opened, so the refused start never reached the server.
    EXPECT_EQ(realtime.connectionCount(), 0u);

    ASSERT_TRUE(Keychain::write(QStringLiteral("openai-api-key"), QStringLiteral("sk-test-key")));
    EXPECT_TRUE(RealtimeSession::isAvailable());
    start();
    // A start during a running chat returns without an error, opens no second connection and
    // leaves the generation alone.
    test::runTask(session->start());
    EXPECT_EQ(realtime.connectionCount(), 1u);
    EXPECT_EQ(session->generation(), 1);
}

TEST_F(RealtimeSessionTest, TheMicrophoneStreamsWhileTheGateIsOpenAndStopsWhileTheAssistantSpeaks)
{
    start();
    sendUntil(event("session.created"), [&] { return hasStatus(RealtimeSession::Status::listening); });
    const std::vector<float> input = feed(6);
    // A tool output is queued behind every append pushed before it.
    send(toolCall("read_screen", "c1", "{}"));
    ASSERT_TRUE(test::processEventsUntil([&] { return calls.size() == 1; }));
    calls[0].answer.resume(ToolOutcome::text(QStringLiteral("one")));
    // Frames arrive in the order they were sent. Once this output is here, all appends queued
    // ahead of it have been counted too, which makes sent a firm baseline.
    ASSERT_TRUE(waitForFrame("\"call_id\":\"c1\""));
    const long sent = frameCount(kAppendPrefix);
    EXPECT_GT(sent, 0);

    // The first piece of audio moves the session to speaking, which closes the gate.
    sendUntil(audioDelta(), [&] { return hasStatus(RealtimeSession::Status::speaking); });
    // The microphone still captures and reports levels while the gate is closed, which is why feed
    // returns; its chunks are dropped.
    feed(6);
    send(toolCall("read_screen", "c2", "{}"));
    ASSERT_TRUE(test::processEventsUntil([&] { return calls.size() == 2; }));
    calls[1].answer.resume(ToolOutcome::text(QStringLiteral("two")));
    ASSERT_TRUE(waitForFrame("\"call_id\":\"c2\""));
    EXPECT_EQ(frameCount(kAppendPrefix), sent) << "nothing goes out while the assistant speaks";

    // The audio plays out on the sink; the gate opens 0.4 s later.
    send(event("response.output_audio.done"));
    // The timer appears once the server has finished the audio and the player has played it out,
    // so this wait depends on real playback, not on the manual clock.
    ASSERT_TRUE(
        test::processEventsUntil([&] { return clock.pendingTimers(RealtimeSession::micReopenDelay) == 1; }));
    // The status is back to listening before the gate opens: the delay holds back the microphone
    // alone.
    EXPECT_EQ(session->status(), RealtimeSession::Status::listening);
    clock.advance(RealtimeSession::micReopenDelay);
    feed(2);
    send(toolCall("read_screen", "c3", "{}"));
    ASSERT_TRUE(test::processEventsUntil([&] { return calls.size() == 3; }));
    calls[2].answer.resume(ToolOutcome::text(QStringLiteral("three")));
    ASSERT_TRUE(waitForFrame("\"call_id\":\"c3\""));
    EXPECT_GT(frameCount(kAppendPrefix), sent);
    (void)input;
}

TEST_F(RealtimeSessionTest, EventsDriveTheStatusAndTheTexts)
{
    start();
    using Status = RealtimeSession::Status;
    sendUntil(event("session.updated"), [&] { return hasStatus(Status::listening); });
    sendUntil(event("input_audio_buffer.speech_stopped"), [&] { return hasStatus(Status::thinking); });
    // The spaces around the text are passed on as they came. The next transcript holds nothing but
    // white space and is not reported.
    sendUntil(event("conversation.item.input_audio_transcription.completed", R"("transcript":" Open mail ")"),
        [&] { return userTexts.size() == 1; });
    send(event("conversation.item.input_audio_transcription.completed", R"("transcript":" \n ")"));
    send(event("response.output_audio.delta", R"("delta":"@@not base64@@")"));
    // Each delta is added to the text so far and the callback gets the whole of it: first "Sure,
    // ", then "Sure, opening."
    send(event("response.output_audio_transcript.delta", R"("delta":"Sure, ")"));
    send(event("response.output_audio_transcript.delta", R"("delta":"opening.")"));
    // Without a transcript of its own, the done event reports the gathered deltas and clears them.
    // That is why the blank transcript sent next has nothing to fall back on and reports nothing.
    sendUntil(event("response.output_audio_transcript.done"), [&] { return assistantTexts.size() == 1; });
    send(event("response.output_audio_transcript.done", R"("transcript":"  ")"));
    send(event("error", R"("error":{"message":"rate limited"})"));
    send(event("error"));
    // Text that is no JSON and a type that is no string are both passed over, and the chat goes
    // on.
    send("not json");
    send(R"({"type":7})");
    // Events are handled in order, so once this text is reported all the events before it have
    // been dealt with, and the checks below need no further waiting.
    sendUntil(event("response.output_audio_transcript.done", R"("transcript":"Done.")"),
        [&] { return assistantTexts.size() == 2; });

    EXPECT_EQ(userTexts, std::vector<QString> { QStringLiteral(" Open mail ") });
    EXPECT_EQ(deltas, (std::vector<QString> { QStringLiteral("Sure, "), QStringLiteral("Sure, opening.") }));
    EXPECT_EQ(
        assistantTexts, (std::vector<QString> { QStringLiteral("Sure, opening."), QStringLiteral("Done.") }));
    EXPECT_EQ(session->status(), Status::thinking) << "invalid audio started nothing";
    EXPECT_EQ(statuses, (std::vector<Status> { Status::listening, Status::thinking }));
    const QByteArray log = logContents();
    EXPECT_TRUE(log.contains("Sesli sohbet olay hatası: rate limited"));
    // An error event without a message is logged with the general text for an unknown error.
    EXPECT_TRUE(log.contains(("Sesli sohbet olay hatası: " + text("error.unknown")).toUtf8()));
    EXPECT_TRUE(session->isActive()) << "an error event ends nothing";
}

TEST_F(RealtimeSessionTest, TheAssistantTranscriptStopsGrowingAtItsBound)
{
    start();
    const QByteArray piece(10000, 'a');
    // The bound is 16384 characters: the first delta gives 10000, the second is cut at 16384 and
    // the third adds nothing, so it brings no callback.
    for (int i = 0; i < 3; ++i)
        send(event("response.output_audio_transcript.delta", "\"delta\":\"" + piece + "\""));
    sendUntil(event("response.output_audio_transcript.done"), [&] { return assistantTexts.size() == 1; });
    // A complete transcript of 20000 characters is held to the same bound as the gathered one.
    sendUntil(event("response.output_audio_transcript.done", "\"transcript\":\"" + piece + piece + "\""),
        [&] { return assistantTexts.size() == 2; });

    ASSERT_EQ(deltas.size(), 2u) << "a delta past the bound reports nothing";
    EXPECT_EQ(deltas.back().size(), 16384);
    EXPECT_EQ(assistantTexts[0].size(), 16384);
    EXPECT_EQ(assistantTexts[1].size(), 16384);
}

TEST_F(RealtimeSessionTest, SpeakingOverTheAssistantStopsItAndCancelsOnlyARunningResponse)
{
    using Status = RealtimeSession::Status;
    start();
    // Marks a response as running on the server, which is what makes the interruption below send a
    // cancel.
    send(event("response.created"));
    sendUntil(audioDelta("r1"), [&] { return hasStatus(Status::speaking); });
    sendUntil(event("input_audio_buffer.speech_started"), [&] { return hasStatus(Status::listening); });
    ASSERT_TRUE(waitForFrame("response.cancel"));

    // What still arrives of the cut response plays nothing and keeps the microphone open.
    send(audioDelta("r1"));
    // The end of the cut response's audio must not arm another reopen timer, or two would be
    // pending below.
    send(event("response.output_audio.done", R"("response_id":"r1")"));
    send(event("response.done"));
    sendUntil(event("input_audio_buffer.speech_stopped"), [&] { return hasStatus(Status::thinking); });
    EXPECT_EQ(clock.pendingTimers(RealtimeSession::micReopenDelay), 1) << "only the stop's reopen";
    clock.advance(RealtimeSession::micReopenDelay);

    // The next response plays; spoken over after it ended on the server, nothing is cancelled.
    send(event("response.created"));
    sendUntil(audioDelta("r2"), [&] { return hasStatus(Status::speaking); });
    // The server has finished while the local player is still speaking. Speech now stops the
    // playback, but there is no response left to cancel.
    send(event("response.done"));
    sendUntil(event("input_audio_buffer.speech_started"), [&] { return hasStatus(Status::listening); });
    // The output of this call is queued behind any cancel the speech could have caused, so the
    // count is final once it arrives.
    send(toolCall("read_screen", "mark", "{}"));
    ASSERT_TRUE(test::processEventsUntil([&] { return calls.size() == 1; }));
    calls[0].answer.resume(ToolOutcome::text(QStringLiteral("x")));
    ASSERT_TRUE(waitForFrame("\"call_id\":\"mark\""));
    EXPECT_EQ(frameCount("response.cancel"), 1);
}

TEST_F(RealtimeSessionTest, ToolCallsRunOneAtATimeAndTheModelGoesOnOnceAfterAll)
{
    start();
    send(event("response.created"));
    send(toolCall("open_app", "a", R"({"x":"mail"})"));
    send(toolCall("read_screen", "b", "not json"));
    // Both calls have been sent, yet the agent sees one; the second waits until the first is
    // answered.
    ASSERT_TRUE(test::processEventsUntil([&] { return calls.size() == 1; }));
    EXPECT_EQ(session->status(), RealtimeSession::Status::thinking);
    EXPECT_EQ(calls[0].name, QStringLiteral("open_app"));
    EXPECT_EQ(calls[0].input, JSONValue::parse(QByteArray(R"({"x":"mail"})")));
    calls[0].answer.resume(ToolOutcome::failure(QStringLiteral("no such app")));
    ASSERT_TRUE(test::processEventsUntil([&] { return calls.size() == 2; }));
    // Arguments that cannot be parsed reach the agent as null, and the call still runs.
    EXPECT_TRUE(calls[1].input.isNull());
    // The end of the response does not by itself let the model go on; the open call has to be
    // answered as well.
    send(event("response.done"));
    ASSERT_TRUE(waitForFrame("\"call_id\":\"a\""));
    EXPECT_EQ(frameCount("response.create"), 0) << "one call is still open";
    // An image takes two items: the text as the call's output, then a user message with the
    // picture as a data URL.
    calls[1].answer.resume(ToolOutcome::image(
        QStringLiteral("iVBOR"), QStringLiteral("image/png"), QStringLiteral("A screenshot.\nLine two")));
    ASSERT_TRUE(waitForFrame("response.create"));

    std::vector<JSONValue> sent;
    // Microphone audio flows all the time and the configuration came first; both are left out so
    // the rest can be compared as one exact sequence.
    for (const QByteArray& frame : frames())
        if (!frame.startsWith(kAppendPrefix) && !frame.contains("session.update"))
            sent.push_back(JSONValue::parse(frame));
    const std::vector<JSONValue> expected = {
        JSONValue::parse(QByteArray(
            R"({"type":"conversation.item.create","item":{"type":"function_call_output","call_id":"a","output":"Error: no such app"}})")),
        JSONValue::parse(QByteArray(
            R"({"type":"conversation.item.create","item":{"type":"function_call_output","call_id":"b","output":"A screenshot.\nLine two"}})")),
        JSONValue::parse(QByteArray(
            R"({"type":"conversation.item.create","item":{"type":"message","role":"user","content":[{"type":"input_image","image_url":"data:image/png;base64,iVBOR"}]}})")),
        JSONValue::parse(QByteArray(R"({"type":"response.create"})")),
    };
    // Equality of the whole list also proves the order and that response.create was sent once,
    // after the outputs.
    EXPECT_EQ(sent, expected);
    const QByteArray log = logContents();
    EXPECT_TRUE(log.contains("Sesli sohbet aracı: open_app"));
    // A line break in the output is shown as a sign, so that each tool result stays on one line of
    // the log.
    EXPECT_TRUE(log.contains("Sesli sohbet aracı bitti: read_screen → A screenshot. ⏎ Line two"));
}

TEST_F(RealtimeSessionTest, AStopAbandonsQueuedToolCallsAndClosesWith1001)
{
    start();
    send(toolCall("open_app", "a", "{}"));
    send(toolCall("read_screen", "b", "{}"));
    // The first call is open at the agent and the second is still queued, so the stop meets one of
    // each.
    ASSERT_TRUE(test::processEventsUntil([&] { return calls.size() == 1; }));
    session->stop();
    EXPECT_FALSE(session->isActive());
    ASSERT_TRUE(realtime.waitForDisconnect(0));
    // 1001 is the WebSocket code for an endpoint that is going away.
    EXPECT_EQ(realtime.connection(0).closeCode, 1001);
    const size_t framesAtClose = frames().size();
    // The answer comes after the chat is over. It must neither send a frame nor start the queued
    // call, and the rounds below give both a chance to happen.
    calls[0].answer.resume(ToolOutcome::text(QStringLiteral("late")));
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
    EXPECT_EQ(calls.size(), 1u) << "the queued call never reaches the agent";
    EXPECT_EQ(frames().size(), framesAtClose);
    EXPECT_TRUE(ends.empty()) << "a stop calls no onEnd";
    EXPECT_EQ(levels.back(), 0);
    // The stop leaves no timer behind that could end a later chat.
    EXPECT_EQ(clock.pendingTimers(), 0);

    // The next start opens one new connection.
    start();
    EXPECT_EQ(realtime.connectionCount(), 2u);
}

TEST_F(RealtimeSessionTest, SilenceAndTheTimeCapEndTheChatByThemselves)
{
    start();
    // 80 s is still under the idle limit of 90 s. The audio then restarts the count, so 89 s more
    // leaves the chat open, 169 s after its start, and one further second ends it.
    clock.advance(80s);
    sendUntil(audioDelta(), [&] { return hasStatus(RealtimeSession::Status::speaking); });
    clock.advance(89s);
    QCoreApplication::processEvents();
    EXPECT_TRUE(session->isActive()) << "the audio piece restarted the idle timer";
    clock.advance(1s);
    ASSERT_TRUE(test::processEventsUntil([&] { return !ends.empty(); }));
    // An end without a message tells the owner that the chat closed by itself and not through an
    // error.
    EXPECT_EQ(ends, (std::vector<std::optional<QString>> { std::nullopt }));
    EXPECT_TRUE(logContents().contains("Sesli sohbet sessizlikten kapandı."));
    ASSERT_TRUE(realtime.waitForDisconnect(0));

    // Talking all along, the cap ends it at 3300 s.
    start();
    using Status = RealtimeSession::Status;
    // 55 steps of 60 s make 3300 s. An event after each step but the last keeps the idle timer
    // from reaching its 90 s.
    for (int minute = 0; minute < 55; ++minute) {
        clock.advance(60s);
        if (minute < 54) {
            // Speech starting and stopping take turns, so each event leads to a status other than
            // the one before and the wait cannot end on the old one.
            const bool started = minute % 2 == 0;
            sendUntil(
                event(started ? "input_audio_buffer.speech_started" : "input_audio_buffer.speech_stopped"),
                [&] { return hasStatus(started ? Status::listening : Status::thinking); });
        }
    }
    // The second entry is the cap's; the first came from the silence above.
    ASSERT_TRUE(test::processEventsUntil([&] { return ends.size() == 2; }));
    EXPECT_TRUE(logContents().contains("Sesli sohbet süre tavanına ulaştı — kapatılıyor."));
}

TEST_F(RealtimeSessionTest, AFailedConnectionEndsTheChatWithItsCause)
{
    // A refused key reads as the key's text, not a socket's.
    test::ProviderTestServer http;
    // The plain HTTP server answers the WebSocket handshake with a 401, so the connection fails
    // before any chat begins.
    http.enqueue(test::ScriptedResponse::json(401, R"({"error":{"message":"Incorrect API key provided"}})"));
    setting("openaiEndpoint", JSONValue(http.url().toString()));
    test::runTask(session->start());
    ASSERT_TRUE(test::processEventsUntil([&] { return !ends.empty(); }));
    // Extra rounds let a second report of the same failure show itself; the exact comparison and
    // the log count below allow one.
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
    const auto failed = [](const QString& cause) {
        return Localization::shared().format(QStringLiteral("error.voicechat.failed"), { cause });
    };
    EXPECT_EQ(ends, (std::vector<std::optional<QString>> { failed(text("error.api.invalidKey")) }));
    EXPECT_FALSE(session->isActive());
    EXPECT_EQ(logContents().count("Sesli sohbet kesildi: "), 1);

    // A connection cut mid-chat.
    setting("openaiEndpoint", JSONValue(realtime.httpURL().toString()));
    start();
    // The refused attempt went to the other server, so this chat has index 0 here.
    realtime.drop(0);
    ASSERT_TRUE(test::processEventsUntil([&] { return ends.size() == 2; }));
    ASSERT_TRUE(ends[1].has_value());
    const QByteArray log = logContents();
    const qsizetype at = log.lastIndexOf("Sesli sohbet kesildi: ");
    // The wording of a cut connection is not fixed, so it is read from the log: the last matching
    // line, up to its end, without the prefix. The prefix is plain ASCII, so its byte length
    // equals its length in characters.
    const QString cause = QString::fromUtf8(log.mid(at))
                              .section(QLatin1Char('\n'), 0, 0)
                              .mid(int(qstrlen("Sesli sohbet kesildi: ")));
    EXPECT_FALSE(cause.isEmpty());
    EXPECT_EQ(*ends[1], failed(cause));
    // A chat that fails also resets the level to 0, as a stop does.
    EXPECT_EQ(levels.back(), 0);
}

} // namespace
