// The AI page over a private keyring: what saving, deleting and switching providers store and
// show, the prompt card, the model and effort cards, and the option labels as choices.
#include "foundation/AppSettings.h"
#include "foundation/Keychain.h"
#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "settings/SettingsView.h"
#include "settings/sections/AIPageSection.h"
#include "settings/sections/SettingsChoices.h"
#include "state/AppState.h"
#include "support/PrivateKeyring.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/TestEnvironment.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>

#include <gtest/gtest.h>

using namespace vorlex;

namespace {

[[maybe_unused]] testing::Environment* const keyring = testing::AddGlobalTestEnvironment(new test::PrivateKeyring);

const QString kClaudeAccount = *AppSettings::apiKeyAccount(AIProvider::claude);
const QString kOpenAIAccount = *AppSettings::apiKeyAccount(AIProvider::openai);

class AIPageSectionTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(test::PrivateKeyring::failure, nullptr) << test::PrivateKeyring::failure; }
    void TearDown() override
    {
        for (const QString& account : {kClaudeAccount, kOpenAIAccount})
            Keychain::remove(account);
        state.setApiKeyPrompt(false);
    }

    void open()
    {
        SettingsView::Services services;
        services.settings = &settings;
        view = std::make_unique<SettingsView>(state, nullptr, PermissionStatus{}, SettingsView::Actions{},
                                              std::move(services));
        view->appear();
        test::runTask(view->keysRead());
        section = std::make_unique<AIPageSection>(*view);
    }

    // A save as the field runs it: the controls lock while the keyring works, then the result is in.
    void save()
    {
        section->saveAPIKey();
        if (section->saving()) {
            EXPECT_FALSE(section->cardsEnabled());
            test::runTask(section->saveFinished());
        }
        test::runTask(view->keysRead());
    }

    SettingsStore store{test::TemporaryHome::path() + QStringLiteral("/settings.json")};
    AppSettings settings{store};
    AppState state{store};
    std::unique_ptr<SettingsView> view;
    std::unique_ptr<AIPageSection> section;
};

struct KeyCase {
    const char* name;
    std::optional<QString> storedClaudeKey;
    std::function<void(SettingsView&, AIPageSection&)> act;
    std::optional<QString> claudeItem;
    const char* status;
    bool dirty;
    bool prompt;
};

TEST_F(AIPageSectionTest, KeyActionsStoreShowAndClearWhatTheyShould)
{
    const auto type = [](const char* text) {
        return [text](SettingsView& view, AIPageSection&) { view.setApiKey(QString::fromUtf8(text)); };
    };
    const std::vector<KeyCase> cases{
        {"blanks and a line break are trimmed", std::nullopt, type("  sk-ant-new \n"), QStringLiteral("sk-ant-new"),
         "settings.api.saved", false, false},
        {"Return on an unchanged draft writes it again", QStringLiteral("sk-ant-old"), type("sk-ant-old"),
         QStringLiteral("sk-ant-old"), "settings.api.saved", false, false},
        {"an empty draft deletes and leaves the prompt flag", QStringLiteral("sk-ant-old"), type(" "), std::nullopt,
         "settings.api.missing", false, true},
        {"an empty save with nothing saved", std::nullopt, type(""), std::nullopt, "settings.api.missing", false, true},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Keychain::remove(kClaudeAccount);
        if (c.storedClaudeKey)
            ASSERT_TRUE(Keychain::write(kClaudeAccount, *c.storedClaudeKey));
        state.setApiKeyPrompt(true);
        open();
        c.act(*view, *section);
        save();
        EXPECT_EQ(Keychain::read(kClaudeAccount), c.claudeItem);
        EXPECT_EQ(section->statusKey(), c.status);
        EXPECT_EQ(view->apiKey(), c.claudeItem.value_or(QString()));
        EXPECT_EQ(view->hasUnsavedChanges(), c.dirty);
        EXPECT_EQ(state.settingsDirty(), c.dirty);
        EXPECT_EQ(state.apiKeyPrompt(), c.prompt);
        EXPECT_TRUE(section->cardsEnabled());
        EXPECT_EQ(section->isAPIKeyMissing(), !c.claudeItem.has_value());
    }
}

