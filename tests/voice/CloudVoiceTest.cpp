// Cloud voices against a real HTTP server on 127.0.0.1 playing both providers, with the keys in a
// private keyring.
#include "foundation/AppError.h"
#include "foundation/AppSettings.h"
#include "foundation/Job.h"
#include "foundation/JSONValue.h"
#include "foundation/Keychain.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/SettingsStore.h"
#include "llm/URLError.h"
#include "voice/CloudVoice.h"
#include "support/PrivateKeyring.h"
#include "support/ProviderTestServer.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"

#include <QtCore/QFile>


using namespace vorlex;
using namespace std::chrono_literals;
using test::ProviderTestServer;
using test::ScriptedResponse;

namespace {

// The static initializer registers the environment before main runs, so GoogleTest sets it up
// ahead of the first test. GoogleTest takes ownership and deletes it; the pointer is kept only
// because a namespace-scope call needs a declaration to hang on.
[[maybe_unused]] testing::Environment* const keyring = testing::AddGlobalTestEnvironment(new test::PrivateKeyring);

const QString kOpenAIAccount = QStringLiteral("openai-api-key");
const QString kGeminiAccount = QStringLiteral("gemini-api-key");

// Expected messages come from the same string table as the code under test, so the checks hold
// whatever language is active.
QString text(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

QByteArray logContents()
{
    // Lines still buffered by the logger would be missing from the file, so they are flushed
    // before it is read. A file that can't be opened reads as empty.
    flushLog();
    QFile file(Paths::logFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Audio that tells its bytes apart, so order and loss show.
QByteArray pcm(qsizetype size, int seed = 0)
{
    // Leaving the bytes uninitialized is fine because the loop writes each one.
    QByteArray bytes(size, Qt::Uninitialized);
    // Neighbouring bytes differ by 7 modulo 256: 0, 7, 14, and byte 37 is 259 & 0xff = 3. The
    // pattern repeats after 256 bytes, and 4800 is not a multiple of that, so two swapped tenths
    // of a second would not compare equal. The seed shifts the pattern to tell several deltas
    // apart.
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + seed) & 0xff);
    return bytes;
}

// Gives only the JSON of one event; the "data: " prefix and the blank line come from the caller or
// from the sse() reply. Base64 has no quotes or backslashes, so it can be spliced into the string
// unescaped.
QByteArray audioEvent(const QByteArray& audio)
{
    return R"({"event_type":"step.delta","delta":{"type":"audio","data":")" + audio.toBase64() + "\"}}";
}

// What one call handed on and how it ended.
struct Outcome {
    // One entry per callback, so the boundaries between chunks stay visible as well as the bytes.
    std::vector<QByteArray> chunks;
    std::optional<QString> error; // an AppError's message
    std::optional<URLError::Code> urlError;
    bool cancelled = false;

    std::vector<qsizetype> sizes() const
    {
        std::vector<qsizetype> out;
        for (const QByteArray& chunk : chunks)
            out.push_back(chunk.size());
        return out;
    }
    QByteArray audio() const
    {
        QByteArray all;
        for (const QByteArray& chunk : chunks)
            all += chunk;
        return all;
    }
};

// Runs one synthesis to its end and turns the exceptions a test may expect into fields. Chunks
// delivered before a failure stay in the outcome, which lets a test check what was heard before
// the error. At most one of the three failure fields is set, and an exception of another type goes
// on to the test.
Outcome speak(const QString& voiceID, const QString& words = QStringLiteral("Hello there."), CancelToken token = {})
{
    Outcome outcome;
    try {
        test::runTask(CloudVoice::synthesize(
            words, voiceID, [&outcome](const QByteArray& chunk) { outcome.chunks.push_back(chunk); }, token));
    } catch (const URLError& error) {
        outcome.urlError = error.code();
    } catch (const AppError& error) {
        outcome.error = error.message();
    } catch (const CancelledError&) {
        outcome.cancelled = true;
    }
    return outcome;
}

class CloudVoiceTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test goes on without its
        // private keyring. TearDown still runs.
        ASSERT_EQ(test::PrivateKeyring::failure, nullptr) << test::PrivateKeyring::failure;
        ASSERT_TRUE(Keychain::write(kOpenAIAccount, QStringLiteral("sk-test-key")));
        ASSERT_TRUE(Keychain::write(kGeminiAccount, QStringLiteral("gm-test-key")));
        // Both providers point at the same server, so tests tell them apart by path and headers.
        // The server is a new one for each test, which is why the endpoints are set each time.
        setting("openaiEndpoint", server.url(QString()).toString());
        setting("geminiEndpoint", server.url(QString()).toString());
    }
    void TearDown() override
    {
        // The settings object is shared across tests, and an endpoint left behind would name a
        // server that is gone.
        for (const char* key : {"openaiEndpoint", "geminiEndpoint"})
            AppSettings::shared().defaults().remove(QString::fromLatin1(key));
        Keychain::remove(kOpenAIAccount);
        Keychain::remove(kGeminiAccount);
        // TearDown runs before the fixture's members are destroyed, so events still pending are
        // handled while the server exists.
        for (int round = 0; round < 3; ++round)
            QCoreApplication::processEvents();
    }
    static void setting(const char* key, const QString& value)
    {
        AppSettings::shared().defaults().set(QString::fromLatin1(key), JSONValue(value));
    }

    // GoogleTest builds a new fixture per test, so the request list starts empty and counts never
    // carry over.
    ProviderTestServer server;
};

