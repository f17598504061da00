// The dictation page offscreen inside the settings page, over the program's settings, the
// private keyring and an analyzer of the test's own: the local engine's status without an
// analyzer, the needs-key card, the cloud model field, and a model download on the manual clock
// that fails.
#include "foundation/AppSettings.h"
#include "foundation/JSONValue.h"
#include "foundation/Keychain.h"
#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "platform/speech/AnalyzerBackend.h"
#include "settings/SettingsView.h"
#include "settings/SettingsViewSource.h"
#include "state/AppState.h"
#include "support/ManualClock.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/ViewHarness.h"

#include <QtGui/QGuiApplication>
#include <QtQuick/QQuickItem>

#include <gtest/gtest.h>

using namespace vorlex;
using namespace std::chrono_literals;

namespace {

// The keyring environment is registered once, by SettingsPageTest.cpp in the same program.

// Unavailable, as on this desktop, until a test makes it available with a model to download
// that fails after a second of the manual clock.
class ViewAnalyzer : public AnalyzerBackend {
public:
    bool isAvailable() override { return available; }
    QStringList supportedLocales() override { return {QStringLiteral("en_US")}; }
    QCoro::Task<int> modelStatus(QString) override { co_return supported; }
    QCoro::Task<void> reserve(QString) override { co_return; }
    QCoro::Task<bool> needsInstallation(QString) override { co_return true; }
    QCoro::Task<void> downloadAndInstall(QString) override
    {
        co_await Clock::shared().sleep(1s);
        throw AnalyzerError(AnalyzerError::Domain::network, -1009, QStringLiteral("The network is down."));
    }
    std::shared_ptr<AnalyzerSession> makeSession(QString) override { return nullptr; }

    bool available = false;
};

class DictationViewTest : public testing::Test {
protected:
    void TearDown() override
    {
        if (page)
            test::runTask(page->dictation()->downloadFinished());
        views.unload();
        state.setSettingsOpen(false);
        Keychain::remove(*AppSettings::apiKeyAccount(AIProvider::openai));
        for (const char* key : {"settingsCategory", "speechEngine", "speechLocale", "provider"})
            AppSettings::shared().defaults().remove(QString::fromLatin1(key));
    }

    void open()
    {
        views.unload();
        SettingsStore& store = AppSettings::shared().defaults();
        store.set(QStringLiteral("settingsCategory"), JSONValue(QStringLiteral("dictation")));
        store.set(QStringLiteral("speechLocale"), JSONValue(QStringLiteral("en-US")));
        state.openSettings();
        QQuickItem* root = views.loadSource(QStringLiteral("import Vorlex.Settings\nSettingsPage { implicitHeight: 900 }\n"),
                                            {{QStringLiteral("source"), QVariant::fromValue(&source)}}, 640);
        page = root ? qvariant_cast<SettingsView*>(root->property("settings")) : nullptr;
        if (page) {
            test::runTask(page->keysRead());
            test::runTask(page->jobsFinished());
        }
        views.settle();
    }
    bool shown(const char* name) const
    {
        QQuickItem* item = views.find(QString::fromLatin1(name));
        return item && item->isVisible() && item->opacity() > 0;
    }
    QString textOf(const char* name) const { return views.find(QString::fromLatin1(name))->property("text").toString(); }
    static QString english(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }
    void picture(const QString& name)
    {
        views.settle();
        views.checkGeometry(name);
        views.savePng(qGuiApp->devicePixelRatio() > 1 ? QStringLiteral("settings-") + name + QStringLiteral("@2x")
                                                      : QStringLiteral("settings-") + name);
    }

    static SettingsView::Services withAnalyzer(std::shared_ptr<AnalyzerBackend> backend)
    {
        SettingsView::Services services;
        services.analyzer = std::move(backend);
        return services;
    }

    test::ManualClock clock;
    std::shared_ptr<ViewAnalyzer> analyzer = std::make_shared<ViewAnalyzer>();
    AppState state{SettingsStore::shared()};
    SettingsViewSource source{state, nullptr, SettingsView::Actions{}, withAnalyzer(analyzer)};
    test::ViewHarness views;
    SettingsView* page = nullptr;
};

TEST_F(DictationViewTest, LocalThenOpenAIWithoutAKeyThenTheKeysCloudModel)
{
    open();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(shown("dictationHelpCard"));
    EXPECT_TRUE(shown("speechEngineChoices"));
    EXPECT_EQ(textOf("engineStatusText"), english("settings.engine.status.needsOS"));
    EXPECT_FALSE(shown("modelDownload"));
    EXPECT_FALSE(shown("needsKeyCard"));
    EXPECT_FALSE(shown("cloudModel"));
    picture(QStringLiteral("dictation"));

    const QList<QQuickItem*> chips = views.findAll(QStringLiteral("choiceChip"));
    ASSERT_EQ(chips.size(), 2);
    views.click(chips[1]);
    views.settle();
    EXPECT_TRUE(shown("needsKeyCard"));
    EXPECT_FALSE(shown("localEngine"));
    EXPECT_FALSE(AppSettings::shared().defaults().hasStoredValue(QStringLiteral("speechEngine")));
    picture(QStringLiteral("dictation-needs-key"));

    // A key saved on the AI page: the model field comes on screen and makes the engine cloud.
    page->providerChosen(AIProvider::openai, AppSettings::shared().model(AIProvider::openai));
    ASSERT_TRUE(Keychain::write(*AppSettings::apiKeyAccount(AIProvider::openai), QStringLiteral("sk-openai")));
    page->keySaved(QStringLiteral("sk-openai"));
    test::runTask(page->keysRead());
    views.settle();
    EXPECT_TRUE(shown("cloudModel"));
    EXPECT_FALSE(shown("needsKeyCard"));
    EXPECT_EQ(AppSettings::shared().defaults().object(QStringLiteral("speechEngine")), JSONValue(QStringLiteral("cloud")));
    picture(QStringLiteral("dictation-cloud"));
}

TEST_F(DictationViewTest, ADownloadDisablesTheButtonAndAFailureShowsInTheStatus)
{
    analyzer->available = true;
    AppSettings::shared().defaults().set(QStringLiteral("speechEngine"), JSONValue(QStringLiteral("analyzer")));
    open();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(shown("modelDownload"));
    EXPECT_EQ(textOf("engineStatusText"), english("settings.engine.status.downloadable"));
    picture(QStringLiteral("dictation-download"));

    views.click(views.find(QStringLiteral("modelDownload")));
    views.settle();
    EXPECT_FALSE(views.find(QStringLiteral("modelDownload"))->isEnabled());
    EXPECT_EQ(views.find(QStringLiteral("modelDownload"))->property("title").toString(),
              english("settings.dictation.engine.downloading"));
    picture(QStringLiteral("dictation-downloading"));

    clock.advance(1s);
    test::runTask(page->dictation()->downloadFinished());
    views.settle();
    EXPECT_TRUE(views.find(QStringLiteral("modelDownload"))->isEnabled());
    EXPECT_EQ(textOf("engineStatusText"), Localization::shared().format(QStringLiteral("settings.engine.status.failed"),
                                                                        {QStringLiteral("The network is down.")}));
    picture(QStringLiteral("dictation-failed"));
}

} // namespace