// Locks the default collection as the desktop does after a while; unlocking needs a prompt,
// which no one answers here.
bool lockKeyring()
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
                                                       QStringLiteral("/org/freedesktop/secrets"),
                                                       QStringLiteral("org.freedesktop.Secret.Service"),
                                                       QStringLiteral("Lock"));
    call << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath("/org/freedesktop/secrets/aliases/default")});
    return QDBusConnection::sessionBus().call(call).type() == QDBusMessage::ReplyMessage;
}

// Runs alone (the collection stays locked for the rest of the process).
TEST_F(AIPageSectionTest, LockedKeyringRefusesTheKeyAndThePageSaysSo)
{
    ASSERT_TRUE(Keychain::write(kClaudeAccount, QStringLiteral("sk-ant-old")));
    state.setApiKeyPrompt(true);
    open();
    ASSERT_EQ(view->savedApiKey(), "sk-ant-old");
    ASSERT_TRUE(lockKeyring());
    view->setApiKey(QStringLiteral("sk-ant-new"));
    save();
    EXPECT_EQ(section->statusKey(), "settings.api.saveFailed");
    EXPECT_EQ(view->savedApiKey(), "sk-ant-old");
    EXPECT_EQ(view->apiKey(), "sk-ant-new");
    EXPECT_TRUE(state.settingsDirty());
    EXPECT_TRUE(state.apiKeyPrompt());
    EXPECT_TRUE(section->cardsEnabled());
}

TEST_F(AIPageSectionTest, AProviderSwitchDropsTheDraftAndShowsTheNewProvidersKeyAndModel)
{
    ASSERT_TRUE(Keychain::write(kOpenAIAccount, QStringLiteral("sk-openai")));
    settings.setModel(QStringLiteral("gpt-realtime-2.1"), AIProvider::openai);
    open();
    view->setApiKey(QStringLiteral("sk-ant-typed"));
    EXPECT_TRUE(state.settingsDirty());

    section->selectProvider(AIProvider::openai);
    test::runTask(view->keysRead());
    EXPECT_EQ(settings.provider(), AIProvider::openai);
    EXPECT_EQ(view->apiKey(), "sk-openai");
    EXPECT_FALSE(state.settingsDirty());
    EXPECT_EQ(Keychain::read(kClaudeAccount), std::nullopt);
    // A realtime voice model has no effort to choose.
    EXPECT_EQ(view->model(), "gpt-realtime-2.1");
    EXPECT_FALSE(section->effortShown());
    const QString textModel = AppSettings::modelOptions(AIProvider::openai).front().id;
    ASSERT_FALSE(AppSettings::isRealtimeModel(textModel));
    section->setModel(textModel);
    EXPECT_EQ(settings.model(AIProvider::openai), textModel);
    EXPECT_TRUE(section->effortShown());

    // Local has no key to miss, no key block and no effort.
    section->selectProvider(AIProvider::local);
    test::runTask(view->keysRead());
    EXPECT_FALSE(section->isAPIKeyMissing());
    EXPECT_FALSE(section->effortShown());
    EXPECT_EQ(store.string(QStringLiteral("provider")), "local");
}