std::vector<QString> ids(const std::vector<CloudVoice::Entry>& entries)
{
    std::vector<QString> out;
    for (const auto& entry : entries)
        out.push_back(entry.id);
    return out;
}

} // namespace

TEST(CloudVoiceIds, ProviderAndVoiceNameSplitAtTheFirstColon)
{
    struct Case {
        const char* id;
        std::optional<AIProvider> provider;
        const char* voice;
    };
    // Without a colon the whole id is the provider part and the voice is empty, as for "openai".
    // ":alloy" loses its leading colon first, leaving "alloy" as an unknown provider with no
    // voice, while "::gemini:Puck" becomes "gemini:Puck" and then splits normally. Provider names
    // are case sensitive, and the voice name is returned even when the provider is unknown.
    const Case cases[] = {
        {"openai:alloy", AIProvider::openai, "alloy"},
        {"gemini:Kore", AIProvider::gemini, "Kore"},
        {"", std::nullopt, ""},
        {"en-us", std::nullopt, ""}, // a system voice
        {"OpenAI:alloy", std::nullopt, "alloy"},
        {":alloy", std::nullopt, ""},
        {"claude:alloy", std::nullopt, "alloy"},
        {"openai:", AIProvider::openai, ""},
        {"openai", AIProvider::openai, ""},
        {"openai:a:b", AIProvider::openai, "a:b"},
        {"openai::b", AIProvider::openai, ":b"},
        {"::gemini:Puck", AIProvider::gemini, "Puck"}, // leading colons are skipped
    };
    for (const Case& c : cases) {
        const QString id = QString::fromLatin1(c.id);
        EXPECT_EQ(CloudVoice::provider(id), c.provider) << c.id;
        EXPECT_EQ(CloudVoice::voiceName(id), QString::fromLatin1(c.voice)) << c.id;
    }
}

TEST(CloudVoiceIds, EachProviderListsItsTableInOrder)
{
    const auto openai = CloudVoice::voices(AIProvider::openai);
    // Fatal, because front(), back() and the index below need a filled vector.
    ASSERT_EQ(openai.size(), 13u);
    EXPECT_EQ(openai.front(), (CloudVoice::Entry{"openai:alloy", "Alloy", AIProvider::openai}));
    EXPECT_EQ(openai[2], (CloudVoice::Entry{"openai:ballad", "Ballad", AIProvider::openai}));
    EXPECT_EQ(openai.back(), (CloudVoice::Entry{"openai:cedar", "Cedar", AIProvider::openai}));

    const auto gemini = CloudVoice::voices(AIProvider::gemini);
    ASSERT_EQ(gemini.size(), 8u);
    EXPECT_EQ(gemini.front(), (CloudVoice::Entry{"gemini:Puck", "Puck", AIProvider::gemini}));
    EXPECT_EQ(gemini.back(), (CloudVoice::Entry{"gemini:Zephyr", "Zephyr", AIProvider::gemini}));

    for (AIProvider none : {AIProvider::claude, AIProvider::grok, AIProvider::local})
        EXPECT_TRUE(CloudVoice::voices(none).empty()) << none.rawValue().toStdString();
}

