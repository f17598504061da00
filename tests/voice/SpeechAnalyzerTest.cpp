// The analyzer engine over a scripted analyzer, capturing from the private server's pipe
// source at 48 kHz.
#include "foundation/AppError.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "platform/audio/Resampler.h"
#include "voice/AudioSignals.h"
#include "voice/ScriptedAnalyzer.h"
#include "voice/SpeechAnalyzerRecognizer.h"
#include "support/ManualClock.h"
#include "support/PrivateSoundServer.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"

#include <QtCore/QFile>

using namespace vorlex;
using test::PrivateSoundServer;
using test::ScriptedAnalyzerBackend;

namespace {

// Expected messages are looked up by key, so a reworded translation does not break the comparisons
// below; a key that is renamed has to be renamed here too.
QString analyzerMessage(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

// Flushes before reading, so that lines logged a moment ago are counted. A log that cannot be
// opened reads as empty, on which a count gives 0.
QByteArray analyzerLog()
{
    flushLog();
    QFile file(Paths::logFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Leaves stopped empty until the engine's stop has finished, so a test can watch the wait from
// outside. Both parameters are references and have to outlive the coroutine.
QCoro::Task<void> stopAnalyzerInto(SpeechAnalyzerRecognizer& engine, std::optional<QString>& stopped)
{
    stopped = co_await engine.stop();
}

class SpeechAnalyzerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A failure here skips the test body, but googletest still runs TearDown; its loop then
        // finds no sessions.
        ASSERT_TRUE(PrivateSoundServer::instance().failure().isEmpty());
        engine.setOnPartial([this](const QString& text) { partials.push_back(text); });
        engine.setOnLevel([this](float level) { levels.push_back(level); });
    }
    void TearDown() override
    {
        // Nothing of the scripted analyzer waits on past the test.
        for (const auto& session : backend->sessions)
            session->finalizeRelease.resume();
        // The cancel comes while partials and levels still exist: cancelling a running engine
        // reports a closing level, and both vectors, declared after the engine, are destroyed
        // before it.
        engine.cancel();
        QCoreApplication::processEvents();
    }

    // Starts a run and waits until its analyzer takes audio.
    void startStreaming()
    {
        // Sessions of earlier runs stay in the list, so the count from before the start is what
        // tells the new run's session from an old one that has started already.
        const size_t before = backend->sessions.size();
        engine.start(QStringLiteral("en-US"));
        ASSERT_TRUE(test::processEventsUntil(
            [&] { return backend->sessions.size() > before && backend->sessions.back()->started; }));
    }
    // The session of the latest run; there has to be one, as back() on an empty list is undefined.
    // The list holds pointers, so a reference taken here stays good when a later start adds
    // another session.
    test::ScriptedSession& session() { return *backend->sessions.back(); }
    void send(const char* text, bool isFinal)
    {
        session().resultChannel.send({QString::fromUtf8(text), isFinal});
        // A turn of the event loop lets the engine take the result, so the caller can check the
        // transcript and the partials straight after.
        QCoreApplication::processEvents();
    }
    // Feeds blocks of 2048 frames of a tone and waits until each was captured.
    void feedBlocks(size_t blocks)
    {
        // Levels serve as the count of captured blocks: the wait relies on one level callback for
        // each block. With 4 blocks, 8192 frames are fed and four more levels awaited. A time-out
        // here ends this helper, while the calling test goes on.
        const size_t before = levels.size();
        PrivateSoundServer::instance().feed(
            test::sine(int(blocks) * AudioInput::blockFrames, PrivateSoundServer::sourceRate, 0.1));
        ASSERT_TRUE(test::processEventsUntil([&] { return levels.size() >= before + blocks; }));
    }

    // Declared first, so it is in place before the engine is constructed and is destroyed after
    // it.
    test::ManualClock clock;
    // The engine and the test hold the same backend, so what a test sets on it is what the
    // engine's next start meets.
    std::shared_ptr<ScriptedAnalyzerBackend> backend = std::make_shared<ScriptedAnalyzerBackend>();
    SpeechAnalyzerRecognizer engine{backend};
    std::vector<QString> partials;
    std::vector<float> levels;
    // A stop left running lands here; a member, so a test that ends early leaves it a place.
    std::optional<QString> stopped;
};

} // namespace

TEST_F(SpeechAnalyzerTest, FinalResultsJoinAsTheyComeAndTheVolatileOneRidesOnTop)
{
    struct Step {
        const char* text;
        bool isFinal;
    };
    struct Case {
        std::vector<Step> results;
        QString latest;
        QString stopped;
    };
    // Finals are joined with no blank added, so "Hello" and "world" give "Helloworld". A volatile
    // result replaces the volatile one before it, and a final replaces it as well: "gone" vanishes
    // once " kept " is final. The latest transcript is trimmed at its ends but keeps the double
    // blank in "one  two"; the stop narrows that to one.
    const Case cases[] = {
        {{{"Hello", true}, {" world", true}, {" again", false}}, QStringLiteral("Hello world again"),
         QStringLiteral("Hello world again")},
        {{{"Hello", true}, {"world", true}}, QStringLiteral("Helloworld"), QStringLiteral("Helloworld")},
        {{{"  one", false}, {"  one  two \n", false}}, QStringLiteral("one  two"), QStringLiteral("one two")},
        {{{"gone", false}, {" kept ", true}}, QStringLiteral("kept"), QStringLiteral("kept")},
    };
    for (const Case& c : cases) {
        // One engine runs all the cases, so each case after the first also shows that a start
        // drops the text of the run before.
        partials.clear();
        startStreaming();
        for (const Step& step : c.results)
            send(step.text, step.isFinal);
        EXPECT_EQ(engine.latestTranscript(), c.latest);
        ASSERT_EQ(partials.size(), c.results.size());
        EXPECT_EQ(partials.back(), c.latest) << "the partials are trimmed";
        EXPECT_EQ(test::runTask(engine.stop()), c.stopped);
        // The stop closes with a level of 0, so a level display does not stay at the last
        // loudness.
        EXPECT_EQ(levels.back(), 0.0f);
        EXPECT_FALSE(engine.isRunning());
    }
    EXPECT_EQ(engine.engineName(), QStringLiteral("SpeechAnalyzer"));
}

TEST_F(SpeechAnalyzerTest, ConversionLeavesHeadroomAndDropsWhatYieldsNothing)
{
    // The capacity is the frame count at the new rate, rounded up, plus 1024 frames of headroom:
    // 4800 * 16000 / 48000 = 1600, and 1600 + 1024 = 2624. From 44100 Hz, 2048 frames come to
    // 743.04, so 744 before the headroom.
    EXPECT_EQ(SpeechAnalyzerRecognizer::conversionCapacity(16000, 48000, 4800), 2624);
    EXPECT_EQ(SpeechAnalyzerRecognizer::conversionCapacity(16000, 44100, 2048), 744 + 1024);
    auto converter = Resampler::create(48000, 16000);
    const std::vector<float> tone = test::sine(4800, 48000, 0.1);
    const auto converted = SpeechAnalyzerRecognizer::convert(*converter, AnalyzerBuffer{48000, tone});
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->sampleRate, 16000);
    EXPECT_GT(converted->samples.size(), 0u);
    // The converter may keep back part of the 1600 frames due, so the size is held between bounds
    // instead of being fixed.
    EXPECT_LE(converted->samples.size(), 2624u);
    // A fresh converter holds nothing, so an empty buffer gives it nothing to release.
    EXPECT_FALSE(SpeechAnalyzerRecognizer::convert(*Resampler::create(48000, 16000), AnalyzerBuffer{48000, {}}));
}

