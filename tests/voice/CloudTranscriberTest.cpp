// Cloud dictation against real local servers: a WebSocket server playing the realtime
// transcription service, an HTTP server taking the upload, capture from the private sound server,
// the key in a private keyring, every wait on the manual clock.
#include "foundation/AppError.h"
#include "foundation/AppSettings.h"
#include "foundation/JSONValue.h"
#include "foundation/Job.h"
#include "foundation/Keychain.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/SettingsStore.h"
#include "platform/audio/AudioInput.h"
#include "platform/audio/Resampler.h"
#include "voice/AudioSignals.h"
#include "voice/CloudTranscriber.h"
#include "voice/OpenAIAudio.h"
#include "voice/PCMRecorder.h"
#include "voice/SpeechService.h"
#include "support/CountingUuids.h"
#include "support/ManualClock.h"
#include "support/PrivateKeyring.h"
#include "support/PrivateSoundServer.h"
#include "support/ProviderTestServer.h"
#include "support/QtPrinters.h"
#include "support/RealtimeTestServer.h"
#include "support/RunTask.h"

#include <QtCore/QFile>
#include <QtCore/QtEndian>

using namespace vorlex;
using namespace std::chrono_literals;
using test::PrivateSoundServer;
using test::ProviderTestServer;
using test::ScriptedResponse;

namespace {

// Sets up the private keyring before the first test. A failure there is kept in
// PrivateKeyring::failure, which SetUp() checks.
[[maybe_unused]] testing::Environment* const keyring = testing::AddGlobalTestEnvironment(new test::PrivateKeyring);

// Compared byte for byte with the last frame of a connection, so any change to the engine's JSON
// has to be made here too.
const QByteArray kCommit = R"({"type":"input_audio_buffer.commit"})";
// The log line of a stop whose final text did not come. Tests count it to tell a timeout from a
// normal end.
const QByteArray kNoFinalLine = "Bulut dikte son metni gelmedi — parça metinle devam ediliyor.";

// Looks the message up as the engine's side does, so expectations hold in whichever language is
// set.
QString text(const char* key)
{
    return Localization::shared().string(QString::fromLatin1(key));
}

// The form a failure takes in lastErrorMessage(): the given message set into the general cloud
// error text.
QString cloudFailed(const QString& message)
{
    return Localization::shared().format(QStringLiteral("error.speech.cloudFailed"), {message});
}

// Flushes first, so that lines still waiting to be written are included. It reads the whole file,
// so the exact counts in the tests need a log without the same lines from an earlier run.
QByteArray logContents()
{
    flushLog();
    QFile file(Paths::logFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The piece is pasted in without escaping, so callers write JSON escapes themselves: "\\n" in a
// C++ literal becomes a newline after parsing.
QByteArray delta(const char* piece)
{
    return R"({"type":"conversation.item.input_audio_transcription.delta","delta":")" + QByteArray(piece) + "\"}";
}

// Ends a transcript. An empty text is a valid ending too: the engine then keeps what the deltas
// have built.
QByteArray completed(const char* transcript)
{
    return R"({"type":"conversation.item.input_audio_transcription.completed","transcript":")" + QByteArray(transcript)
           + "\"}";
}

// The exact first frame of a connection. It names the model and the 24000 Hz format but no
// language. turn_detection is null, so the server does not cut the audio by itself and the
// client's commit marks the end.
QByteArray firstUpdate(const char* model)
{
    return R"({"type":"session.update","session":{"type":"transcription","audio":{"input":{"format":{"type":"audio/pcm","rate":24000},"transcription":{"model":")"
           + QByteArray(model) + R"("},"turn_detection":null}}}})";
}

// What one converter makes of blocks of input, with what it holds at the end.
QByteArray converted(const std::vector<float>& input, double rate)
{
    // One converter for the whole input, because it carries samples over from one block to the
    // next; a new one for each block would give other bytes at the seams.
    auto reference = Resampler::create(PrivateSoundServer::sourceRate, rate);
    std::vector<int16_t> out(8192);
    QByteArray expected;
    // Takes whole blocks, as capture delivers them. A remainder shorter than a block would be left
    // out; feed() produces none.
    for (size_t at = 0; at + AudioInput::blockFrames <= input.size(); at += AudioInput::blockFrames) {
        const auto frames = reference->process(std::span<const float>(input).subspan(at, AudioInput::blockFrames), out);
        // Two bytes for each 16-bit sample, and just the samples this call produced, not the whole
        // buffer.
        expected.append(reinterpret_cast<const char*>(out.data()), qsizetype(*frames * 2));
    }
    // Fetches what the converter still holds. Without it the expected audio would be shorter than
    // the engine's, which sends this tail at the stop.
    const auto rest = reference->drain(out);
    expected.append(reinterpret_cast<const char*>(out.data()), qsizetype(*rest * 2));
    return expected;
}

class CloudTranscriberTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion in SetUp() keeps the test body from running, so a missing sound
        // server or keyring is reported as such and not as a dictation error.
        ASSERT_TRUE(server().failure().isEmpty()) << server().failure().toStdString();
        ASSERT_EQ(test::PrivateKeyring::failure, nullptr) << test::PrivateKeyring::failure;
        // Written anew for each test, since some of them empty the key.
        ASSERT_TRUE(Keychain::write(QStringLiteral("openai-api-key"), QStringLiteral("sk-test-key")));
        setting("openaiEndpoint", realtime.httpURL().toString());
        // The model decides the way of working: this one streams while speaking, the one
        // CloudBatchTest sets uploads after the stop.
        setting("dictationModel", "gpt-live-transcribe");
        engine = std::make_unique<CloudTranscriber>();
        // Both callbacks write into vectors of this fixture, so the engine must be gone before
        // they are.
        engine->setOnPartial([this](const QString& text) { partials.push_back(text); });
        engine->setOnLevel([this](float level) { levels.push_back(level); });
    }
    void TearDown() override
    {
        // Ends the engine first, while the vectors, the clock and the server it works with still
        // exist.
        engine.reset();
        // The settings are shared by the whole process; what a test has set is removed, including
        // the engine choice made by the last one.
        for (const char* key : {"openaiEndpoint", "dictationModel", "speechEngine"})
            AppSettings::shared().defaults().remove(QString::fromLatin1(key));
        // Closed sockets go with the next turns of the loop, before the servers do.
        for (int round = 0; round < 3; ++round)
            QCoreApplication::processEvents();
    }

    // One sound server for all tests in the process, so tests take turns with it and a fixture
    // does not own it.
    static PrivateSoundServer& server() { return PrivateSoundServer::instance(); }
    static void setting(const char* key, const QString& value)
    {
        AppSettings::shared().defaults().set(QString::fromLatin1(key), JSONValue(value));
    }

    // Starts a stop and lets it run on in the background; the result lands in stopped.
    void beginStop()
    {
        // Cleared so that awaitStop() cannot take the result of an earlier stop for this one.
        stopped.reset();
        // The job is kept in a member so that the stop can stay suspended while the test plays the
        // server's part.
        stopJob = Job::start([this](CancelToken) -> QCoro::Task<void> { stopped = co_await engine->stop(); });
    }
    // On a timeout it returns a marker text, so the comparison in the test fails readably instead
    // of reading an empty optional.
    QString awaitStop()
    {
        EXPECT_TRUE(test::processEventsUntil([&] { return stopped.has_value(); }));
        return stopped.value_or(QStringLiteral("<still waiting>"));
    }
    // The commit reached connection index, with the frames before it.
    bool committed(size_t index)
    {
        // The order of the checks matters: the connection has to exist before it is read, and
        // back() needs at least one frame. The commit being last means that no audio followed it.
        return test::processEventsUntil([&] {
            return index < realtime.connectionCount() && !realtime.connection(index).frames.empty()
                   && realtime.connection(index).frames.back() == kCommit;
        });
    }
    // Feeds whole blocks of a sine and waits for their levels.
    std::vector<float> feed(int blocks)
    {
        // Remembers the old count, because levels keep adding up over a test. Each block gives one
        // level, so 12 blocks are through once 12 more have come. Capture has to be running, or
        // the wait runs out.
        const size_t before = levels.size();
        std::vector<float> input = test::sine(blocks * AudioInput::blockFrames, PrivateSoundServer::sourceRate, 0.1);
        server().feed(input);
        EXPECT_TRUE(test::processEventsUntil([&] { return levels.size() >= before + size_t(blocks); }));
        return input;
    }

    // Declared first and so destroyed last of these members, after the server, the engine and the
    // stop job that may wait on it.
    test::ManualClock clock;
    test::RealtimeTestServer realtime;
    std::unique_ptr<CloudTranscriber> engine;
    std::vector<QString> partials;
    std::vector<float> levels;
    // Empty while a stop is still waiting; several tests check exactly that.
    std::optional<QString> stopped;
    Job stopJob;
};

TEST_F(CloudTranscriberTest, LanguageCodeIsTheFirstPartWhenItHasTwoLetters)
{
    // Empty parts are skipped, so "__de" gives "de". "yue" has three letters and gives none. The
    // last two have two characters, but a quote or a control character is not a letter and could
    // break the message the code is put into.
    const std::pair<const char*, std::optional<QString>> cases[] = {
        {"en_US", QStringLiteral("en")}, {"pt-BR", QStringLiteral("pt")}, {"zh-Hans", QStringLiteral("zh")},
        {"tr_TR", QStringLiteral("tr")}, {"__de", QStringLiteral("de")}, {"yue", std::nullopt},
        {"", std::nullopt},             {"e\"", std::nullopt},           {"a\r", std::nullopt},
    };
    for (const auto& [locale, code] : cases)
        EXPECT_EQ(CloudTranscriber::languageCode(QString::fromUtf8(locale)), code) << locale;
}

TEST_F(CloudTranscriberTest, AnAppendCarriesTheChunkInStandardBase64)
{
    // Every length of the encoder's tail, and a chunk of the tap's size.
    QByteArray chunk;
    // Sizes run 0 to 16 one by one and then double to 2048. That covers each remainder by three,
    // and so every kind of Base64 padding.
    for (int size = 0; size <= 2100; size = size < 16 ? size + 1 : size * 2) {
        chunk.resize(size);
        // Since 37 is odd, 256 bytes in a row take every value once; adding the size makes chunks
        // of different lengths differ.
        for (int i = 0; i < size; ++i)
            chunk[i] = char((i * 37 + size) & 0xFF);
        EXPECT_EQ(CloudTranscriber::appendMessage(chunk).toUtf8(),
                  R"({"type":"input_audio_buffer.append","audio":")" + chunk.toBase64() + "\"}")
            << size;
    }
}

