// The AI page on a desktop whose bus has no Secret Service: a key that cannot be stored never
// shows as saved, and an empty save with nothing saved does not try to delete.
#include "foundation/AppSettings.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/SettingsStore.h"
#include "settings/SettingsKeySnapshot.h"
#include "settings/SettingsView.h"
#include "settings/sections/AIPageSection.h"
#include "state/AppState.h"
#include "support/PrivateBus.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/TestEnvironment.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

using namespace vorlex;

namespace {

[[maybe_unused]] testing::Environment* const emptyBus = testing::AddGlobalTestEnvironment(new test::PrivateSessionBus);

QByteArray logContents()
{
    flushLog();
    QFile file(Paths::logFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A page on screen with its (failed) keyring read done.
class AIPageWithoutKeyring : public testing::Test {
protected:
    AIPageWithoutKeyring()
    {
        page->appear();
        test::runTask(page->keysRead());
    }

    SettingsStore store{test::TemporaryHome::path() + QStringLiteral("/settings.json")};
    AppSettings settings{store};
    AppState state{store};
    std::unique_ptr<SettingsView> page = std::make_unique<SettingsView>(
        state, nullptr, PermissionStatus{}, SettingsView::Actions{}, SettingsView::Services{&settings, nullptr, {}, {}});
    SettingsView& view = *page;
};

TEST_F(AIPageWithoutKeyring, AFailedWriteKeepsTheDraftAndTheFlagAndSaysSo)
{
    AIPageSection section(view);
    state.setApiKeyPrompt(true);

    // Nothing saved and an empty draft: nothing to delete, so nothing is asked of the keyring.
    section.saveAPIKey();
    EXPECT_FALSE(section.saving());
    EXPECT_EQ(section.statusKey(), "settings.api.missing");
    EXPECT_FALSE(logContents().contains("Keychain silme"));

    view.setApiKey(QStringLiteral("sk-ant-new"));
    section.saveAPIKey();
    EXPECT_TRUE(section.saving());
    EXPECT_FALSE(section.cardsEnabled());
    section.selectProvider(AIProvider::openai);
    EXPECT_EQ(view.provider(), AIProvider::claude);
    test::runTask(section.saveFinished());

    EXPECT_FALSE(section.saving());
    EXPECT_TRUE(section.saveFailed());
    EXPECT_EQ(section.statusKey(), "settings.api.saveFailed");
    EXPECT_EQ(view.apiKey(), "sk-ant-new");
    EXPECT_EQ(view.savedApiKey(), "");
    EXPECT_TRUE(state.settingsDirty());
    EXPECT_TRUE(state.apiKeyPrompt());
    EXPECT_TRUE(section.promptShown());
    EXPECT_FALSE(logContents().contains("sk-ant-new"));

    // A provider change ends the failure's notice.
    section.selectProvider(AIProvider::gemini);
    EXPECT_FALSE(section.saveFailed());
    EXPECT_EQ(section.statusKey(), "settings.api.missing");
}

TEST_F(AIPageWithoutKeyring, AFailedDeleteIsShownTheSame)
{
    // A key the page counts as saved (its re-read is still queued) is cleared: the delete runs and fails.
    view.keySaved(QStringLiteral("sk-ant-old"));
    AIPageSection section(view);
    view.setApiKey(QString());
    section.saveAPIKey();
    ASSERT_TRUE(section.saving());
    test::runTask(section.saveFinished());

    EXPECT_TRUE(logContents().contains("Keychain silme başarısız (anthropic-api-key)"));
    EXPECT_EQ(section.statusKey(), "settings.api.saveFailed");
    EXPECT_EQ(view.apiKey(), "");
}

TEST_F(AIPageWithoutKeyring, AResultArrivingAfterThePageClosedIsDropped)
{
    auto section = std::make_unique<AIPageSection>(*page);
    page->setApiKey(QStringLiteral("sk-ant-new"));
    section->saveAPIKey();
    section.reset();
    page.reset();
    // The keyring's queue runs in order: once a later write is answered, the first one's answer
    // has come back to a page that is gone.
    EXPECT_FALSE(test::runTask(SettingsKeySnapshot::store(AIProvider::claude, QStringLiteral("sk-ant-later"))));
}

} // namespace
