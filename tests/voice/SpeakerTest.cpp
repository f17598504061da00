// The speaker with the real espeak-ng on a private sound server, a local HTTP server as both
// cloud providers, the keys in a private keyring, and its watchdogs on the manual clock.
#include "foundation/AppLanguage.h"
#include "foundation/AppSettings.h"
#include "foundation/JSONValue.h"
#include "foundation/Keychain.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/SettingsStore.h"
#include "voice/Speaker.h"
#include "support/ManualClock.h"
#include "support/PrivateKeyring.h"
#include "support/PrivateSoundServer.h"
#include "support/ProviderTestServer.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/SourceRecorder.h"

#include <QtCore/QFile>

#include <atomic>

using namespace vorlex;
using namespace std::chrono_literals;
using test::ProviderTestServer;
using test::ScriptedResponse;

namespace {

// The variable exists so that registration runs during static initialisation, before the tests
// start. GoogleTest takes ownership of the environment.
[[maybe_unused]] testing::Environment* const keyring = testing::AddGlobalTestEnvironment(new test::PrivateKeyring);

const QString kOpenAIAccount = QStringLiteral("openai-api-key");
// Both lines are compared as bytes and stop at the colon and space, so whatever reason the log
// adds after them does not matter.
const QByteArray kFallbackLine = "Bulut sesi kullanılamadı, sistem sesine düşülüyor: ";
const QByteArray kSkipLine = "Bulut ses akışında bir cümle sentezlenemedi, atlandı: ";

// Counts how often the line stands in the log. A log that cannot be opened counts as 0, which is
// what a test expects after the file was removed and nothing was written since.
qsizetype logCount(const QByteArray& line)
{
    // Lines still buffered would otherwise be missed.
    flushLog();
    QFile file(Paths::logFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll().count(line) : 0;
}

// The bytes are non-zero, so the reply is not digital silence.
ScriptedResponse audioReply(qsizetype bytes)
{
    return ScriptedResponse::chunks({{QByteArray(bytes, '\x10'), 0ms}});
}

// A task started now whose end the test watches.
template <typename T>
struct Started {
    // Drives the task from the constructor, so done() can be asked straight after, before any
    // event is processed. Several tests use that to prove that something finished without waiting.
    // The outcome is shared with the driver, which fills it in.
    explicit Started(QCoro::Task<T> task) : outcome(std::make_shared<test::detail::Outcome<T>>())
    {
        test::detail::drive(std::move(task), outcome);
    }
    bool done() const { return outcome->done; }
    bool waitDone() { return test::processEventsUntil([this] { return done(); }); }
    // Read this after done() is true; before that there is no value to dereference.
    T value() const { return *outcome->value; }
    std::shared_ptr<test::detail::Outcome<T>> outcome;
};

class SpeakerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its keyring, sound server or key.
        ASSERT_EQ(test::PrivateKeyring::failure, nullptr) << test::PrivateKeyring::failure;
        ASSERT_TRUE(test::PrivateSoundServer::instance().failure().isEmpty());
        ASSERT_TRUE(Keychain::write(kOpenAIAccount, QStringLiteral("sk-test-key")));
        // Sends the cloud requests to the local server, which also records them for the request
        // counts.
        setting("openaiEndpoint", server.url(QString()).toString());
        setting("voiceIdentifier", QStringLiteral("openai:alloy"));
        // Flushed before the removal, so that lines buffered by an earlier test do not land in
        // this test's fresh log.
        flushLog();
        QFile::remove(Paths::logFile());
    }
    void TearDown() override
    {
        // The speaker is stopped while the key, the settings and the fixture's members are all
        // still there.
        speaker.stop();
        for (const char* key : {"openaiEndpoint", "voiceIdentifier"})
            AppSettings::shared().defaults().remove(QString::fromLatin1(key));
        Keychain::remove(kOpenAIAccount);
        // Work that the stop has queued can queue more in turn, so the loop is turned a few times
        // before the members go.
        for (int round = 0; round < 3; ++round)
            QCoreApplication::processEvents();
    }
    static void setting(const char* key, const QString& value)
    {
        AppSettings::shared().defaults().set(QString::fromLatin1(key), JSONValue(value));
    }
    // Speaks whole and waits for the completion.
    bool speakToTheEnd(const QString& text, const std::optional<QString>& voice = std::nullopt)
    {
        bool completed = false;
        speaker.speak(text, QStringLiteral("en-US"), voice, [&completed] { completed = true; });
        return test::processEventsUntil([&completed] { return completed; });
    }
    // The monitor is new for each test and its energy adds up, so this stays true once anything
    // has sounded. A test with several speeches has to compare against an earlier reading instead.
    bool soundHeard() const { return monitor.energy() > 1e-3; }