TEST_F(CloudTranscriberTest, AddressesComeFromTheEndpointSetting)
{
    // https becomes wss and http becomes ws, a path in front is kept and a closing slash does not
    // double. Plain http passes for the loopback addresses and is refused for a host name; ftp is
    // refused even on loopback. A null address marks a case that has to throw.
    const std::pair<const char*, const char*> cases[] = {
        {"https://api.openai.com", "wss://api.openai.com/v1/realtime?intent=transcription"},
        {"https://proxy.example/openai/", "wss://proxy.example/openai/v1/realtime?intent=transcription"},
        {"http://127.0.0.1:8080/base", "ws://127.0.0.1:8080/base/v1/realtime?intent=transcription"},
        {"http://[::1]:9", "ws://[::1]:9/v1/realtime?intent=transcription"},
        {"http://api.openai.com", nullptr},
        {"ftp://127.0.0.1", nullptr},
    };
    for (const auto& [endpoint, address] : cases) {
        setting("openaiEndpoint", QString::fromLatin1(endpoint));
        if (!address) {
            EXPECT_THROW(OpenAIAudio::webSocketURL(QStringLiteral("/v1/realtime")), AppError) << endpoint;
            continue;
        }
        // Encoded output, so the query and the brackets of the IPv6 address are compared as they
        // would be sent.
        EXPECT_EQ(OpenAIAudio::webSocketURL(QStringLiteral("/v1/realtime"), QStringLiteral("intent=transcription"))
                      .toString(QUrl::FullyEncoded),
                  QString::fromLatin1(address))
            << endpoint;
    }
    setting("openaiEndpoint", QStringLiteral("https://proxy.example/openai"));
    // The upload address shares the base path but keeps https.
    EXPECT_EQ(OpenAIAudio::httpURL(QStringLiteral("/v1/audio/transcriptions")).toString(),
              QStringLiteral("https://proxy.example/openai/v1/audio/transcriptions"));
    // An empty key is none.
    ASSERT_TRUE(Keychain::write(QStringLiteral("openai-api-key"), QString()));
    EXPECT_EQ(OpenAIAudio::apiKey(), std::nullopt);
}

TEST_F(CloudTranscriberTest, StreamsTheConfigurationAndTheCapturedAudioThenCommits)
{
    engine->start(QStringLiteral("tr_TR"));
    // True straight after start(), before the server has seen a connection: the run does not wait
    // for the handshake.
    ASSERT_TRUE(engine->isRunning());
    EXPECT_TRUE(engine->isLive());
    EXPECT_EQ(engine->engineName(), QStringLiteral("OpenAI gpt-live-transcribe"));
    // A start during a run is ignored. The log below has one start line, for tr_TR, and the
    // language sent is "tr".
    engine->start(QStringLiteral("en_US"));
    ASSERT_TRUE(realtime.waitForConnections(1));
    // The levels show that all 12 blocks were captured before the stop begins, so the expected
    // audio is known exactly.
    const std::vector<float> input = feed(12);
    beginStop();
    // The final text has to come after the commit, as a real service would send it; the stop is
    // waiting for it by then.
    ASSERT_TRUE(committed(0));
    realtime.sendText(0, completed("Merhaba dünya"));
    EXPECT_EQ(awaitStop(), QStringLiteral("Merhaba dünya"));

    const auto& connection = realtime.connection(0);
    EXPECT_EQ(connection.target, "/v1/realtime?intent=transcription");
    EXPECT_EQ(connection.authorization, "Bearer sk-test-key");
    const std::vector<QByteArray>& frames = connection.frames;
    // Two updates, at least one chunk of audio and the commit.
    ASSERT_GE(frames.size(), 4u);
    EXPECT_EQ(frames[0], firstUpdate("gpt-live-transcribe"));
    // The language travels in a second update, directly after the first and before any audio.
    EXPECT_EQ(frames[1],
              R"({"type":"session.update","session":{"type":"transcription","audio":{"input":{"transcription":{"model":"gpt-live-transcribe","language":"tr"}}}}})");
    // Every chunk the tap delivered, the last one at the stop, in order.
    QByteArray audio;
    const QByteArray prefix = R"({"type":"input_audio_buffer.append","audio":")";
    // Skips the two updates in front and the commit at the end; everything between has to be
    // audio.
    for (size_t i = 2; i + 1 < frames.size(); ++i) {
        ASSERT_TRUE(frames[i].startsWith(prefix) && frames[i].endsWith("\"}")) << frames[i].left(80).toStdString();
        // Cuts off the prefix and the closing quote and brace, which are the 2 in the length. A
        // damaged chunk decodes to nothing and so shows up in the comparison below.
        audio += QByteArray::fromBase64(frames[i].mid(prefix.size(), frames[i].size() - prefix.size() - 2),
                                        QByteArray::AbortOnBase64DecodingErrors);
    }
    // Compared as a plain truth value, so a failure prints the size and not thousands of bytes.
    EXPECT_TRUE(audio == converted(input, 24000)) << audio.size() << " bytes";

    ASSERT_TRUE(realtime.waitForDisconnect(0));
    // 1001 is the WebSocket code for an endpoint that is going away.
    EXPECT_EQ(connection.closeCode, 1001);
    // The last level is zero, so a meter does not stay at the loudness of the final block.
    EXPECT_EQ(levels.back(), 0);
    EXPECT_EQ(engine->lastErrorMessage(), std::nullopt);
    const QByteArray log = logContents();
    EXPECT_EQ(log.count("Bulut dikte başladı (tr_TR)."), 1);
    EXPECT_TRUE(log.contains("Bulut dikte bitti: \"Merhaba dünya\""));
    EXPECT_FALSE(log.contains("sk-test-key"));
}

TEST_F(CloudTranscriberTest, TheSecondUpdateGoesOutOnlyWithATwoLetterCode)
{
    // The four runs share one engine, and each opens a connection of its own, counted by index. A
    // null code stands for a locale without a two-letter part.
    const std::pair<const char*, const char*> cases[] = {
        {"en_US", "en"}, {"pt-BR", "pt"}, {"zh-Hans", "zh"}, {"yue", nullptr}};
    size_t index = 0;
    for (const auto& [locale, code] : cases) {
        engine->start(QString::fromLatin1(locale));
        // No audio is fed; a stop commits even so, and the waiting run can be ended.
        beginStop();
        ASSERT_TRUE(committed(index)) << locale;
        // An empty final text is enough to end the wait, so no time has to pass on the clock.
        realtime.sendText(index, completed(""));
        awaitStop();
        const std::vector<QByteArray>& frames = realtime.connection(index).frames;
        EXPECT_EQ(frames[0], firstUpdate("gpt-live-transcribe")) << locale;
        // The size is checked first. Without a language, the second frame is something else, such
        // as the commit.
        const bool second = frames.size() > 1 && frames[1].contains("\"language\"");
        EXPECT_EQ(second, code != nullptr) << locale;
        if (code)
            EXPECT_TRUE(frames[1].contains("\"language\":\"" + QByteArray(code) + "\"}")) << locale;
        ++index;
    }
}

