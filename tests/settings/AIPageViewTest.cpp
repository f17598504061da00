// The AI page offscreen inside the settings page, over the program's settings, a private
// keyring and a model hub on 127.0.0.1: the prompt card, the key's states and the on-device rows.
#include "foundation/AppSettings.h"
#include "foundation/Keychain.h"
#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "llm/LocalModel.h"
#include "llm/LocalModelManager.h"
#include "settings/SettingsView.h"
#include "settings/SettingsViewSource.h"
#include "state/AppState.h"
#include "support/ManualClock.h"
#include "support/ModelHubTestServer.h"
#include "support/PrivateKeyring.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/ScopedEnvironment.h"
#include "support/ViewHarness.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>
#include <QtGui/QGuiApplication>
#include <QtQuick/QQuickItem>

#include <gtest/gtest.h>

using namespace vorlex;

namespace {

// The keyring environment is registered once, by SettingsPageTest.cpp in the same program.
const QString kClaudeAccount = *AppSettings::apiKeyAccount(AIProvider::claude);

class AIPageViewTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(test::PrivateKeyring::failure, nullptr) << test::PrivateKeyring::failure;
        AppSettings::shared().defaults().remove(QStringLiteral("settingsCategory"));
        AppSettings::shared().setProvider(AIProvider::claude);
    }
    void TearDown() override
    {
        views.unload();
        state.setSettingsOpen(false);
        state.setApiKeyPrompt(false);
        Keychain::remove(kClaudeAccount);
        AppSettings::shared().setProvider(AIProvider::claude);
    }

    void open()
    {
        views.unload();
        state.openSettings();
        QQuickItem* root = views.loadSource(QStringLiteral("import Vorlex.Settings\nSettingsPage { implicitHeight: 900 }\n"),
                                            {{QStringLiteral("source"), QVariant::fromValue(&source)}}, 640);
        if (!root)
            return;
        page = qvariant_cast<SettingsView*>(root->property("settings"));
        if (!page)
            return;
        test::runTask(page->keysRead());
        views.settle();
    }
    bool shown(const char* name) const
    {
        QQuickItem* item = views.find(QString::fromLatin1(name));
        return item && item->isVisible() && item->opacity() > 0;
    }
    QString text(const char* name) const
    {
        QQuickItem* item = views.find(QString::fromLatin1(name));
        return item ? item->property("text").toString() : QStringLiteral("(none)");
    }
    void picture(const QString& name)
    {
        views.checkGeometry(name);
        views.savePng(qGuiApp->devicePixelRatio() > 1 ? QStringLiteral("settings-ai-") + name + QStringLiteral("@2x")
                                                      : QStringLiteral("settings-ai-") + name);
    }

    AppState state{SettingsStore::shared()};
    SettingsViewSource source{state, nullptr, SettingsView::Actions{}};
    test::ViewHarness views;
    SettingsView* page = nullptr;
};

TEST_F(AIPageViewTest, ThePromptCardAndTheKeysStates)
{
    state.setApiKeyPrompt(true);
    open();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(shown("apiKeyPromptCard"));
    EXPECT_EQ(text("apiKeyStatus"), Localization::shared().string(QStringLiteral("settings.api.missing")));
    EXPECT_TRUE(shown("effortCard"));
    picture(QStringLiteral("prompt"));

    page->setApiKey(QStringLiteral("sk-ant-typed"));
    page->ai()->saveAPIKey();
    EXPECT_TRUE(shown("apiKeyBusy"));
    test::runTask(page->ai()->saveFinished());
    test::runTask(page->keysRead());
    views.advance(std::chrono::milliseconds(300));
    EXPECT_FALSE(shown("apiKeyPromptCard"));
    EXPECT_FALSE(shown("apiKeyBusy"));
    EXPECT_EQ(text("apiKeyStatus"), Localization::shared().string(QStringLiteral("settings.api.saved")));
    picture(QStringLiteral("saved"));

    page->setApiKey(QString());
    page->ai()->saveAPIKey();
    test::runTask(page->ai()->saveFinished());
    test::runTask(page->keysRead());
    views.settle();
    EXPECT_EQ(text("apiKeyStatus"), Localization::shared().string(QStringLiteral("settings.api.missing")));
    picture(QStringLiteral("missing"));
}

// Runs alone: the keyring stays locked for the rest of the process, and unlocking it would need
// a prompt that no one answers here.
TEST_F(AIPageViewTest, LockedKeyringShowsTheFailureAndKeepsTheDraft)
{
    state.setApiKeyPrompt(true);
    open();
    ASSERT_NE(page, nullptr);
    QDBusMessage lock = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
                                                       QStringLiteral("/org/freedesktop/secrets"),
                                                       QStringLiteral("org.freedesktop.Secret.Service"),
                                                       QStringLiteral("Lock"));
    lock << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath("/org/freedesktop/secrets/aliases/default")});
    ASSERT_EQ(QDBusConnection::sessionBus().call(lock).type(), QDBusMessage::ReplyMessage);

    page->setApiKey(QStringLiteral("sk-ant-typed"));
    page->ai()->saveAPIKey();
    test::runTask(page->ai()->saveFinished());
    views.settle();
    EXPECT_EQ(text("apiKeyStatus"), Localization::shared().string(QStringLiteral("settings.api.saveFailed")));
    EXPECT_TRUE(shown("apiKeyPromptCard"));
    EXPECT_TRUE(views.find(QStringLiteral("apiKeyField"))->property("dirty").toBool());
    picture(QStringLiteral("failed"));
}

TEST_F(AIPageViewTest, LocalRowsInTheirThreeStates)
{
    test::ManualClock clock;
    test::ModelHubTestServer hub;
    test::ScopedEnvironment endpoint{{"HF_ENDPOINT", hub.endpoint().toUtf8()}};
    const std::vector<LocalModel> catalogue = LocalModel::catalogue();
    for (const LocalModel& model : {catalogue[0], catalogue[1]}) {
        auto& files = hub.repo(model.id).files;
        files["config.json"] = R"({"model_type": "qwen3"})";
        files["model.safetensors"] = QByteArray(50000, 'w');
        files["tokenizer.json"] = "{}";
    }
    LocalModelManager& manager = LocalModelManager::shared();
    manager.download(catalogue[0].id);
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return manager.state(catalogue[0].id).kind() != LocalModelManager::ModelState::Kind::downloading; }));
    auto held = std::make_shared<test::ResponseStream>();
    hub.streamFile("model.safetensors", held);
    manager.download(catalogue[1].id);

    AppSettings::shared().setProvider(AIProvider::local);
    open();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(shown("apiKeyField"));
    EXPECT_FALSE(shown("modelCard"));
    EXPECT_TRUE(shown("localModelsCard"));
    const QList<QQuickItem*> rows = views.findAll(QStringLiteral("localModelRow"));
    ASSERT_EQ(rows.size(), qsizetype(catalogue.size()));
    EXPECT_EQ(rows[0]->property("modelState"), "downloaded");
    EXPECT_EQ(rows[1]->property("modelState"), "downloading");
    EXPECT_EQ(rows[2]->property("modelState"), "notDownloaded");
    EXPECT_FALSE(shown("localModelNotice")) << "the chosen model is on disk";
    picture(QStringLiteral("local"));

    manager.cancel(catalogue[1].id);
    manager.deleteModel(catalogue[0].id);
    views.settle();
    EXPECT_TRUE(shown("localModelNotice"));
}

} // namespace