TEST_F(CloudVoiceTest, VoicesListOnlyProvidersWithAStoredKey)
{
    const auto openai = ids(CloudVoice::voices(AIProvider::openai));
    const auto gemini = ids(CloudVoice::voices(AIProvider::gemini));
    // The combined list keeps a fixed order: OpenAI's entries first, then Gemini's.
    std::vector<QString> both = openai;
    both.insert(both.end(), gemini.begin(), gemini.end());
    EXPECT_EQ(ids(CloudVoice::voices()), both);

    ASSERT_TRUE(Keychain::remove(kOpenAIAccount));
    EXPECT_EQ(ids(CloudVoice::voices()), gemini);

    // An item that exists but holds an empty string counts as no key.
    ASSERT_TRUE(test::PrivateKeyring::storeEmptyItem(kGeminiAccount));
    EXPECT_TRUE(CloudVoice::voices().empty());

    // Gemini's item is still empty here, so only the OpenAI voices come back.
    ASSERT_TRUE(Keychain::write(kOpenAIAccount, QStringLiteral("sk-test-key")));
    EXPECT_EQ(ids(CloudVoice::voices()), openai);
}

TEST_F(CloudVoiceTest, SynthesizeChecksProviderKeyAndVoiceBeforeAnyRequest)
{
    // With a key stored, an id whose provider has no cloud voices and an id with an empty voice
    // name end in the same message.
    EXPECT_EQ(speak(QStringLiteral("claude:alloy")).error, text("error.speech.cloudVoiceUnavailable"));
    EXPECT_EQ(speak(QStringLiteral("openai:")).error, text("error.speech.cloudVoiceUnavailable"));
    ASSERT_TRUE(Keychain::remove(kOpenAIAccount));
    // The key is looked for before the voice: even one outside the table asks for a key.
    EXPECT_EQ(speak(QStringLiteral("openai:nosuchvoice")).error, text("error.speech.cloudNoKey"));
    // The same id gave cloudVoiceUnavailable above while the key was stored; now the missing key
    // is reported first.
    EXPECT_EQ(speak(QStringLiteral("openai:")).error, text("error.speech.cloudNoKey"));
    ASSERT_TRUE(test::PrivateKeyring::storeEmptyItem(kGeminiAccount));
    EXPECT_EQ(speak(QStringLiteral("gemini:Kore")).error, text("error.speech.cloudNoKey"));
    // A pasted line break would end the header early and start another.
    ASSERT_TRUE(Keychain::write(kOpenAIAccount, QStringLiteral("sk-test\r\nx-other: 1")));
    EXPECT_EQ(speak(QStringLiteral("openai:alloy")).error, text("error.api.invalidKey"));
    // None of the six calls above reached the network.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(CloudVoiceTest, OpenAIHandsOnTenthsOfASecondWhateverPiecesArrive)
{
    const QByteArray audio = pcm(10000);
    std::vector<ScriptedResponse::Piece> pieces;
    qsizetype at = 0;
    // Taken one by one, 1 + 2999 + 4801 makes 7801 bytes: one chunk of 4800 goes out and 3001
    // stay. Adding 7 and 2192 gives 5200, so a second 4800 goes out and the last 400 follow when
    // the reply ends. The odd sizes also split samples between pieces.
    for (qsizetype size : {1, 2999, 4801, 7, 2192}) {
        pieces.push_back({audio.mid(at, size), 2ms});
        at += size;
    }
    // Guards the list above: the piece sizes must add up to the whole 10000 bytes, or the audio
    // comparison would fail for the wrong reason.
    ASSERT_EQ(at, audio.size());
    ScriptedResponse reply = ScriptedResponse::chunks(std::move(pieces));
    server.enqueue(reply);

    // A voice outside the table goes out as it is.
    const Outcome outcome = speak(QStringLiteral("openai:nosuchvoice"), QStringLiteral("Say \"this\"\n"));
    EXPECT_EQ(outcome.error, std::nullopt);
    EXPECT_EQ(outcome.sizes(), (std::vector<qsizetype>{4800, 4800, 400}));
    EXPECT_EQ(outcome.audio(), audio);

    ASSERT_EQ(server.requests().size(), 1u);
    const test::ReceivedRequest& request = server.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1/audio/speech");
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(request.header("authorization"), "Bearer sk-test-key");
    EXPECT_FALSE(request.hasHeader("x-goog-api-key"));
    // Comparing parsed values makes key order and spacing irrelevant. The quotes and the line
    // break in the spoken words show that the input is escaped properly.
    EXPECT_EQ(JSONValue::parse(request.body), JSONValue::parse(std::string_view(
        R"({"model":"gpt-4o-mini-tts","input":"Say \"this\"\n","voice":"nosuchvoice","response_format":"pcm"})")));
}

TEST_F(CloudVoiceTest, OpenAIRepliesWithoutAudio)
{
    struct Case {
        const char* name;
        ScriptedResponse reply;
        std::optional<QString> error;
    };
    const QByteArray message = R"({"error":{"message":"Bad voice"}})";
    // A JSON error whose 4,096th byte ends it, then a megabyte more of a page that never ends:
    // the reading stops at the cap and the kept bytes still parse.
    QByteArray capped = R"({"error":{"message":"Too long")";
    // The opening is 30 bytes, so 4096 - 30 - 2 = 4064 spaces and two braces bring it to exactly
    // 4096. JSON allows spaces before a closing brace, so the padded text is still valid.
    capped += QByteArray(4096 - capped.size() - 2, ' ') + "}}";
    ScriptedResponse endless = ScriptedResponse::chunks({{capped}, {QByteArray(1 << 20, 'x')}});
    endless.status = 400;
    endless.end = ScriptedResponse::End::Hold;
    // An empty 200 is a success without chunks here, while a Gemini stream without audio is an
    // error. A 400 quotes the provider's message, a 401 ignores it in favour of the invalid key
    // text, and a 500 names the provider instead of showing the body.
    const Case cases[] = {
        {"empty 200", ScriptedResponse::text(200, ""), std::nullopt},
        {"401", ScriptedResponse::json(401, message), text("error.api.invalidKey")},
        {"400", ScriptedResponse::json(400, message),
         Localization::shared().format(QStringLiteral("error.api.badRequest"), {QStringLiteral("Bad voice")})},
        {"1 MB page", endless,
         Localization::shared().format(QStringLiteral("error.api.badRequest"), {QStringLiteral("Too long")})},
        {"500", ScriptedResponse::text(500, "<html>down</html>", "text/html"),
         Localization::shared().format(QStringLiteral("error.api.serverIssue"), {QStringLiteral("OpenAI")})},
    };
    for (const Case& c : cases) {
        server.enqueue(c.reply);
        const Outcome outcome = speak(QStringLiteral("openai:alloy"));
        EXPECT_EQ(outcome.error, c.error) << c.name;
        EXPECT_EQ(outcome.urlError, std::nullopt) << c.name;
        // The body of an error reply must never be handed on as if it were audio.
        EXPECT_TRUE(outcome.chunks.empty()) << c.name;
    }
    // Exactly one request per case: a failed reply is not retried.
    EXPECT_EQ(server.requests().size(), std::size(cases));
}

TEST_F(CloudVoiceTest, ARedirectToAnotherOriginNeverCarriesTheKey)
{
    // A second server on the same host has another port, which makes it another origin.
    ProviderTestServer elsewhere;
    for (const char* voice : {"openai:alloy", "gemini:Kore"}) {
        // A 307 keeps the method and body, so following it would repeat the whole POST at the new
        // address.
        server.enqueue(ScriptedResponse::text(307, "").header("Location", elsewhere.url("/steal").toEncoded()));
        EXPECT_EQ(speak(QString::fromLatin1(voice)).urlError, URLError::Code::redirectRefused) << voice;
    }
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_TRUE(elsewhere.requests().empty());
    // Stricter than the request count: not even a connection may be opened to the other origin.
    EXPECT_EQ(elsewhere.connectionsAccepted(), 0);
}

TEST_F(CloudVoiceTest, GeminiSendsTheInteractionRequest)
{
    // Two bytes are a single 16-bit sample, so this also shows that a remainder far below a tenth
    // of a second is delivered at the end.
    server.enqueue(ScriptedResponse::sse({audioEvent(pcm(2)), "[DONE]"}));
    EXPECT_EQ(speak(QStringLiteral("gemini:Kore"), QStringLiteral("Guten Tag")).sizes(), (std::vector<qsizetype>{2}));
    ASSERT_EQ(server.requests().size(), 1u);
    const test::ReceivedRequest& request = server.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1beta/interactions");
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(request.header("x-goog-api-key"), "gm-test-key");
    EXPECT_FALSE(request.hasHeader("authorization"));
    // The voice goes out without its "gemini:" prefix. At 24000 samples a second and two bytes
    // each, a tenth of a second of mono audio is 4800 bytes, the chunk size the tests expect.
    EXPECT_EQ(JSONValue::parse(request.body), JSONValue::parse(std::string_view(R"({
        "model": "gemini-3.8-flash-tts",
        "input": [{"type": "user_input", "content": [{"type": "text", "text": "Guten Tag"}]}],
        "response_format": {"type": "audio", "mime_type": "audio/l16", "sample_rate": 24000},
        "generation_config": {"speech_config": [{"voice": "Kore"}]},
        "stream": true})")));
}

TEST_F(CloudVoiceTest, GeminiStreamsAudioDeltasInWholeSamples)
{
    // 4801 bytes end in the middle of a sample. One chunk of 4800 goes out and 1 byte waits; the
    // 4799 bytes of the second delta complete it to another 4800. If nothing follows, the single
    // byte is handed on when the stream ends.
    const QByteArray first = pcm(4801, 1);
    const QByteArray second = pcm(4799, 2);
    const QByteArray big = pcm(4800, 3);
    const QString badRequest =
        Localization::shared().format(QStringLiteral("error.api.badRequest"), {QStringLiteral("Voice overloaded")});
    struct Case {
        const char* name;
        ScriptedResponse reply;
        std::vector<qsizetype> sizes;
        QByteArray audio;
        std::optional<QString> error;
        std::optional<URLError::Code> urlError;
    };
    // The full 4800 bytes are delivered before the connection drops, but the 10 waiting bytes are
    // not: a remainder is flushed only when the stream ends normally.
    ScriptedResponse cut = ScriptedResponse::sse({audioEvent(big), audioEvent(pcm(10))});
    cut.end = ScriptedResponse::End::Drop;
    // An event line counts only with a space after "data:". Lines that aren't JSON objects, text
    // deltas, bad or empty base64 and other event types are skipped without an error, so a stream
    // of nothing else ends as cloudVoiceEmpty. An error event stops the reading, and the audio
    // after it is not delivered. A stream that closes cleanly without [DONE] still succeeds.
    const Case cases[] = {
        {"odd delta", ScriptedResponse::sse({audioEvent(first), "[DONE]"}), {4800, 1}, first, {}, {}},
        {"odd then its partner", ScriptedResponse::sse({audioEvent(first), audioEvent(second), "[DONE]"}),
         {4800, 4800}, first + second, {}, {}},
        {"only done", ScriptedResponse::sse({"[DONE]"}), {}, {}, text("error.speech.cloudVoiceEmpty"), {}},
        {"no blank after data:",
         ScriptedResponse::chunks({{"data:" + audioEvent(pcm(100)) + "\n\n"}, {"data: [DONE]\n\n"}}), {}, {},
         text("error.speech.cloudVoiceEmpty"), {}},
        {"text delta and foreign lines",
         ScriptedResponse::chunks({{"event: step.delta\n: comment\ndata: not json\ndata: [1]\n"
                                    R"(data: {"event_type":"step.delta","delta":{"type":"text","data":"aGk="}})" "\n"
                                    R"(data: {"event_type":"step.delta","delta":{"type":"audio","data":"***"}})" "\n"
                                    R"(data: {"event_type":"step.delta","delta":{"type":"audio","data":""}})" "\n"
                                    R"(data: {"event_type":"step.start"})" "\n\n"}}),
         {}, {}, text("error.speech.cloudVoiceEmpty"), {}},
        {"error after audio",
         ScriptedResponse::sse({audioEvent(big), R"({"event_type":"error","error":{"message":"Voice overloaded"}})",
                                audioEvent(pcm(10))}),
         {4800}, big, badRequest, {}},
        {"error without a message", ScriptedResponse::sse({R"({"event_type":"error"})"}), {}, {},
         Localization::shared().format(QStringLiteral("error.api.badRequest"), {text("error.unknown")}), {}},
        {"ends without done", ScriptedResponse::sse({audioEvent(pcm(300))}), {300}, pcm(300), {}, {}},
        {"cut mid-stream", cut, {4800}, big, {}, URLError::Code::networkConnectionLost},
    };
    for (const Case& c : cases) {
        server.enqueue(c.reply);
        const Outcome outcome = speak(QStringLiteral("gemini:Puck"));
        // Sizes catch a wrong split and the joined audio catches lost, repeated or reordered
        // bytes; neither check covers the other.
        EXPECT_EQ(outcome.sizes(), c.sizes) << c.name;
        EXPECT_EQ(outcome.audio(), c.audio) << c.name;
        EXPECT_EQ(outcome.error, c.error) << c.name;
        EXPECT_EQ(outcome.urlError, c.urlError) << c.name;
    }
}

TEST_F(CloudVoiceTest, GeminiFailureLogsTheProvidersMessage)
{
    // 6 + 500 = 506 characters, well past the 400 that the log keeps.
    const QString message = QStringLiteral("Quota ") + QString(500, QLatin1Char('q'));
    server.enqueue(ScriptedResponse::json(500, R"({"error":{"message":")" + message.toUtf8() + "\"}}"));
    EXPECT_EQ(speak(QStringLiteral("gemini:Puck")).error,
              Localization::shared().format(QStringLiteral("error.api.serverIssue"), {QStringLiteral("Gemini")}));
    const QByteArray log = logContents();
    // The line break right after the 400th character shows where the message was cut; the check
    // for 401 characters below confirms that nothing more was written.
    EXPECT_TRUE(log.contains("Gemini seslendirme 500: " + message.left(400).toUtf8() + "\n")) << log.right(600).constData();
    EXPECT_FALSE(log.contains(message.left(401).toUtf8()));
    EXPECT_FALSE(log.contains("gm-test-key"));
}

TEST_F(CloudVoiceTest, CancellingStopsTheTransferAfterTheChunksSoFar)
{
    for (const char* voice : {"openai:alloy", "gemini:Puck"}) {
        // The test and the scripted reply share the stream, so the test can feed it and later see
        // whether the client has closed the connection.
        auto stream = std::make_shared<test::ResponseStream>();
        server.enqueue(ScriptedResponse::live(stream));
        const bool gemini = QByteArray(voice).startsWith("gemini");
        // Exactly one full chunk, so it is handed on while the reply is still open. A smaller
        // amount would wait for more data and the callback would not run.
        stream->write(gemini ? "data: " + audioEvent(pcm(4800)) + "\n\n" : pcm(4800));

        std::vector<QByteArray> chunks;
        bool cancelled = false;
        Job job = Job::start([&](CancelToken token) -> QCoro::Task<void> {
            try {
                co_await CloudVoice::synthesize(QStringLiteral("Hi"), QString::fromLatin1(voice),
                                                [&chunks](const QByteArray& chunk) { chunks.push_back(chunk); }, token);
            } catch (const CancelledError&) {
                cancelled = true;
            }
        });
        // Cancelling only after the first chunk makes sure the transfer is really under way.
        ASSERT_TRUE(test::processEventsUntil([&] { return !chunks.empty(); })) << voice;
        job.cancel();
        // Both conditions matter: the job must end, and the server must see the connection close,
        // or the download could go on unnoticed.
        ASSERT_TRUE(test::processEventsUntil([&] { return job.isFinished() && stream->peerClosed(); })) << voice;
        EXPECT_TRUE(cancelled) << voice;
        // Still the one chunk from before: cancelling hands on nothing more.
        EXPECT_EQ(chunks.size(), 1u) << voice;
    }
}