TEST_F(CloudTranscriberTest, EventsBuildTheTranscript)
{
    struct Case {
        const char* name;
        QList<QByteArray> events;
        std::vector<QString> partials;
        QString result;
    };
    // Deltas add up, and each partial is the whole text so far: "Hel", then "Hello". An empty
    // delta reports nothing. A completed text replaces the sum, reaches the partials as it came
    // and is tidied just for the result: " Hello  there " becomes "Hello there". Frames of other
    // kinds change no text.
    const Case cases[] = {
        {"deltas", {delta("Hel"), delta("lo"), completed("")}, {"Hel", "Hello"}, "Hello"},
        {"an empty delta", {delta("Hel"), delta(""), delta("lo"), completed("")}, {"Hel", "Hello"}, "Hello"},
        {"a completed transcript", {delta("Hel"), completed(" Hello  there ")}, {"Hel", " Hello  there "}, "Hello there"},
        {"other frames",
         {"not json", R"({"type":42})", R"({"delta":"x"})", R"({"type":"error","error":{"message":"bad audio"}})",
          R"({"type":"error"})", delta("ok"), completed("")},
         {"ok"},
         "ok"},
    };
    size_t index = 0;
    for (const Case& c : cases) {
        // The partials add up over the whole fixture, so each case starts from an empty list.
        partials.clear();
        engine->start(QStringLiteral("en_US"));
        ASSERT_TRUE(realtime.waitForConnections(index + 1));
        beginStop();
        // The events are sent once the stop is waiting; the completed one, last in each list, ends
        // it.
        ASSERT_TRUE(committed(index));
        for (const QByteArray& event : c.events)
            realtime.sendText(index, event);
        EXPECT_EQ(awaitStop(), c.result) << c.name;
        EXPECT_EQ(partials, c.partials) << c.name;
        // An error event from the server is logged but does not fail the run, not even in the last
        // case.
        EXPECT_EQ(engine->lastErrorMessage(), std::nullopt) << c.name;
        ++index;
    }
    const QByteArray log = logContents();
    // The first error brings its own message; the second has none and gets the general text.
    EXPECT_EQ(log.count("Bulut dikte hatası: bad audio"), 1);
    EXPECT_EQ(log.count(("Bulut dikte hatası: " + text("error.unknown")).toUtf8()), 1);
    EXPECT_FALSE(log.contains(kNoFinalLine));
}

TEST_F(CloudTranscriberTest, ADataFrameOfUTF8CountsAsText)
{
    engine->start(QStringLiteral("en_US"));
    ASSERT_TRUE(realtime.waitForConnections(1));
    // The same JSON in a binary frame counts, with characters beyond ASCII to show that it is read
    // as UTF-8.
    realtime.sendBinary(0, delta("Grüß"));
    realtime.sendBinary(0, "\xff" + delta("x"));
    realtime.sendText(0, completed(""));
    // Waits for the good delta to be handled before the stop begins.
    ASSERT_TRUE(test::processEventsUntil([&] { return !partials.empty(); }));
    // The completed event came before the stop: it returns without waiting.
    beginStop();
    EXPECT_EQ(awaitStop(), QStringLiteral("Grüß"));
    // One partial: the frame that starts with 0xFF is not valid UTF-8 and was dropped whole.
    EXPECT_EQ(partials, std::vector<QString>{QStringLiteral("Grüß")});
    // The stop found the final text already there, so no timer of the final wait is left.
    EXPECT_EQ(clock.pendingTimers(CloudTranscriber::finalWait), 0);
}

TEST_F(CloudTranscriberTest, AConcealedRunLogsOnlyTheLengthOfItsText)
{
    // Set before the start, so it holds for the whole run.
    engine->setConcealsTranscript(true);
    engine->start(QStringLiteral("en_US"));
    beginStop();
    ASSERT_TRUE(committed(0));
    realtime.sendText(0, completed("hunter2 ok"));
    // Concealing concerns the log; the caller still gets the full text.
    EXPECT_EQ(awaitStop(), QStringLiteral("hunter2 ok"));
    const QByteArray log = logContents();
    // "hunter2 ok" has 7 + 1 + 2 = 10 characters.
    EXPECT_TRUE(log.contains("Bulut dikte bitti: 10 karakter."));
    EXPECT_FALSE(log.contains("hunter2"));
}

TEST_F(CloudTranscriberTest, AStopWithNoFinalTextEndsAfterFourSecondsWithTheDeltas)
{
    engine->start(QStringLiteral("en_US"));
    ASSERT_TRUE(realtime.waitForConnections(1));
    realtime.sendText(0, delta("  Hel"));
    realtime.sendText(0, delta("lo   world \\n"));
    // Both deltas must be in before the stop, since they are all the text this run will have.
    ASSERT_TRUE(test::processEventsUntil([&] { return partials.size() == 2; }));
    beginStop();
    ASSERT_TRUE(committed(0));
    // The timer has to be running before the clock moves; time advanced earlier would not count
    // towards it.
    ASSERT_TRUE(test::processEventsUntil([&] { return clock.pendingTimers(CloudTranscriber::finalWait) == 1; }));
    // One millisecond short of the four seconds. The turn of the event loop gives a stop that
    // ended too soon the chance to show itself.
    clock.advance(3999ms);
    QCoreApplication::processEvents();
    EXPECT_FALSE(stopped.has_value());
    clock.advance(1ms);
    // The joined deltas are "  Hello   world " and a newline; the result has the ends trimmed and
    // the inner spaces reduced to one.
    EXPECT_EQ(awaitStop(), QStringLiteral("Hello world"));
    EXPECT_EQ(logContents().count(kNoFinalLine), 1);
    // Not running: the text as it stands, not normalised.
    EXPECT_EQ(test::runTask(engine->stop()), QStringLiteral("  Hello   world \n"));
}