TEST_F(SpeechAnalyzerTest, AudioCapturedWhileTheModelIsSetUpReachesTheAnalyzerBeforeItFinalises)
{
    // Without a best rate the analyzer is given the input's own 48000 Hz; with 16000 the same
    // audio has to pass through the converter first.
    for (const std::optional<double> best : {std::optional<double>(), std::optional<double>(16000)}) {
        backend->best = best;
        // The gate holds the run in its asset step while capture already goes on, so the four
        // blocks fed meanwhile have to be queued for an analyzer that has not started.
        backend->assetGate = OneShot<>();
        engine.start(QStringLiteral("en-US"));
        feedBlocks(4);
        ASSERT_FALSE(backend->sessions.back()->started) << "still in the asset step";
        backend->assetGate->resume();
        backend->assetGate.reset();
        EXPECT_EQ(test::runTask(engine.stop()), QString());
        test::ScriptedSession& fed = session();
        // The count noted at the finalise equals the count at the end, so no buffer came after the
        // finalise; one that did would be missing from the final text.
        ASSERT_EQ(fed.receivedAtFinalize, std::optional<size_t>(fed.received.size()));
        if (best) {
            // The converter holds back its filter's delay and a block of its own; the rest
            // arrives at the analyzer's rate.
            EXPECT_EQ(fed.received.front().sampleRate, 16000);
            // From 48000 to 16000 Hz a third of the frames is left: 8192 / 3 = 2730 at most, and
            // up to 600 fewer are accepted for what the converter keeps.
            EXPECT_GT(fed.framesReceived(), 4 * AudioInput::blockFrames / 3 - 600);
            EXPECT_LE(fed.framesReceived(), 4 * AudioInput::blockFrames / 3);
        } else {
            EXPECT_EQ(fed.received.size(), 4u);
            EXPECT_EQ(fed.framesReceived(), size_t(4 * AudioInput::blockFrames));
            EXPECT_EQ(fed.received.front().sampleRate, PrivateSoundServer::sourceRate);
        }
        EXPECT_TRUE(fed.inputEnded);
    }
    // Each pass of the loop logs one ready line, the first for the input's own format and the
    // second for 16000 Hz. The texts are matched byte for byte, so rewording a log line means
    // changing it here.
    const QByteArray log = analyzerLog();
    EXPECT_EQ(log.count("SpeechAnalyzer hazır — hedef biçim: girişle aynı"), 1);
    EXPECT_EQ(log.count("SpeechAnalyzer hazır — hedef biçim: 16000 Hz"), 1);
    EXPECT_GE(log.count("Ses girişi: 48000 Hz, 1 kanal"), 2);
}