    // Every watchdog and transfer timer of the test, kept until the speaker's work is gone.
    test::ManualClock clock;
    ProviderTestServer server;
    test::SourceRecorder monitor{QString::fromLatin1(test::PrivateSoundServer::monitorName), 48000};
    Speaker speaker;
};

[[maybe_unused]] static testing::Environment* const soundServer =
    testing::AddGlobalTestEnvironment(new test::PrivateSoundServer);

} // namespace

TEST_F(SpeakerTest, CloudWithoutAKeyFallsBackToTheSystemVoiceAfterOneLine)
{
    ASSERT_TRUE(Keychain::remove(kOpenAIAccount));
    ASSERT_TRUE(speakToTheEnd(QStringLiteral("Hello there.")));
    EXPECT_EQ(logCount(kFallbackLine), 1);
    // The missing key is noticed before anything is sent, so the fallback costs no request.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(soundHeard());
}

TEST_F(SpeakerTest, CloudFailureAfterAudioStopsThePlayerAndCompletes)
{
    // The first chunk gets audio to the player before the connection drops, which makes this a
    // failure in mid-speech and not one before any sound. It is logged once, is not retried, and
    // must still run the completion.
    ScriptedResponse reply = ScriptedResponse::chunks({{QByteArray(24000, '\x10'), 0ms}, {QByteArray(100, '\x10'), 50ms}});
    reply.end = ScriptedResponse::End::Drop;
    server.enqueue(reply);
    ASSERT_TRUE(speakToTheEnd(QStringLiteral("Hello there.")));
    EXPECT_EQ(logCount(kFallbackLine), 1);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(SpeakerTest, AnEmptyCloudReplyIsSpokenByTheSystemVoiceWithoutALine)
{
    // A reply that ends normally with no bytes is not an error, hence no fallback line. The sound
    // heard below can then come from the system voice alone.
    server.enqueue(ScriptedResponse::chunks({}));
    ASSERT_TRUE(speakToTheEnd(QStringLiteral("Hello there.")));
    EXPECT_EQ(logCount(kFallbackLine), 0);
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(soundHeard());
}

TEST_F(SpeakerTest, AVoiceArgumentWinsOverTheSetting)
{
    // The setting names a system voice, so the one request shows that the argument was used.
    setting("voiceIdentifier", QStringLiteral("gmw/en-US"));
    server.enqueue(audioReply(4800));
    ASSERT_TRUE(speakToTheEnd(QStringLiteral("Hello there."), QStringLiteral("openai:alloy")));
    EXPECT_EQ(server.requests().size(), 1u);

    // An installed system voice as argument speaks as it is, the cloud setting aside.
    setting("voiceIdentifier", QStringLiteral("openai:alloy"));
    ASSERT_TRUE(speakToTheEnd(QStringLiteral("Guten Tag."), QStringLiteral("gmw/de")));
    // Still 1: the second speech sent nothing.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(SpeakerTest, BlankTextCompletesAtOnceAndLeavesTheSpeechUnderWay)
{
    // The unanswered request keeps the first speech pending, so its count changes only if one of
    // the later calls ends it.
    server.enqueue(ScriptedResponse::noAnswer());
    int first = 0;
    speaker.speak(QStringLiteral("Hello there."), QStringLiteral("en-US"), std::nullopt, [&first] { ++first; });
    int blank = 0;
    speaker.speak(QStringLiteral(" \n\t "), QStringLiteral("en-US"), std::nullopt, [&blank] { ++blank; });
    // Checked with no event processed in between, so the completion has to run inside speak
    // itself. The same holds for the first speech's completion below.
    EXPECT_EQ(blank, 1);
    EXPECT_EQ(first, 0);
    // A new text ends the earlier one first.
    int second = 0;
    speaker.speak(QStringLiteral("Hi."), QStringLiteral("en-US"), QStringLiteral("gmw/en-US"), [&second] { ++second; });
    EXPECT_EQ(first, 1);
    ASSERT_TRUE(test::processEventsUntil([&second] { return second == 1; }));
}

TEST_F(SpeakerTest, SpeakAndWaitGivesUpAfterItsWatchdogAndAStopMakesItTrue)
{
    struct Case {
        int characters;
        std::chrono::milliseconds watchdog;
    };
    size_t requests = 0;
    // The figures fit 12 s plus one second for every six characters, with a ceiling of 90 s: 60
    // characters give 12 + 10 = 22, 468 give 12 + 78 = 90, and 1000 would give about 178 but stay
    // at 90.
    for (const Case c : {Case{60, 22s}, Case{468, 90s}, Case{1000, 90s}}) {
        server.enqueue(ScriptedResponse::noAnswer());
        Started<bool> waiting(speaker.speakAndWait(QString(c.characters, u'a'), QStringLiteral("en-US")));
        // The request has to arrive before the manual clock moves, so that the time passes on a
        // speech already under way. The server's count runs on over the cases, hence the
        // increment.
        ASSERT_TRUE(server.waitForRequests(++requests)) << c.characters;
        // Stops 100 ms short, at 21.9 s in the first case, to show that the wait is not given up
        // early; the next step reaches the limit exactly.
        clock.advance(c.watchdog - 100ms);
        QCoreApplication::processEvents();
        EXPECT_FALSE(waiting.done()) << c.characters;
        clock.advance(100ms);
        ASSERT_TRUE(waiting.waitDone()) << c.characters;
        EXPECT_FALSE(waiting.value()) << c.characters;
        speaker.stop();
    }

    setting("voiceIdentifier", QStringLiteral("gmw/en-US"));
    Started<bool> stopped(speaker.speakAndWait(QStringLiteral("Hello there, my friend."), QStringLiteral("en-US")));
    // The cloud cases above played nothing, so this sound is the utterance itself, and the stop
    // cuts it in the middle.
    ASSERT_TRUE(test::processEventsUntil([this] { return soundHeard(); }));
    speaker.stop();
    ASSERT_TRUE(stopped.waitDone());
    EXPECT_TRUE(stopped.value());

    // The cut-off utterance's end never reaches a later speech.
    setting("voiceIdentifier", QStringLiteral("openai:alloy"));
    server.enqueue(ScriptedResponse::noAnswer());
    bool laterCompleted = false;
    speaker.speak(QStringLiteral("Hello again."), QStringLiteral("en-US"), std::nullopt,
                  [&laterCompleted] { laterCompleted = true; });
    // Half a second at the recorder's 48000 frames per second. Time is measured by recorded frames
    // because the test clock stands still, and it leaves room for a late end of the cut-off
    // utterance to show itself.
    const size_t until = monitor.frames() + 24000;
    ASSERT_TRUE(test::processEventsUntil([&] { return monitor.frames() >= until; }));
    EXPECT_FALSE(laterCompleted);
}

// One streamed reply per case: how the sentences go and how the finish returns.
TEST_F(SpeakerTest, StreamedReplies)
{
    // The interrupted field is the value finishStreamedSpeech must return. A false sound field
    // means that sound is not checked, not that silence is required.
    struct Case {
        const char* name;
        const char* voice;
        bool key;
        std::vector<ScriptedResponse> replies;
        int sentences;
        bool stopDuringFinish;
        bool interrupted;
        qsizetype fallbackLines;
        qsizetype skipLines;
        size_t requests;
        bool sound;
    };
    ScriptedResponse failing = ScriptedResponse::text(500, "no");
    // Without a key, three sentences share a single fallback line and send nothing. When the
    // second of three cloud sentences fails after audio was received, that one is skipped with a
    // line of its own and the third is still requested, hence 3 requests. Empty replies without an
    // error leave neither line.
    const Case cases[] = {
        {"begin then finish", "gmw/en-US", true, {}, 0, false, false, 0, 0, 0, false},
        {"three system sentences", "gmw/en-US", true, {}, 3, false, false, 0, 0, 0, true},
        {"cloud without a key", "openai:alloy", false, {}, 3, false, false, 1, 0, 0, true},
        {"second cloud sentence fails after audio", "openai:alloy", true,
         {audioReply(9600), failing, audioReply(9600)}, 3, false, false, 0, 1, 3, false},
        {"no audio and no error", "openai:alloy", true, {ScriptedResponse::chunks({}), ScriptedResponse::chunks({})},
         2, false, false, 0, 0, 2, false},
        {"stop during the finish", "gmw/en-US", true, {}, 2, true, true, 0, 0, 0, true},
    };
    const QStringList words{QStringLiteral("One."), QStringLiteral("Two."), QStringLiteral("Three.")};
    size_t requestsBefore = 0;
    for (const Case& c : cases) {
        setting("voiceIdentifier", QString::fromLatin1(c.voice));
        if (!c.key)
            Keychain::remove(kOpenAIAccount);
        for (const ScriptedResponse& reply : c.replies)
            server.enqueue(reply);
        // The log, the energy and the request count would otherwise carry over from the case
        // before, so the log is removed and the other two are compared with a baseline.
        QFile::remove(Paths::logFile());
        const double energyBefore = monitor.energy();

        EXPECT_TRUE(speaker.beginStreamedSpeech()) << c.name;
        for (int i = 0; i < c.sentences; ++i)
            speaker.speakStreamedSentence(words[i % words.size()], QStringLiteral("en-US"));
        // A blank sentence must queue nothing. The case with no sentences proves it, as its finish
        // has to be done at once.
        speaker.speakStreamedSentence(QStringLiteral("  \n "), QStringLiteral("en-US"));
        Started<bool> finishing(speaker.finishStreamedSpeech());
        if (c.sentences == 0) {
            EXPECT_TRUE(finishing.done()) << c.name << ": waited with nothing queued";
        }
        if (c.stopDuringFinish) {
            // Waits for sound from this case, so that the stop falls while a sentence is playing
            // and the finish is pending.
            ASSERT_TRUE(test::processEventsUntil([&] { return monitor.energy() > energyBefore + 1e-3; })) << c.name;
            speaker.stop();
        }
        ASSERT_TRUE(finishing.waitDone()) << c.name;
        EXPECT_EQ(finishing.value(), c.interrupted) << c.name;
        EXPECT_EQ(logCount(kFallbackLine), c.fallbackLines) << c.name;
        EXPECT_EQ(logCount(kSkipLine), c.skipLines) << c.name;
        EXPECT_EQ(server.requests().size() - requestsBefore, c.requests) << c.name;
        if (c.sound) {
            EXPECT_GT(monitor.energy(), energyBefore + 1e-3) << c.name;
        }
        // Taken before the late sentence, so a request made for that one would upset the next
        // case's count.
        requestsBefore = server.requests().size();

        // After the finish the reply is closed.
        speaker.speakStreamedSentence(QStringLiteral("Late."), QStringLiteral("en-US"));
        Started<bool> again(speaker.finishStreamedSpeech());
        EXPECT_TRUE(again.done()) << c.name;
        // Puts back the key for the cases that follow the one without it.
        ASSERT_TRUE(Keychain::write(kOpenAIAccount, QStringLiteral("sk-test-key")));
    }
}

TEST_F(SpeakerTest, StreamedFinishGivesUpAfterNinetySeconds)
{
    server.enqueue(ScriptedResponse::noAnswer());
    speaker.beginStreamedSpeech();
    speaker.speakStreamedSentence(QStringLiteral("Hello there."), QStringLiteral("en-US"));
    Started<bool> finishing(speaker.finishStreamedSpeech());
    ASSERT_TRUE(server.waitForRequests(1));
    // One second short of the limit the finish must still be waiting; the next second ends it.
    clock.advance(89s);
    QCoreApplication::processEvents();
    EXPECT_FALSE(finishing.done());
    clock.advance(1s);
    ASSERT_TRUE(finishing.waitDone());
    // Giving up returns false, just as an undisturbed end does; in the cases above, true came from
    // a stop.
    EXPECT_FALSE(finishing.value());
}

// The ranking and the language choice, on a list of voices made here.
namespace {

class VoiceSelectionTest : public testing::Test {
protected:
    static SpeechVoice voice(const char* id, const char* language,
                             SpeechVoice::Quality quality = SpeechVoice::Quality::standard, bool novelty = false)
    {
        return SpeechVoice{QString::fromLatin1(id), QString::fromLatin1(id), QString::fromLatin1(language), quality,
                           SpeechVoice::Gender::unspecified, novelty};
    }
    // Replaces the speaker's voice source with a fixed list and counts how often it is asked. The
    // lambda holds this fixture's address, so the source must not outlive the fixture.
    void use(QList<SpeechVoice> voices)
    {
        Speaker::setVoiceSource([this, voices] {
            ++listings;
            return voices;
        });
    }
    void TearDown() override
    {
        // Drops the lambda before the fixture it points to is destroyed.
        Speaker::setVoiceSource({});
        AppSettings::shared().defaults().remove(QStringLiteral("voiceIdentifier"));
    }
    static QStringList ids(const QList<SpeechVoice>& voices)
    {
        QStringList out;
        for (const SpeechVoice& v : voices)
            out << v.identifier;
        return out;
    }
    // Atomic, so that the source may be asked from a thread other than the test's.
    std::atomic<int> listings{0};
};

} // namespace

TEST(SpeakerLanguage, BaseLanguageOfATag)
{
    // The base is what stands before the first hyphen or underscore, in lower case: "zh-Hant-TW"
    // gives "zh". An empty tag stays empty.
    for (const auto& [tag, base] : {std::pair{"en_US", "en"}, {"en-us", "en"}, {"EN", "en"}, {"", ""}, {"zh-Hant-TW", "zh"}})
        EXPECT_EQ(Speaker::baseLanguage(QString::fromLatin1(tag)), QString::fromLatin1(base)) << tag;
}

TEST_F(VoiceSelectionTest, RanksByQualityThenOrdinaryThenRegionThenListing)
{
    using Q = SpeechVoice::Quality;
    // Quality outweighs region, so gb-premium leads although en-US is asked for. Region then puts
    // us-enhanced before gb-enhanced, which is listed earlier. Being ordinary outweighs region as
    // well, so gb-default comes before us-novelty. The German voice is left out, and the mixed
    // spellings of the tags make no difference.
    use({voice("us-default", "en-us"), voice("gb-premium", "en-gb", Q::premium), voice("de", "de"),
         voice("gb-enhanced", "en-gb", Q::enhanced), voice("us-enhanced", "en-US", Q::enhanced),
         voice("us-novelty", "en-us", Q::standard, true), voice("gb-default", "en_GB")});
    EXPECT_EQ(ids(Speaker::rankedVoices(QStringLiteral("en-US"))),
              (QStringList{"gb-premium", "us-enhanced", "gb-enhanced", "us-default", "gb-default", "us-novelty"}));
    EXPECT_EQ(ids(Speaker::rankedVoices(QStringLiteral("fr"))), QStringList());
}

TEST_F(VoiceSelectionTest, SystemVoicePrefersTheStoredVoiceOfTheSameLanguage)
{
    use({voice("en-a", "en-us"), voice("en-b", "en-us"), voice("de-a", "de")});
    const auto chosen = [](const char* language) {
        const std::optional<SpeechVoice> v = Speaker::systemVoice(QString::fromLatin1(language));
        return v ? v->identifier : QStringLiteral("none");
    };
    // The stored en-b beats en-a, which is listed first. A stored voice of another language, a
    // cloud voice or an unknown one gives way to the first voice of the language asked for. For
    // French there is none, and a stored English voice is not used in its place.
    for (const auto& [stored, language, expected] :
         {std::tuple{"en-b", "en-US", "en-b"}, {"de-a", "en-US", "en-a"}, {"openai:alloy", "en-US", "en-a"},
          {"missing", "de-DE", "de-a"}, {"en-b", "fr-FR", "none"}}) {
        AppSettings::shared().defaults().set(QStringLiteral("voiceIdentifier"), JSONValue(QString::fromLatin1(stored)));
        EXPECT_EQ(chosen(language), QString::fromLatin1(expected)) << stored << " for " << language;
    }
}

TEST_F(VoiceSelectionTest, ResolvesTheLanguageWithCLD2)
{
    use({voice("en", "en-us"), voice("de", "de")});
    // The expected German result is the app's own locale identifier, not a spelling fixed here.
    const QString german = AppLanguage::match(QStringLiteral("de"))->localeIdentifier();
    const QString english = QStringLiteral("The weather is lovely today, so we are going for a walk in the park.");
    const QString deutsch = QStringLiteral("Das Wetter ist heute schön, deshalb gehen wir im Park spazieren.");
    const QString french = QStringLiteral("Il fait beau aujourd'hui, alors nous allons nous promener dans le parc.");
    // A detected language replaces the fallback only in the German sentence. "Hund" and "Done!"
    // are short and keep the fallback. English text under en-GB keeps that region. French text
    // also stays with the fallback, and the list above holds no French voice.
    for (const auto& [text, fallback, expected] :
         {std::tuple{QStringLiteral("Hund"), QStringLiteral("en-US"), QStringLiteral("en-US")},
          {english, QStringLiteral("en-GB"), QStringLiteral("en-GB")}, {deutsch, QStringLiteral("en-US"), german},
          {french, QStringLiteral("en-US"), QStringLiteral("en-US")}, {QStringLiteral("Done!"), QStringLiteral("de-DE"), QStringLiteral("de-DE")}})
        EXPECT_EQ(Speaker::resolveLanguage(text, fallback), expected) << text.toStdString();
}

TEST_F(VoiceSelectionTest, VoicesForLanguageRanksOnceAndLoadVoicesAgain)
{
    use({voice("en", "en-us")});
    EXPECT_EQ(ids(test::runTask(Speaker::voicesForLanguage(QStringLiteral("en-US")))), QStringList{"en"});
    EXPECT_EQ(ids(test::runTask(Speaker::voicesForLanguage(QStringLiteral("en-US")))), QStringList{"en"});
    // Two questions, one listing: the second answer comes from the ranking kept from the first.
    EXPECT_EQ(listings, 1);
    use({voice("en", "en-us"), voice("en2", "en-gb")});
    // loadVoices lists afresh and also renews what voicesForLanguage keeps, so the call after it
    // sees en2 without a third listing.
    EXPECT_EQ(ids(test::runTask(Speaker::loadVoices(QStringLiteral("en-US")))), (QStringList{"en", "en2"}));
    EXPECT_EQ(ids(test::runTask(Speaker::voicesForLanguage(QStringLiteral("en-US")))), (QStringList{"en", "en2"}));
    EXPECT_EQ(listings, 2);
}