TEST_F(CloudTranscriberTest, TheFinalTextDuringTheWaitEndsItAndTheTimerStaysSilent)
{
    engine->start(QStringLiteral("en_US"));
    beginStop();
    ASSERT_TRUE(committed(0));
    // The wait is known to have begun, so the final text arrives during it and not before.
    ASSERT_TRUE(test::processEventsUntil([&] { return clock.pendingTimers(CloudTranscriber::finalWait) == 1; }));
    realtime.sendText(0, completed("done"));
    EXPECT_EQ(awaitStop(), QStringLiteral("done"));
    // Goes well past the four seconds. A timer that was still alive would now write the line
    // checked below.
    clock.advance(10s);
    QCoreApplication::processEvents();
    EXPECT_FALSE(logContents().contains(kNoFinalLine));
}

TEST_F(CloudTranscriberTest, CancelDuringTheWaitReturnsTheDeltasAtOnce)
{
    engine->start(QStringLiteral("en_US"));
    ASSERT_TRUE(realtime.waitForConnections(1));
    realtime.sendText(0, delta(" Hel  lo "));
    // The text has to be in before the cancel, which returns whatever has arrived.
    ASSERT_TRUE(test::processEventsUntil([&] { return partials.size() == 1; }));
    beginStop();
    ASSERT_TRUE(committed(0));
    // The clock does not move in this test, so it is the cancel that ends the wait and not the
    // timer.
    engine->cancel();
    EXPECT_EQ(awaitStop(), QStringLiteral("Hel lo"));
    // A cancel is no failure, and the text still comes back tidied: " Hel  lo " gives "Hel lo".
    EXPECT_EQ(engine->lastErrorMessage(), std::nullopt);
    ASSERT_TRUE(realtime.waitForDisconnect(0));
    EXPECT_EQ(realtime.connection(0).closeCode, 1001);
    // Idle: nothing happens.
    engine->cancel();
}

TEST_F(CloudTranscriberTest, AStartDuringAStopsWaitLeavesTheNewRunAlone)
{
    engine->start(QStringLiteral("en_US"));
    ASSERT_TRUE(realtime.waitForConnections(1));
    realtime.sendText(0, delta("old"));
    ASSERT_TRUE(test::processEventsUntil([&] { return partials.size() == 1; }));
    beginStop();
    // The first run is now past its commit and waiting for a final text that will not come.
    ASSERT_TRUE(committed(0));

    // Unlike a start during a run, one during a stop's wait begins a new run and makes the old
    // wait end.
    engine->start(QStringLiteral("en_US"));
    ASSERT_TRUE(engine->isRunning());
    // The old stop ends with its own run's text and closes only its own connection.
    EXPECT_EQ(awaitStop(), QStringLiteral("old"));
    ASSERT_TRUE(realtime.waitForDisconnect(0));
    EXPECT_EQ(realtime.connection(0).closeCode, 1001);
    ASSERT_TRUE(realtime.waitForConnections(2));
    // Sent to the connection of the ended run. Its text must not mix into the new one.
    realtime.sendText(0, delta("late"));
    realtime.sendText(1, delta("new"));
    // Two partials in all: "old" from the first run and "new" from the second. "late" would have
    // made a third or stood in the last place.
    ASSERT_TRUE(test::processEventsUntil([&] { return partials.size() == 2; }));
    EXPECT_EQ(partials.back(), QStringLiteral("new"));
    EXPECT_TRUE(engine->isRunning());
    EXPECT_FALSE(realtime.connection(1).disconnected);
    // The old stop took its timer with it, so it cannot end the new run later.
    EXPECT_EQ(clock.pendingTimers(CloudTranscriber::finalWait), 0);
    // A stop that was overtaken by a new start does not log a finished dictation.
    EXPECT_EQ(logContents().count("Bulut dikte bitti"), 0);

    // The new run can then be stopped in the usual way, on its own connection.
    beginStop();
    ASSERT_TRUE(committed(1));
    realtime.sendText(1, completed("new text"));
    EXPECT_EQ(awaitStop(), QStringLiteral("new text"));
}

TEST_F(CloudTranscriberTest, AReceiveFailureFailsARunningRunButNotAStoppingOne)
{
    // While running: the run fails and ends.
    engine->start(QStringLiteral("en_US"));
    ASSERT_TRUE(realtime.waitForConnections(1));
    // Closed before any stop, so nobody is waiting for a result; the failure has to end the run by
    // itself.
    realtime.close(0, QWebSocketProtocol::CloseCodeAbnormalDisconnection);
    ASSERT_TRUE(test::processEventsUntil([&] { return !engine->isRunning(); }));
    // The lost connection is reported inside the general cloud error.
    EXPECT_EQ(engine->lastErrorMessage(), cloudFailed(text("error.network.connectionLost")));
    EXPECT_EQ(levels.back(), 0);

    // After the stop began: the wait goes on to its timer.
    engine->start(QStringLiteral("en_US"));
    ASSERT_TRUE(realtime.waitForConnections(2));
    realtime.sendText(1, delta("kept"));
    // The failed run had no deltas, so this first partial belongs to the second one.
    ASSERT_TRUE(test::processEventsUntil([&] { return partials.size() == 1; }));
    beginStop();
    ASSERT_TRUE(committed(1));
    // Cut after the commit. The loss does not end the wait: the stop still runs to its timer and
    // keeps the text it has.
    realtime.drop(1);
    ASSERT_TRUE(test::processEventsUntil([&] { return clock.pendingTimers(CloudTranscriber::finalWait) == 1; }));
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
    EXPECT_FALSE(stopped.has_value());
    // Just the full wait brings the result.
    clock.advance(CloudTranscriber::finalWait);
    EXPECT_EQ(awaitStop(), QStringLiteral("kept"));
    // Neither the cut connection nor the error of the first run is left behind.
    EXPECT_EQ(engine->lastErrorMessage(), std::nullopt);
}

