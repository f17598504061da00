// The dictation service over the real classic engine (on a scripted recogniser backend) and
// the analyzer engine (on a scripted analyzer), capturing from the private sound server.
#include "foundation/AppError.h"
#include "foundation/AppSettings.h"
#include "foundation/JSONValue.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/SettingsStore.h"
#include "voice/ScriptedAnalyzer.h"
#include "voice/ScriptedRecognizer.h"
#include "voice/SpeechService.h"
#include "support/ManualClock.h"
#include "support/PrivateSoundServer.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"

#include <QtCore/QFile>

using namespace vorlex;
using test::ScriptedAnalyzerBackend;
using test::ScriptedRecognizer;

namespace {

QByteArray serviceLog()
{
    flushLog();
    QFile file(Paths::logFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QCoro::Task<void> stopServiceInto(SpeechService& service, std::optional<QString>& stopped)
{
    stopped = co_await service.stop();
}

const QByteArray kNotReadyLine = "Yeni motorun dil modeli hazır değil — klasik motorla devam ediliyor.";

class SpeechServiceTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::PrivateSoundServer::instance().failure().isEmpty());
        factory.classic = [this] { return std::make_shared<SpeechRecognizer>(recognizer); };
        factory.analyzer = analyzer;
    }
    void TearDown() override
    {
        AppSettings::shared().defaults().remove(QStringLiteral("speechEngine"));
        // A prepare job a start posted runs now and finds its service gone: one round for the
        // post, one for the resumption it posts, one for the job's end.
        for (int round = 0; round < 3; ++round)
            QCoreApplication::processEvents();
    }

    static void choose(const char* value)
    {
        AppSettings::shared().defaults().set(QStringLiteral("speechEngine"), JSONValue(value));
    }
    QString engineOf(SpeechService& service) const
    {
        return service.active() ? service.active()->engineName() : QStringLiteral("-");
    }

    test::ManualClock clock;
    std::shared_ptr<ScriptedRecognizer> recognizer = std::make_shared<ScriptedRecognizer>();
    std::shared_ptr<ScriptedAnalyzerBackend> analyzer = std::make_shared<ScriptedAnalyzerBackend>();
    SpeechEngineFactory factory;
    std::optional<QString> stopped;
};

} // namespace

TEST_F(SpeechServiceTest, PicksTheEngineByChoiceAndReadiness)
{
    struct Case {
        const char* choice;
        int status;
        const char* engine;
        bool notReadyLine;
    };
    const Case cases[] = {
        {"automatic", AnalyzerBackend::installed, "SpeechAnalyzer", false},
        {"automatic", AnalyzerBackend::unsupported, "SFSpeechRecognizer", false},
        {"automatic", AnalyzerBackend::supported, "SFSpeechRecognizer", false},
        {"analyzer", AnalyzerBackend::installed, "SpeechAnalyzer", false},
        {"analyzer", AnalyzerBackend::unsupported, "SFSpeechRecognizer", true},
        {"classic", AnalyzerBackend::installed, "SFSpeechRecognizer", false},
        // No OpenAI key, and no cloud engine on this desktop yet: automatic.
        {"cloud", AnalyzerBackend::installed, "SpeechAnalyzer", false},
        {"Cloud", AnalyzerBackend::unsupported, "SFSpeechRecognizer", false},
    };
    for (const Case& c : cases) {
        choose(c.choice);
        analyzer->status = c.status;
        SpeechService service(factory);
        test::runTask(service.prepare(QStringLiteral("en-US")));
        const qsizetype lines = serviceLog().count(kNotReadyLine);
        service.start(QStringLiteral("en-US"));
        EXPECT_EQ(engineOf(service), QString::fromLatin1(c.engine)) << c.choice << " " << c.status;
        EXPECT_EQ(serviceLog().count(kNotReadyLine) - lines, c.notReadyLine ? 1 : 0) << c.choice;
        service.cancel();
        EXPECT_FALSE(service.active());
    }
}

TEST_F(SpeechServiceTest, PrepareDownloadsTheModelOnlyWhenTheAnalyzerIsChosen)
{
    struct Case {
        const char* choice;
        int downloads;
        bool ready;
    };
    const Case cases[] = {{"automatic", 0, false}, {"analyzer", 1, true}, {"classic", 0, false}};
    for (const Case& c : cases) {
        choose(c.choice);
        analyzer->status = AnalyzerBackend::supported;
        analyzer->needsInstall = true;
        analyzer->downloads = 0;
        SpeechService service(factory);
        auto preparing = service.prepare(QStringLiteral("de-DE"));
        // Only prepare sets the flag, so the shell merely reads it; a second call is dropped.
        EXPECT_TRUE(service.preparing());
        test::runTask(service.prepare(QStringLiteral("fr-FR")));
        test::runTask(std::move(preparing));
        EXPECT_FALSE(service.preparing());
        EXPECT_EQ(service.preparedLocale(), std::optional<QString>(QStringLiteral("de-DE")));
        EXPECT_EQ(analyzer->downloads, c.downloads) << c.choice;
        EXPECT_EQ(service.analyzerReady(), c.ready) << c.choice;
    }
    EXPECT_EQ(serviceLog().count("Yeni dikte motorunun dil modeli eksik — indirme başlatılıyor."), 1);
    EXPECT_EQ(serviceLog().count("Yeni dikte motoru de-DE dilini desteklemiyor"), 0);
}