TEST_F(AIPageSectionTest, ThePromptCardShowsOnlyForAFlaggedCloudProviderWithoutASavedKey)
{
    struct Case {
        bool flag;
        AIProvider provider;
        bool key;
        bool shown;
    };
    const std::vector<Case> cases{
        {true, AIProvider::claude, false, true},   {true, AIProvider::claude, true, false},
        {true, AIProvider::local, false, false},   {false, AIProvider::claude, false, false},
        {true, AIProvider::openai, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flag << ' ' << c.provider.rawValue().toStdString() << ' ' << c.key);
        Keychain::remove(kClaudeAccount);
        Keychain::remove(kOpenAIAccount);
        if (c.key)
            ASSERT_TRUE(settings.setAPIKey(c.provider, QStringLiteral("sk-key")));
        settings.setProvider(c.provider);
        state.setApiKeyPrompt(c.flag);
        open();
        EXPECT_EQ(section->promptShown(), c.shown);
        EXPECT_EQ(view->detailSections().contains(QStringLiteral("apiKeyPromptCard")), c.shown);
    }
    // A typed key does not count until it is saved.
    settings.setProvider(AIProvider::claude);
    state.setApiKeyPrompt(true);
    open();
    view->setApiKey(QStringLiteral("sk-ant-typed"));
    EXPECT_TRUE(section->promptShown());
    EXPECT_TRUE(section->isAPIKeyMissing());
    save();
    EXPECT_FALSE(section->promptShown());
    EXPECT_FALSE(state.apiKeyPrompt());
}

TEST_F(AIPageSectionTest, TheEffortCaptionAndTheStoredEffort)
{
    const QString caption = Localization::shared().string(QStringLiteral("settings.effort.caption"));
    store.set(QStringLiteral("effort"), JSONValue(QStringLiteral("extreme")));
    open();
    EXPECT_EQ(section->effortCaption(), caption);
    section->setEffort(QStringLiteral("high"));
    EXPECT_EQ(store.string(QStringLiteral("effort")), "high");
    EXPECT_EQ(view->effort(), "high");
    // The effort labels have no detail, so the caption stands alone.
    EXPECT_EQ(section->effortCaption(), caption);
}

TEST(SettingsChoicesTest, LabelsSplitAtTheFirstSeparator)
{
    struct Case {
        const char* label;
        const char* title;
        std::optional<QString> detail;
        const char* rawDetail;
    };
    const std::vector<Case> cases{
        {"Low", "Low", std::nullopt, ""},
        {"Opus \u2014 most capable", "Opus", QStringLiteral("Most capable"), "most capable"},
        {"A \u2014 b \u2014 c", "A", QString::fromUtf8("B \u2014 c"), "b \u2014 c"},
        {"Trailing \u2014 ", "Trailing", QString(), ""},
        {"No\u2014spaces", "No\u2014spaces", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const SettingsChoice<QString> choice = makeSettingsChoice({QStringLiteral("id"), QString::fromUtf8(c.label)});
        EXPECT_EQ(choice.value, "id");
        EXPECT_EQ(choice.title, QString::fromUtf8(c.title));
        EXPECT_EQ(choice.detail, c.detail);
        EXPECT_EQ(optionDetail(QString::fromUtf8(c.label)), QString::fromUtf8(c.rawDetail));
    }
    EXPECT_TRUE(makeSettingsChoices({}).empty());
    EXPECT_EQ(makeSettingsChoices(AppSettings::effortOptions()).size(), 4u);
}

TEST(AIPageLinksTest, PlaceholdersAndConsolesPerProvider)
{
    EXPECT_EQ(AIPageSection::keyPlaceholder(AIProvider::claude), "sk-ant-...");
    EXPECT_EQ(AIPageSection::keyPlaceholder(AIProvider::grok), "xai-...");
    EXPECT_EQ(AIPageSection::keyPlaceholder(AIProvider::local), "");
    EXPECT_EQ(AIPageSection::linkText(AIProvider::gemini),
              Localization::shared().format(QStringLiteral("settings.api.link"), {QStringLiteral("aistudio.google.com")}));
    EXPECT_EQ(AIPageSection::consoleUrl(AIProvider::openai).toString(), "https://platform.openai.com/api-keys");
    EXPECT_TRUE(AIPageSection::linkText(AIProvider::local).isEmpty());
}

} // namespace