TEST_F(CloudTranscriberTest, ARefusedHandshakeFailsOnceWithTheKeyText)
{
    ProviderTestServer http;
    // A plain HTTP server answers the upgrade request with 401, so the WebSocket never opens.
    http.enqueue(ScriptedResponse::json(401, R"({"error":{"message":"Incorrect API key provided"}})"));
    setting("openaiEndpoint", http.url().toString());
    engine->start(QStringLiteral("en_US"));
    ASSERT_TRUE(test::processEventsUntil([&] { return !engine->isRunning(); }));
    // Extra turns of the loop, in which a second report or another attempt would show up.
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
    // The status is turned into the message about the key; the server's own words are not passed
    // on.
    EXPECT_EQ(engine->lastErrorMessage(), cloudFailed(text("error.api.invalidKey")));
    EXPECT_EQ(levels.back(), 0);
    // One request: a refused handshake is not repeated.
    ASSERT_EQ(http.requests().size(), 1u);
    EXPECT_EQ(http.requests()[0].path, "/v1/realtime?intent=transcription");
    EXPECT_EQ(http.requests()[0].header("authorization"), "Bearer sk-test-key");
}

TEST_F(CloudTranscriberTest, StartNeedsAKeyAndASafeEndpoint)
{
    // An empty entry counts as no key.
    ASSERT_TRUE(Keychain::write(QStringLiteral("openai-api-key"), QString()));
    try {
        engine->start(QStringLiteral("en_US"));
        // Reached just when start() did not throw, which would otherwise pass unnoticed.
        ADD_FAILURE() << "started without a key";
    } catch (const AppError& error) {
        EXPECT_EQ(error.message(), text("error.speech.cloudNoKey"));
    }
    EXPECT_FALSE(engine->isRunning());

    ASSERT_TRUE(Keychain::write(QStringLiteral("openai-api-key"), QStringLiteral("sk-test-key")));
    // The key is back, so what is refused now is plain http to a host that is not local.
    setting("openaiEndpoint", QStringLiteral("http://example.com"));
    EXPECT_THROW(engine->start(QStringLiteral("en_US")), AppError);
    EXPECT_FALSE(engine->isRunning());
    // Both refusals come before any connection is made.
    EXPECT_EQ(realtime.connectionCount(), 0u);
}

TEST_F(CloudTranscriberTest, DictatesWithAServerNobodyHereWrote)
{
    // python3-websockets (Debian's own Python has it): its own handshake, framing and close
    // handshake.
    QProcess peer;
    peer.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(VORLEX_REALTIME_FIXTURE)});
    ASSERT_TRUE(peer.waitForStarted());
    // Collects all the peer has printed, since one read may bring part of a line or several.
    QByteArray out;
    const auto line = [&](int index) {
        EXPECT_TRUE(test::processEventsUntil([&] {
            out += peer.readAllStandardOutput();
            return out.count('\n') > index;
        })) << peer.readAllStandardError().toStdString();
        return out.split('\n').value(index);
    };
    const QByteArray port = line(0);
    ASSERT_FALSE(port.isEmpty());
    // The port is known just now, so the setting replaces the one from SetUp() before the engine
    // starts.
    setting("openaiEndpoint", QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(port));
    engine->start(QStringLiteral("de_DE"));
    const std::vector<float> input = feed(12);
    EXPECT_EQ(test::runTask(engine->stop()), QStringLiteral("Hello world"));
    EXPECT_EQ(partials, (std::vector<QString>{QStringLiteral("Hello"), QStringLiteral("Hello world"), QStringLiteral("Hello world")}));

    // Read before the peer is ended, because the report is written when its session is over.
    const JSONValue seen = JSONValue::parse(line(1));
    peer.terminate();
    peer.waitForFinished();
    ASSERT_TRUE(seen.isObject()) << out.toStdString();
    EXPECT_EQ(seen.member("path")->toQString(), QStringLiteral("/v1/realtime?intent=transcription"));
    EXPECT_EQ(seen.member("authorization")->toQString(), QStringLiteral("Bearer sk-test-key"));
    // Asserted, since the next check reads the second update by index.
    ASSERT_EQ(seen.member("updates")->arrayValue()->size(), 2u);
    EXPECT_TRUE((*seen.member("updates")->arrayValue())[1] == JSONValue::parse(QByteArray(
              R"({"type":"session.update","session":{"type":"transcription","audio":{"input":{"transcription":{"model":"gpt-live-transcribe","language":"de"}}}}})")));
    // The peer decoded the audio on its own, and its count has to match the 24000 Hz conversion to
    // the byte, tail included.
    EXPECT_EQ(seen.member("audioBytes")->intValue(), converted(input, 24000).size());
    EXPECT_EQ(seen.member("closeCode")->intValue(), 1001);
}

TEST_F(CloudTranscriberTest, ASocketReportsOneFailureForARefusedHandshake)
{
    // Qt signals the refusal twice; the socket reports it once, as a receive failure.
    ProviderTestServer http;
    http.enqueue(ScriptedResponse::json(403, R"({"error":{"message":"no"}})"));
    std::vector<std::pair<QString, bool>> failures;
    std::vector<qint64> generations;
    // Used here without the engine. The 7 is the generation, a number the socket hands back with
    // each report so that its owner can tell which run it belongs to.
    RealtimeSocket socket(
        QUrl(http.url().toString().replace(QStringLiteral("http:"), QStringLiteral("ws:"))), QStringLiteral("k"), 7,
        {}, [](const JSONValue&, qint64) { ADD_FAILURE() << "an event"; },
        [&](const QString& message, bool sending, qint64 generation) {
            failures.emplace_back(message, sending);
            generations.push_back(generation);
        });
    // Puts a message in the queue, so that there is something to send when the handshake is
    // refused. The failure still has to count as one of receiving.
    AsyncChannel<QString>(socket.outbound()).send(QStringLiteral("{}"));
    ASSERT_TRUE(test::processEventsUntil([&] { return !failures.empty(); }));
    // Gives a second report time to arrive before the count is checked.
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
    ASSERT_EQ(failures.size(), 1u);
    // 403 leads to the same message as 401 does.
    EXPECT_EQ(failures[0].first, text("error.api.invalidKey"));
    EXPECT_FALSE(failures[0].second);
    EXPECT_EQ(generations, std::vector<qint64>{7});
}