TEST_F(SpeechServiceTest, ANewLocaleRunsClassicAndStartsOnePrepareJobForTwoStarts)
{
    SpeechService service(factory);
    service.start(QStringLiteral("en-US"));
    EXPECT_EQ(engineOf(service), QStringLiteral("SFSpeechRecognizer")) << "the job runs after the start";
    EXPECT_TRUE(service.preparing());
    service.cancel();
    service.start(QStringLiteral("en-US"));
    service.cancel();
    ASSERT_TRUE(test::processEventsUntil([&] { return !service.preparing(); }));
    EXPECT_EQ(analyzer->statusAsked.size(), 1u);
    EXPECT_TRUE(service.analyzerReady());
    service.start(QStringLiteral("en-US"));
    EXPECT_EQ(engineOf(service), QStringLiteral("SpeechAnalyzer"));
    service.cancel();

    // Another locale clears the readiness for its first run.
    service.start(QStringLiteral("en-GB"));
    EXPECT_FALSE(service.analyzerReady());
    EXPECT_EQ(engineOf(service), QStringLiteral("SFSpeechRecognizer"));
    service.cancel();
    ASSERT_TRUE(test::processEventsUntil([&] { return !service.preparing(); }));
}

TEST_F(SpeechServiceTest, AnAnalyzerThatCannotStartFallsBackToTheClassicEngine)
{
    SpeechService service(factory);
    test::runTask(service.prepare(QStringLiteral("en-US")));
    ASSERT_TRUE(service.analyzerReady());
    analyzer->available = false;
    std::vector<float> levels;
    service.onLevel = [&levels](float level) { levels.push_back(level); };
    service.start(QStringLiteral("en-US"));
    EXPECT_EQ(engineOf(service), QStringLiteral("SFSpeechRecognizer"));
    const QString reason = Localization::shared().string(QStringLiteral("error.speech.newEngineUnsupported"));
    EXPECT_EQ(serviceLog().count(("Yeni motor başlatılamadı, klasik motora düşülüyor: " + reason).toUtf8()), 1);
    ASSERT_EQ(recognizer->handlers.size(), 1u);
    // The classic engine's callbacks reach the service's.
    service.cancel();
    EXPECT_EQ(levels, std::vector<float>{0.0f});
}

TEST_F(SpeechServiceTest, StopAndCancelKeepToTheirOwnRun)
{
    choose("classic");
    SpeechService service(factory);
    EXPECT_EQ(test::runTask(service.stop()), QString()) << "no run: empty at once";

    service.start(QStringLiteral("en-US"));
    recognizer->handlers.back()({RecognizerBackend::Event::Kind::partial, QStringLiteral("draft"), 0});
    QCoreApplication::processEvents();
    auto waiting = stopServiceInto(service, stopped);
    QCoreApplication::processEvents();
    ASSERT_FALSE(stopped) << "the final has not come";
    // A cancel while the stop waits: the stop still ends with what its engine gives (the
    // engine hands a waiting stop its run's text when the next run starts), and the run
    // started meanwhile keeps its engine.
    service.cancel();
    EXPECT_FALSE(service.lastErrorMessage());
    service.start(QStringLiteral("en-US"));
    ASSERT_TRUE(test::processEventsUntil([&] { return stopped.has_value(); }));
    EXPECT_EQ(*stopped, QStringLiteral("draft"));
    ASSERT_TRUE(service.active());
    EXPECT_EQ(engineOf(service), QStringLiteral("SFSpeechRecognizer"));

    // Its own stop times out after 2 s with the last partial and ends the run.
    recognizer->handlers.back()({RecognizerBackend::Event::Kind::partial, QStringLiteral(" second "), 0});
    QCoreApplication::processEvents();
    stopped.reset();
    auto second = stopServiceInto(service, stopped);
    clock.advance(std::chrono::seconds(2));
    ASSERT_TRUE(test::processEventsUntil([&] { return stopped.has_value(); }));
    EXPECT_EQ(*stopped, QStringLiteral("second"));
    EXPECT_FALSE(service.active());
}

TEST_F(SpeechServiceTest, AClassicEngineThatCannotStartLeavesNoRun)
{
    choose("classic");
    SpeechService service(factory);
    try {
        service.start(QStringLiteral("de-DE"));
        ADD_FAILURE() << "started in a language no model speaks";
    } catch (const AppError& error) {
        EXPECT_EQ(error.message(), Localization::shared().format(QStringLiteral("error.speech.localeUnavailable"),
                                                                 {QStringLiteral("de-DE")}));
    }
    EXPECT_FALSE(service.active());
    EXPECT_EQ(test::runTask(service.stop()), QString());
}