TEST_F(SpeechAnalyzerTest, AStopThatCannotFinaliseEndsAtItsLimitWithTheTextSoFar)
{
    // The finalise now waits for finalizeRelease, which this test leaves to TearDown, so the time
    // limit is what ends the stop.
    backend->holdFinalize = true;
    startStreaming();
    send("half a sen", false);
    auto waiting = stopAnalyzerInto(engine, stopped);
    QCoreApplication::processEvents();
    // One millisecond short of the limit the stop still has to wait; the next millisecond reaches
    // the limit exactly. Testing both sides catches a limit that is too short as well as one that
    // is too long.
    clock.advance(SpeechAnalyzerRecognizer::stopLimit - std::chrono::milliseconds(1));
    QCoreApplication::processEvents();
    EXPECT_FALSE(stopped);
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(test::processEventsUntil([&] { return stopped.has_value(); }));
    EXPECT_EQ(*stopped, QStringLiteral("half a sen"));
    EXPECT_EQ(levels.back(), 0.0f);
    // Polled, because the session need not be torn down yet at the moment the stop returns its
    // text.
    EXPECT_TRUE(test::processEventsUntil([&] { return session().cancelledNow; })) << "torn down";
}

TEST_F(SpeechAnalyzerTest, AStartDuringAPendingStopIsNotTornDownByIt)
{
    backend->holdFinalize = true;
    startStreaming();
    send("first", true);
    auto waiting = stopAnalyzerInto(engine, stopped);
    QCoreApplication::processEvents();
    // Taken before the second start, after which session() means the new run's session.
    test::ScriptedSession& first = session();
    startStreaming();
    ASSERT_EQ(backend->sessions.size(), 2u);
    // If the old stop tore down the new run, it would add a closing level; an unchanged count
    // shows that it left the run alone.
    const size_t levelsBefore = levels.size();
    first.finalizeRelease.resume();
    ASSERT_TRUE(test::processEventsUntil([&] { return stopped.has_value(); }));
    // The stop reads the transcript after its wait. By then the new start has cleared "first" and
    // nothing new has come, so the result is empty.
    EXPECT_EQ(*stopped, QString()) << "the text after the wait is the new run's";
    EXPECT_TRUE(engine.isRunning());
    EXPECT_FALSE(session().cancelledNow);
    EXPECT_EQ(levels.size(), levelsBefore) << "no teardown, so no closing level";
    send("second", true);
    EXPECT_EQ(engine.latestTranscript(), QStringLiteral("second"));
}