TEST_F(CloudTranscriberTest, ASocketTimesOutOnTheClock)
{
    // A server that never answers the handshake, then one that goes quiet after it.
    struct Case {
        // answers picks the server: false for the silent one, true for the realtime one. limit is
        // the time after which that socket has to give up.
        const char* name;
        bool answers;
        Clock::Duration limit;
    };
    test::ProviderTestServer silent;
    silent.enqueue(ScriptedResponse::noAnswer());
    // 60 s to answer the handshake, 600 s of silence once connected.
    const Case cases[] = {{"handshake", false, 60s}, {"idle", true, 600s}};
    for (const Case& c : cases) {
        std::optional<QString> failure;
        const QUrl url = c.answers ? QUrl(realtime.httpURL().toString().replace(QStringLiteral("http:"), QStringLiteral("ws:")))
                                   : QUrl(silent.url().toString().replace(QStringLiteral("http:"), QStringLiteral("ws:")));
        // Made anew for each case and gone at the end of its round, before the failure text its
        // callback writes to.
        RealtimeSocket socket(url, QStringLiteral("k"), 1, {}, [](const JSONValue&, qint64) {},
                              [&](const QString& message, bool, qint64) { failure = message; });
        if (c.answers) {
            ASSERT_TRUE(realtime.waitForConnections(1)) << c.name;
            // The idle timer starts after the handshake, so it has to exist before the clock
            // moves.
            ASSERT_TRUE(test::processEventsUntil([&] { return clock.pendingTimers(c.limit) == 1; })) << c.name;
        } else {
            ASSERT_TRUE(silent.waitForRequests(1)) << c.name;
        }
        // One millisecond before the limit nothing may be reported; the next one has to bring the
        // failure.
        clock.advance(c.limit - 1ms);
        QCoreApplication::processEvents();
        EXPECT_FALSE(failure.has_value()) << c.name;
        clock.advance(1ms);
        ASSERT_TRUE(test::processEventsUntil([&] { return failure.has_value(); })) << c.name;
        EXPECT_EQ(*failure, text("error.network.timedOut")) << c.name;
    }
}

// Runs the same engine with a model that uploads a whole recording. The settings from the base
// SetUp() are replaced afterwards, so the order of the two matters.
class CloudBatchTest : public CloudTranscriberTest {
protected:
    void SetUp() override
    {
        CloudTranscriberTest::SetUp();
        setting("dictationModel", "gpt-transcribe");
        setting("openaiEndpoint", http.url().toString());
    }

    // A batch run of blocks of input, stopped once they were captured.
    QString dictate(int blocks, const char* locale = "en_US")
    {
        // The arguments of start() and the wait in feed() make sure the stated number of blocks is
        // recorded before stop() uploads them.
        engine->start(QString::fromLatin1(locale));
        EXPECT_FALSE(engine->isLive());
        feed(blocks);
        return test::runTask(engine->stop());
    }

    // Destroyed before the members of the base class, but after TearDown() has ended the engine
    // that talks to it.
    ProviderTestServer http;
};

TEST_F(CloudBatchTest, UploadsTheRecordingAsAMultipartForm)
{
    // Replaces random ids with counted ones, which makes the form's boundary predictable: the
    // first id ends in 1.
    test::CountingUuids uuids;
    http.enqueue(ScriptedResponse::json(200, R"({"text":"  Merhaba   dünya \n"})"));
    engine->start(QStringLiteral("tr_TR"));
    EXPECT_EQ(engine->engineName(), QStringLiteral("OpenAI gpt-transcribe"));
    // About 1.1 s, reckoned from the 14 blocks that make 0.6 s further down, and so long enough to
    // be sent.
    const std::vector<float> input = feed(26);
    EXPECT_EQ(test::runTask(engine->stop()), QStringLiteral("Merhaba dünya"));
    // The transcript keeps the reply's text as it came; the tidying applies to the result of
    // stop().
    EXPECT_EQ(engine->latestTranscript(), QStringLiteral("  Merhaba   dünya \n"));
    EXPECT_EQ(engine->lastErrorMessage(), std::nullopt);
    EXPECT_EQ(levels.back(), 0);

    ASSERT_EQ(http.requests().size(), 1u);
    const test::ReceivedRequest& request = http.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1/audio/transcriptions");
    EXPECT_EQ(request.header("authorization"), "Bearer sk-test-key");
    const QByteArray boundary = "vorlex-00000000-0000-4000-8000-000000000001";
    EXPECT_EQ(request.header("content-type"), "multipart/form-data; boundary=" + boundary);
    // The upload is one channel of 16 bits at 16000 Hz, unlike the 24000 Hz of the live
    // connection.
    const QByteArray wav = makeWAV(converted(input, 16000), 1, 16, 16000);
    // The whole body is compared, so the order of the fields, each CRLF and the closing boundary
    // with its two extra dashes all count.
    const QByteArray expected =
        "--" + boundary + "\r\n"
        "Content-Disposition: form-data; name=\"file\"; filename=\"speech.wav\"\r\n"
        "Content-Type: audio/wav\r\n\r\n" + wav + "\r\n"
        "--" + boundary + "\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\ngpt-transcribe\r\n"
        "--" + boundary + "\r\nContent-Disposition: form-data; name=\"response_format\"\r\n\r\njson\r\n"
        "--" + boundary + "\r\nContent-Disposition: form-data; name=\"language\"\r\n\r\ntr\r\n"
        "--" + boundary + "--\r\n";
    // Prints the two sizes on a failure instead of the recording itself.
    EXPECT_TRUE(request.body == expected) << request.body.size() << " bytes, " << expected.size() << " expected";
    EXPECT_TRUE(logContents().contains("Bulut dikte bitti (toplu): \"Merhaba dünya\""));

    // Without a two-letter code there is no language field.
    EXPECT_FALSE(CloudTranscriber::uploadBody("RIFF", QStringLiteral("gpt-transcribe"), std::nullopt, "b")
                     .contains("name=\"language\""));
}

