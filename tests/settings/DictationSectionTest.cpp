// The dictation page over the program's settings and a private keyring: where speech becomes
// text with and without an OpenAI key, and the on-device engine's status and model download on
// this system's unavailable analyzer and on a scripted one, on the manual clock.
#include "foundation/AppSettings.h"
#include "foundation/JSONValue.h"
#include "foundation/Keychain.h"
#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "platform/keyboard/KeyMap.h"
#include "platform/speech/AnalyzerBackend.h"
#include "settings/SettingsView.h"
#include "settings/sections/DictationSection.h"
#include "state/AppState.h"
#include "support/ManualClock.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace vorlex;
using namespace std::chrono_literals;

namespace {

// The keyring environment is registered once, by AIPageSectionTest.cpp in the same program.

const QString kDictationOpenAIAccount = *AppSettings::apiKeyAccount(AIProvider::openai);
const char* const kDictationKeys[] = {"speechEngine", "dictationModel", "liveDictation", "speechLocale", "hotkeyFnKey"};

QString shown(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

// An analyzer whose model is not installed until a download, which takes a second on the
// manual clock and then succeeds or fails as scripted.
class DownloadingAnalyzer : public AnalyzerBackend {
public:
    bool isAvailable() override { return true; }
    QStringList supportedLocales() override { return {QStringLiteral("en_US")}; }
    QCoro::Task<int> modelStatus(QString) override { co_return state; }
    QCoro::Task<void> reserve(QString) override { co_return; }
    QCoro::Task<bool> needsInstallation(QString) override { co_return state != installed; }
    QCoro::Task<void> downloadAndInstall(QString) override
    {
        ++downloads;
        co_await Clock::shared().sleep(1s);
        if (fails)
            throw AnalyzerError(AnalyzerError::Domain::network, -1009, QStringLiteral("The network is down."));
        state = installed;
    }
    std::shared_ptr<AnalyzerSession> makeSession(QString) override { return nullptr; }

    int state = supported;
    bool fails = false;
    int downloads = 0;
};

class DictationSectionTest : public testing::Test {
protected:
    void SetUp() override { store.set(QStringLiteral("speechLocale"), JSONValue(QStringLiteral("en-US"))); }
    void TearDown() override
    {
        if (view)
            test::runTask(view->dictation()->downloadFinished());
        view.reset();
        Keychain::remove(kDictationOpenAIAccount);
        for (const char* key : kDictationKeys)
            store.remove(QString::fromLatin1(key));
    }

    DictationSection& open(std::shared_ptr<AnalyzerBackend> analyzer = nullptr)
    {
        SettingsView::Services services;
        services.settings = &settings;
        services.analyzer = std::move(analyzer);
        view = std::make_unique<SettingsView>(state, nullptr, PermissionStatus{}, SettingsView::Actions{},
                                              std::move(services));
        view->setCategory(SettingsCategory::dictation);
        view->appear();
        test::runTask(view->keysRead());
        test::runTask(view->jobsFinished());
        return *view->dictation();
    }
    std::optional<JSONValue> stored(const char* key) const
    {
        return store.hasStoredValue(QString::fromLatin1(key)) ? store.object(QString::fromLatin1(key)) : std::nullopt;
    }

    test::ManualClock clock;
    AppSettings& settings = AppSettings::shared();
    SettingsStore& store = settings.defaults();
    AppState state{store};
    std::unique_ptr<SettingsView> view;
};

TEST_F(DictationSectionTest, OpenAIWithoutAKeyStoresNothingAndLocalStoresAutomatic)
{
    store.set(QStringLiteral("speechEngine"), JSONValue(QStringLiteral("classic")));
    DictationSection& page = open();
    QStringList engines;
    for (const QVariant& choice : page.engineChoices())
        engines.append(choice.toMap().value(QStringLiteral("value")).toString());
    EXPECT_EQ(engines, (QStringList{"automatic", "analyzer", "classic"}));

    page.selectSource(QStringLiteral("openai"));
    EXPECT_EQ(page.source(), QStringLiteral("openai"));
    EXPECT_TRUE(page.needsKey());
    EXPECT_FALSE(page.showsModelField());
    EXPECT_EQ(page.engine(), QStringLiteral("classic"));
    EXPECT_EQ(stored("speechEngine"), JSONValue(QStringLiteral("classic")));

    page.selectSource(QStringLiteral("local"));
    EXPECT_EQ(page.source(), QStringLiteral("local"));
    EXPECT_FALSE(page.needsKey());
    EXPECT_EQ(stored("speechEngine"), JSONValue(QStringLiteral("automatic")));
}

TEST_F(DictationSectionTest, WithAKeyOpenAIStoresCloudAndShowsTheModels)
{
    ASSERT_TRUE(Keychain::write(kDictationOpenAIAccount, QStringLiteral("sk-openai")));
    store.set(QStringLiteral("dictationModel"), JSONValue(QStringLiteral("gpt-transcribe")));
    DictationSection& page = open();
    EXPECT_EQ(page.source(), QStringLiteral("local"));

    page.selectSource(QStringLiteral("openai"));
    EXPECT_EQ(stored("speechEngine"), JSONValue(QStringLiteral("cloud")));
    EXPECT_TRUE(page.showsModelField());
    EXPECT_FALSE(page.needsKey());
    EXPECT_EQ(page.model(), QStringLiteral("gpt-transcribe"));
    page.setModel(QStringLiteral("gpt-live-transcribe"));
    EXPECT_EQ(stored("dictationModel"), JSONValue(QStringLiteral("gpt-live-transcribe")));

    // A stored cloud engine opens on the OpenAI chip only while the key is there.
    view.reset();
    EXPECT_EQ(open().source(), QStringLiteral("openai"));
    Keychain::remove(kDictationOpenAIAccount);
    view.reset();
    EXPECT_EQ(open().source(), QStringLiteral("local"));
}

TEST_F(DictationSectionTest, AKeySavedAfterTheOpenAIChoiceMakesTheEngineCloudWhenTheFieldShows)
{
    DictationSection& page = open();
    page.selectSource(QStringLiteral("openai"));
    ASSERT_TRUE(page.needsKey());
    EXPECT_FALSE(stored("speechEngine"));

    // As the AI page saves a key: the keyring holds it and the page reads its snapshot anew.
    view->providerChosen(AIProvider::openai, settings.model(AIProvider::openai));
    ASSERT_TRUE(Keychain::write(kDictationOpenAIAccount, QStringLiteral("sk-openai")));
    view->keySaved(QStringLiteral("sk-openai"));
    test::runTask(view->keysRead());
    EXPECT_EQ(page.source(), QStringLiteral("openai"));
    ASSERT_TRUE(page.showsModelField());
    EXPECT_FALSE(stored("speechEngine"));

    page.ensureCloudEngine();
    EXPECT_EQ(stored("speechEngine"), JSONValue(QStringLiteral("cloud")));
    EXPECT_EQ(page.engine(), QStringLiteral("cloud"));
    EXPECT_EQ(page.source(), QStringLiteral("openai"));
}

TEST_F(DictationSectionTest, TheUnavailableAnalyzerNeedsOSAndOffersNoDownload)
{
    DictationSection& page = open();
    EXPECT_EQ(page.status(), shown("settings.engine.status.needsOS"));
    EXPECT_FALSE(page.ready());
    EXPECT_FALSE(page.downloadShown());
    EXPECT_EQ(page.statusSymbol(), QStringLiteral("info.circle.fill"));

    test::runTask(page.downloadSpeechModelTask());
    EXPECT_FALSE(page.downloading());
    EXPECT_EQ(page.status(), shown("settings.engine.status.needsOS"));

    page.setEngine(QStringLiteral("classic"));
    test::runTask(view->jobsFinished());
    EXPECT_EQ(stored("speechEngine"), JSONValue(QStringLiteral("classic")));
    EXPECT_EQ(page.status(), shown("settings.engine.status.classic"));
    EXPECT_TRUE(page.ready());
    EXPECT_EQ(page.statusSymbol(), QStringLiteral("checkmark.circle.fill"));
}

TEST_F(DictationSectionTest, AScriptedDownloadSucceedsOrFailsAndTheButtonFollows)
{
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failing" : "succeeding");
        store.set(QStringLiteral("speechEngine"), JSONValue(QStringLiteral("analyzer")));
        auto analyzer = std::make_shared<DownloadingAnalyzer>();
        analyzer->fails = fails;
        DictationSection& page = open(analyzer);
        ASSERT_EQ(page.status(), shown("settings.engine.status.downloadable"));
        ASSERT_TRUE(page.downloadShown());
        EXPECT_EQ(page.downloadTitle(), shown("settings.dictation.engine.download"));

        page.download();
        ASSERT_TRUE(test::processEventsUntil([&] { return analyzer->downloads == 1; }));
        EXPECT_TRUE(page.downloading());
        EXPECT_EQ(page.downloadTitle(), shown("settings.dictation.engine.downloading"));
        page.download();
        clock.advance(1s);
        test::runTask(page.downloadFinished());
        EXPECT_EQ(analyzer->downloads, 1);
        EXPECT_FALSE(page.downloading());
        EXPECT_EQ(page.downloadTitle(), shown("settings.dictation.engine.download"));
        if (fails) {
            EXPECT_EQ(page.status(), Localization::shared().format(QStringLiteral("settings.engine.status.failed"),
                                                                   {QStringLiteral("The network is down.")}));
            EXPECT_TRUE(page.downloadShown());
            EXPECT_FALSE(page.ready());
        } else {
            EXPECT_EQ(page.status(), shown("settings.engine.status.ready"));
            EXPECT_FALSE(page.downloadShown());
            EXPECT_TRUE(page.ready());
        }
        view.reset();
    }
}

TEST_F(DictationSectionTest, LiveDictationIsStoredAtOnce)
{
    DictationSection& page = open();
    EXPECT_TRUE(page.liveDictation());
    page.setLiveDictation(false);
    EXPECT_EQ(stored("liveDictation"), JSONValue(false));
    view.reset();
    EXPECT_FALSE(open().liveDictation());
}

TEST_F(DictationSectionTest, TheGestureCapsNameTheConfiguredFnKey)
{
    // Right Alt is Fn unless the setting names another key.
    store.set(QStringLiteral("hotkeyFnKey"), JSONValue(KeyMap::nameOf(KeyMap::Key::rightSuper)));
    DictationSection& page = open();
    const QString fn = KeyMap::labelOf(KeyMap::Key::rightSuper);
    EXPECT_TRUE(page.holdKey().contains(fn)) << page.holdKey().toStdString();
    EXPECT_TRUE(page.tapKey().contains(fn)) << page.tapKey().toStdString();
    EXPECT_FALSE(page.holdKey().contains(KeyMap::labelOf(KeyMap::Key::rightAlt))) << page.holdKey().toStdString();
    EXPECT_NE(page.holdKey(), page.tapKey());
}

} // namespace