TEST_F(SpeechAnalyzerTest, FailuresOfTheStartAndOfTheRun)
{
    // A missing analyzer is reported by an exception from start itself. The failures in the table
    // below come later: start returns with the engine running, and the run then ends by itself
    // with a message.
    backend->available = false;
    try {
        engine.start(QStringLiteral("en-US"));
        ADD_FAILURE() << "started without an analyzer";
    } catch (const AppError& error) {
        EXPECT_EQ(error.message(), analyzerMessage("error.speech.newEngineUnsupported"));
    }
    backend->available = true;

    struct Case {
        AnalyzerError error;
        bool atStart;
        QString message;
    };
    // A network failure gets the download message and its code is left out; another domain puts
    // the code into the message, 42 or 7 here. The flag picks whether the asset step or the
    // analyzer's start fails.
    const Case cases[] = {
        {AnalyzerError(AnalyzerError::Domain::network, -1009, QStringLiteral("offline")), false,
         analyzerMessage("error.speech.modelDownload")},
        {AnalyzerError(AnalyzerError::Domain::other, 42, QStringLiteral("broken")), false,
         Localization::shared().format(QStringLiteral("error.speech.newEngineFailed"), {qint64(42)})},
        {AnalyzerError(AnalyzerError::Domain::other, 7, QStringLiteral("refused")), true,
         Localization::shared().format(QStringLiteral("error.speech.newEngineFailed"), {qint64(7)})},
    };
    for (const Case& c : cases) {
        // Both are cleared first, or the failure of the previous case would strike again in this
        // one.
        backend->assetFailure.reset();
        backend->startFailure.reset();
        (c.atStart ? backend->startFailure : backend->assetFailure) = c.error;
        engine.start(QStringLiteral("en-US"));
        EXPECT_TRUE(engine.isRunning());
        ASSERT_TRUE(test::processEventsUntil([&] { return !engine.isRunning(); }));
        EXPECT_EQ(engine.lastErrorMessage(), c.message);
        const size_t levelsBefore = levels.size();
        EXPECT_EQ(test::runTask(engine.stop()), QString());
        engine.cancel();
        EXPECT_EQ(levels.size(), levelsBefore) << "a failed run is not torn down again";
        // Each case has a description of its own, so a count of 1 belongs to this case alone
        // although the log keeps the earlier lines.
        EXPECT_EQ(analyzerLog().count(("SpeechAnalyzer başlatılamadı: " + c.error.description()).toUtf8()), 1);
    }

    // A results stream that breaks leaves the run going, with the message.
    backend->assetFailure.reset();
    backend->startFailure.reset();
    startStreaming();
    send("so far", false);
    // Closing the channel with an exception breaks the results but not the run: the volatile text
    // received before it is still what the stop returns.
    session().resultChannel.close(std::make_exception_ptr(AnalyzerError(AnalyzerError::Domain::other, 5, QStringLiteral("cut"))));
    ASSERT_TRUE(test::processEventsUntil([&] { return engine.lastErrorMessage().has_value(); }));
    EXPECT_TRUE(engine.isRunning());
    EXPECT_EQ(analyzerLog().count("SpeechAnalyzer sonuç akışı kesildi: cut"), 1);
    EXPECT_EQ(test::runTask(engine.stop()), QStringLiteral("so far"));
}

TEST_F(SpeechAnalyzerTest, CancelKeepsTheTranscriptAndDoesNothingWhenIdle)
{
    // With no run there is nothing to close, so not even the closing level is reported.
    engine.cancel();
    EXPECT_TRUE(levels.empty());
    startStreaming();
    send("kept", false);
    engine.cancel();
    EXPECT_FALSE(engine.isRunning());
    EXPECT_EQ(levels.back(), 0.0f);
    EXPECT_EQ(engine.latestTranscript(), QStringLiteral("kept"));
    EXPECT_TRUE(test::processEventsUntil([&] { return session().cancelledNow; }));
    // A stop after the cancel finds no run and still hands back the text that the cancel kept.
    EXPECT_EQ(test::runTask(engine.stop()), QStringLiteral("kept"));
}

TEST_F(SpeechAnalyzerTest, ModelStatusAndInstallMatchLocalesInAnySpelling)
{
    struct Case {
        const char* locale;
        bool available;
        int status;
    };
    const Case cases[] = {
        {"en-US", true, AnalyzerBackend::installed}, {"EN_us", true, AnalyzerBackend::installed},
        {"fr-FR", true, AnalyzerBackend::unsupported}, {"en-US", false, AnalyzerBackend::unsupported},
    };
    for (const Case& c : cases) {
        backend->available = c.available;
        EXPECT_EQ(test::runTask(SpeechAnalyzerRecognizer::modelStatus(backend, QString::fromLatin1(c.locale))), c.status)
            << c.locale;
    }
    // Just the two available en-US cases reach the backend, both in the spelling en_US whatever
    // the caller wrote. The unsupported locale and the missing analyzer are answered without
    // asking it.
    EXPECT_EQ(backend->statusAsked, (std::vector<QString>{QStringLiteral("en_US"), QStringLiteral("en_US")}));

    test::runTask(SpeechAnalyzerRecognizer::installModel(backend, QStringLiteral("en-US")));
    EXPECT_EQ(backend->downloads, 0) << "installed already";
    EXPECT_EQ(analyzerLog().count("Dikte dil modeli indiriliyor…"), 0);
    // With an install needed, de-DE is matched and downloaded once; the call above found nothing
    // to do and downloaded nothing.
    backend->needsInstall = true;
    test::runTask(SpeechAnalyzerRecognizer::installModel(backend, QStringLiteral("de-DE")));
    EXPECT_EQ(backend->downloads, 1);
    EXPECT_EQ(analyzerLog().count("Dikte dil modeli kuruldu."), 1);
    // The refusal is thrown inside the task and comes out of runTask, so an ordinary catch sees
    // it.
    try {
        test::runTask(SpeechAnalyzerRecognizer::installModel(backend, QStringLiteral("fr-FR")));
        ADD_FAILURE() << "installed an unsupported locale";
    } catch (const AppError& error) {
        EXPECT_EQ(error.message(), analyzerMessage("error.speech.newEngineNoLocale"));
    }
}