TEST_F(CloudBatchTest, RepliesAndFailures)
{
    struct Case {
        const char* name;
        ScriptedResponse reply;
        QString result;
        std::optional<QString> error;
    };
    // A reply without a text field is an empty dictation and no error. A refused key, broken JSON
    // and a reply that is not HTTP each have their own message.
    const Case cases[] = {
        {"a text", ScriptedResponse::json(200, R"({"text":"a  b\n"})"), "a b", std::nullopt},
        {"no text", ScriptedResponse::json(200, R"({"language":"en"})"), "", std::nullopt},
        {"a refused key", ScriptedResponse::json(401, R"({"error":{"message":"Incorrect API key provided"}})"), "",
         cloudFailed(text("error.api.invalidKey"))},
        {"bad JSON", ScriptedResponse::json(200, "{\"text\":"), "", cloudFailed(text("error.network.badServerResponse"))},
        {"no HTTP", ScriptedResponse::rawBytes("SSH-2.0-OpenSSH\r\n\r\n"), "", cloudFailed(text("error.api.noResponse"))},
    };
    for (const Case& c : cases) {
        // The reply is queued before the dictation, since stop() returns after the upload has been
        // answered.
        http.enqueue(c.reply);
        EXPECT_EQ(dictate(26), c.result) << c.name;
        // Checked after each run, so an error left over from the case before would be noticed.
        EXPECT_EQ(engine->lastErrorMessage(), c.error) << c.name;
    }
    // One request for each case: a failed upload is not tried again.
    EXPECT_EQ(http.requests().size(), std::size(cases));
    const QByteArray log = logContents();
    // The last three cases; a missing text does not count as a failed upload.
    EXPECT_EQ(log.count("Bulut dikte yüklemesi başarısız: "), 3);
    EXPECT_TRUE(log.contains(("Bulut dikte yüklemesi başarısız: " + text("error.api.invalidKey")).toUtf8()));
}

TEST_F(CloudBatchTest, AShortRecordingSendsNothing)
{
    // 0.6 s of input.
    EXPECT_EQ(dictate(14), QString());
    // Too short is treated as nothing said: an empty result without an error or a request.
    EXPECT_EQ(engine->lastErrorMessage(), std::nullopt);
    EXPECT_TRUE(http.requests().empty());
}

TEST_F(CloudBatchTest, ARecordingOverTheCapUploadsTheKeptPart)
{
    // A cap of a second's audio; the recorder keeps whole chunks up to it.
    engine = std::make_unique<CloudTranscriber>(32000);
    // The new engine lacks the callbacks set in SetUp(). feed() counts levels, so this one has to
    // be set again.
    engine->setOnLevel([this](float level) { levels.push_back(level); });
    http.enqueue(ScriptedResponse::json(200, R"({"text":"kept"})"));
    // 40 blocks are about 1.7 s, clearly over the cap of 32000 bytes, which is 16000 samples of 2
    // bytes or one second.
    EXPECT_EQ(dictate(40), QStringLiteral("kept"));
    ASSERT_EQ(http.requests().size(), 1u);
    const QByteArray& body = http.requests()[0].body;
    const qsizetype wavAt = body.indexOf("RIFF");
    // The file part comes after the form's own header lines, so its start cannot be at 0.
    ASSERT_GT(wavAt, 0);
    // In the 44-byte WAV header the length of the audio is the little-endian number at byte 40.
    const quint32 dataSize = qFromLittleEndian<quint32>(body.constData() + wavAt + 40);
    EXPECT_GE(dataSize, 32000u);
    // The chunk that reaches the cap is kept whole, so the audio may run over, but by less than
    // one block of 2-byte samples.
    EXPECT_LT(dataSize, 32000u + 2 * AudioInput::blockFrames);
    // Noted once, although more blocks came in after the cap was reached.
    EXPECT_EQ(logContents().count("Bulut dikte kaydı üst sınıra dayandı — sesin sonu kesildi."), 1);
}

TEST_F(CloudBatchTest, CancelDuringTheUploadEndsTheStopSilently)
{
    // Keeps the server from answering, so the upload stays under way until it is cancelled.
    http.hold();
    engine->start(QStringLiteral("en_US"));
    feed(26);
    beginStop();
    // The request has to be out first, otherwise the cancel would meet the stop before its upload.
    ASSERT_TRUE(http.waitForRequests(1));
    engine->cancel();
    EXPECT_EQ(awaitStop(), QString());
    // The broken-off upload is the user's doing, so it leaves neither an error nor, below, a log
    // line.
    EXPECT_EQ(engine->lastErrorMessage(), std::nullopt);
    EXPECT_FALSE(logContents().contains("Bulut dikte yüklemesi başarısız"));
}

TEST_F(CloudBatchTest, TheServiceRunsTheCloudEngineWhenAKeyIsStored)
{
    // Chooses the cloud engine; the key that SetUp() stored is the other half of what it needs.
    setting("speechEngine", "cloud");
    SpeechService service;
    service.start(QStringLiteral("en_US"));
    // Asserted, because the next check reads through the pointer.
    ASSERT_NE(service.active(), nullptr);
    EXPECT_EQ(service.active()->engineName(), QStringLiteral("OpenAI gpt-transcribe"));
    // Ends the run without an upload before the service goes out of scope.
    service.cancel();
}

} // namespace
