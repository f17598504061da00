// The settings page's working copy: initial values over temporary settings and a private
// keyring, the drafts with the leave rule on the real AppState, the sidebar's selection and
// hover, and the voice-list and engine-status jobs on the manual clock.
#include "foundation/AppSettings.h"
#include "foundation/Keychain.h"
#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "platform/speech/AnalyzerBackend.h"
#include "settings/SettingsView.h"
#include "state/AppState.h"
#include "support/ManualClock.h"
#include "support/PrivateKeyring.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/TestEnvironment.h"

#include <QtCore/QCoreApplication>

#include <gtest/gtest.h>

using namespace vorlex;
using namespace std::chrono_literals;

namespace {

[[maybe_unused]] testing::Environment* const keyring = testing::AddGlobalTestEnvironment(new test::PrivateKeyring);

const QString kClaudeAccount = *AppSettings::apiKeyAccount(AIProvider::claude);
const QString kOpenAIAccount = *AppSettings::apiKeyAccount(AIProvider::openai);
const QString kGeminiAccount = *AppSettings::apiKeyAccount(AIProvider::gemini);

QString text(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

// An analyzer whose model status is scripted and answers a moment later on the manual clock.
class ScriptedAnalyzer : public AnalyzerBackend {
public:
    bool isAvailable() override { return true; }
    QStringList supportedLocales() override { return {QStringLiteral("en_US"), QStringLiteral("de_DE")}; }
    QCoro::Task<int> modelStatus(QString locale) override
    {
        asked.append(locale);
        const int answer = state;
        co_await Clock::shared().sleep(delay);
        co_return answer;
    }
    QCoro::Task<void> reserve(QString) override { co_return; }
    QCoro::Task<bool> needsInstallation(QString) override { co_return false; }
    QCoro::Task<void> downloadAndInstall(QString) override { co_return; }
    std::shared_ptr<AnalyzerSession> makeSession(QString) override { return nullptr; }

    int state = AnalyzerBackend::supported;
    Clock::Duration delay = 1s;
    QStringList asked;
};

class SettingsViewTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(test::PrivateKeyring::failure, nullptr) << test::PrivateKeyring::failure; }
    void TearDown() override
    {
        for (const QString& account : {kClaudeAccount, kOpenAIAccount, kGeminiAccount})
            Keychain::remove(account);
        state.setSettingsOpen(false);
    }

    static QString settingsPath() { return test::TemporaryHome::path() + QStringLiteral("/settings.json"); }

    // A page as the island makes it for one showing, on screen with its keyring read.
    std::unique_ptr<SettingsView> open(SettingsView::Services services = SettingsView::Services())
    {
        services.settings = &settings;
        auto view = std::make_unique<SettingsView>(state, nullptr, PermissionStatus{}, SettingsView::Actions{},
                                                   std::move(services));
        view->appear();
        test::runTask(view->keysRead());
        return view;
    }

    void store(const char* key, const JSONValue& value) { store_.set(QString::fromLatin1(key), value); }

    test::ManualClock clock;
    SettingsStore store_{settingsPath()};
    AppSettings settings{store_};
    AppState state{store_};
};

struct InitialCase {
    const char* name;
    std::vector<std::pair<const char*, JSONValue>> stored;
    std::vector<std::pair<QString, QString>> keys;
    std::function<void(const SettingsView&, const SettingsStore&)> check;
};

TEST_F(SettingsViewTest, InitialValuesComeFromStorageAndTheKeyringWithTheirFallbacks)
{
    const std::vector<InitialCase> cases{
        {"nothing stored", {}, {},
         [](const SettingsView& view, const SettingsStore&) {
             EXPECT_EQ(view.category(), SettingsCategory::ai);
             EXPECT_EQ(view.provider(), AIProvider::claude);
             EXPECT_EQ(view.effort(), "medium");
             EXPECT_EQ(view.localModel(), "mlx-community/Qwen3-4B-4bit");
             EXPECT_EQ(view.speechEngine(), "automatic");
             EXPECT_EQ(view.listeningSound(), "Blow");
             EXPECT_EQ(view.reminderSound(), "Glass");
             EXPECT_EQ(view.voiceChatVoice(), "marin");
             EXPECT_EQ(view.activityRetention(), 90);
             EXPECT_EQ(view.meetingRetention(), 7);
             EXPECT_TRUE(view.speakReplies());
             EXPECT_TRUE(view.liveDictation());
             EXPECT_EQ(view.apiKey(), "");
             EXPECT_EQ(view.nicknameDraft(), "");
             EXPECT_EQ(view.activityExclusions(), "");
             EXPECT_TRUE(view.voiceSource().isLocal());
             EXPECT_TRUE(view.dictationSource().isLocal());
             // This desktop has no analyzer: automatic dictation keeps to the recognizer.
             EXPECT_EQ(view.engineStatus(), text("settings.engine.status.needsOS"));
             EXPECT_FALSE(view.engineReady());
             EXPECT_FALSE(view.modelDownloadable());
             EXPECT_FALSE(view.hasUnsavedChanges());
         }},
        {"voice-chat voice outside the ten", {{"voiceChatVoice", JSONValue(QStringLiteral("fable"))}}, {},
         [](const SettingsView& view, const SettingsStore&) { EXPECT_EQ(view.voiceChatVoice(), "marin"); }},
        {"voice-chat voice among the ten", {{"voiceChatVoice", JSONValue(QStringLiteral("cedar"))}}, {},
         [](const SettingsView& view, const SettingsStore&) { EXPECT_EQ(view.voiceChatVoice(), "cedar"); }},
        {"retentions out of range are clamped, not rewritten",
         {{"activityRetentionDays", JSONValue(0)}, {"meetingAudioRetentionDays", JSONValue(-5)}}, {},
         [](const SettingsView& view, const SettingsStore& store) {
             EXPECT_EQ(view.activityRetention(), 1);
             EXPECT_EQ(view.meetingRetention(), 0);
             EXPECT_EQ(store.integer(QStringLiteral("activityRetentionDays")), 0);
             EXPECT_EQ(store.integer(QStringLiteral("meetingAudioRetentionDays")), -5);
         }},
        {"unknown provider and category read as claude and ai, storage untouched",
         {{"provider", JSONValue(QStringLiteral("mistral"))}, {"settingsCategory", JSONValue(QStringLiteral("nope"))}},
         {},
         [](const SettingsView& view, const SettingsStore& store) {
             EXPECT_EQ(view.provider(), AIProvider::claude);
             EXPECT_EQ(view.category(), SettingsCategory::ai);
             EXPECT_EQ(store.string(QStringLiteral("provider")), "mistral");
             EXPECT_EQ(store.string(QStringLiteral("settingsCategory")), "nope");
         }},
        {"the provider's key fills the draft and its saved value",
         {{"provider", JSONValue(QStringLiteral("openai"))}}, {{kOpenAIAccount, QStringLiteral("sk-open")}},
         [](const SettingsView& view, const SettingsStore&) {
             EXPECT_EQ(view.provider(), AIProvider::openai);
             EXPECT_EQ(view.apiKey(), "sk-open");
             EXPECT_EQ(view.savedApiKey(), "sk-open");
             EXPECT_TRUE(view.keys().hasOpenAIKey);
             EXPECT_FALSE(view.keys().hasGeminiKey);
             EXPECT_FALSE(view.hasUnsavedChanges());
         }},
        {"another provider's key is not the draft", {}, {{kGeminiAccount, QStringLiteral("gm")}},
         [](const SettingsView& view, const SettingsStore&) {
             EXPECT_EQ(view.apiKey(), "");
             EXPECT_TRUE(view.keys().hasGeminiKey);
         }},
        {"a cloud voice without its provider's key is local",
         {{"voiceIdentifier", JSONValue(QStringLiteral("gemini:Kore"))}}, {{kOpenAIAccount, QStringLiteral("sk")}},
         [](const SettingsView& view, const SettingsStore&) { EXPECT_TRUE(view.voiceSource().isLocal()); }},
        {"a cloud voice with its provider's key is cloud",
         {{"voiceIdentifier", JSONValue(QStringLiteral("gemini:Kore"))}}, {{kGeminiAccount, QStringLiteral("gm")}},
         [](const SettingsView& view, const SettingsStore&) {
             EXPECT_EQ(view.voiceSource(), SpeechSource::cloud(AIProvider::gemini));
         }},
        {"cloud dictation without an OpenAI key is local", {{"speechEngine", JSONValue(QStringLiteral("cloud"))}},
         {},
         [](const SettingsView& view, const SettingsStore&) {
             EXPECT_TRUE(view.dictationSource().isLocal());
             EXPECT_EQ(view.speechEngine(), "cloud");
         }},
        {"cloud dictation with an OpenAI key", {{"speechEngine", JSONValue(QStringLiteral("cloud"))}},
         {{kOpenAIAccount, QStringLiteral("sk")}},
         [](const SettingsView& view, const SettingsStore&) {
             EXPECT_EQ(view.dictationSource(), SpeechSource::cloud(AIProvider::openai));
         }},
        {"stored personalization fills the drafts",
         {{"personalizationNickname", JSONValue(QStringLiteral("Ada"))},
          {"personalizationAbout", JSONValue(QStringLiteral("likes tea "))}},
         {},
         [](const SettingsView& view, const SettingsStore&) {
             EXPECT_EQ(view.nicknameDraft(), "Ada");
             EXPECT_EQ(view.aboutDraft(), view.personalization().about);
             EXPECT_FALSE(view.hasUnsavedChanges());
         }},
    };
    for (const InitialCase& row : cases) {
        SCOPED_TRACE(row.name);
        SettingsStore caseStore(test::TemporaryHome::path() + QStringLiteral("/") + QString::fromLatin1(row.name)
                                + QStringLiteral(".json"));
        for (const auto& [key, value] : row.stored)
            caseStore.set(QString::fromLatin1(key), value);
        AppSettings caseSettings(caseStore);
        for (const auto& [account, secret] : row.keys)
            ASSERT_TRUE(Keychain::write(account, secret));
        SettingsView::Services services;
        services.settings = &caseSettings;
        SettingsView view(state, nullptr, PermissionStatus{}, SettingsView::Actions{}, services);
        view.appear();
        test::runTask(view.keysRead());
        row.check(view, caseStore);
        view.disappear();
        for (const auto& [account, secret] : row.keys)
            Keychain::remove(account);
    }
}

TEST_F(SettingsViewTest, AnOlderStoredCategoryOpensItsNewPlace)
{
    for (const auto& [old, now] : {std::pair{"usage", SettingsCategory::app},
                                   std::pair{"memory", SettingsCategory::personalization},
                                   std::pair{"reminders", SettingsCategory::voice}}) {
        SettingsStore caseStore(test::TemporaryHome::path() + QStringLiteral("/") + QString::fromLatin1(old));
        caseStore.set(QStringLiteral("settingsCategory"), JSONValue(QString::fromLatin1(old)));
        AppSettings caseSettings(caseStore);
        SettingsView::Services services;
        services.settings = &caseSettings;
        SettingsView view(state, nullptr, PermissionStatus{}, SettingsView::Actions{}, services);
        EXPECT_EQ(view.category(), now) << old;
    }
}

TEST_F(SettingsViewTest, TheKeyringIsReadOnceAShowingAndOffTheMainThread)
{
    store("provider", JSONValue(QStringLiteral("claude")));
    ASSERT_TRUE(Keychain::write(kClaudeAccount, QStringLiteral("sk-ant")));

    SettingsView::Services services;
    services.settings = &settings;
    SettingsView view(state, nullptr, PermissionStatus{}, SettingsView::Actions{}, services);
    EXPECT_EQ(view.engineStatus(), text("settings.engine.status.reading"));
    view.appear();
    // The read is on its queue: the field waits, disabled, and nothing counts as unsaved.
    EXPECT_TRUE(view.keysLoading());
    EXPECT_EQ(view.apiKey(), "");
    test::runTask(view.keysRead());
    EXPECT_FALSE(view.keysLoading());
    EXPECT_EQ(view.apiKey(), "sk-ant");
    EXPECT_FALSE(state.settingsDirty());

    // Removed behind the page's back: this showing keeps its copy, the next reads again.
    ASSERT_TRUE(Keychain::remove(kClaudeAccount));
    view.setCategory(SettingsCategory::voice);
    view.setCategory(SettingsCategory::ai);
    EXPECT_EQ(view.apiKey(), "sk-ant");
    EXPECT_EQ(view.savedApiKey(), "sk-ant");
    view.disappear();
    EXPECT_EQ(open()->apiKey(), "");
}

TEST_F(SettingsViewTest, UnsavedDraftsHoldBackTheFirstLeaveOnly)
{
    state.openSettings();
    auto view = open();
    EXPECT_FALSE(state.settingsDirty());

    // Typing dirties; editing back to the saved text cleans; a trailing blank counts.
    view->setApiKey(QStringLiteral("sk-new"));
    EXPECT_TRUE(state.settingsDirty());
    view->setApiKey(QString());
    EXPECT_FALSE(state.settingsDirty());
    view->setActivityExclusions(QStringLiteral(" "));
    EXPECT_TRUE(state.settingsDirty());
    view->setActivityExclusions(QString());
    EXPECT_FALSE(state.settingsDirty());

    // The first back is refused and shows the banner; editing back hides it at once.
    view->setNicknameDraft(QStringLiteral("Ada"));
    EXPECT_FALSE(state.requestLeaveSettings());
    EXPECT_TRUE(state.settingsExitPrompt());
    view->setNicknameDraft(QString());
    EXPECT_FALSE(state.settingsExitPrompt());
    EXPECT_FALSE(state.settingsDirty());

    // Saving the last draft while the banner shows hides it too.
    view->setAboutDraft(QStringLiteral("likes tea"));
    EXPECT_FALSE(state.requestLeaveSettings());
    Personalization saved = view->personalization();
    saved.about = QStringLiteral("likes tea");
    view->setPersonalization(saved);
    EXPECT_FALSE(state.settingsExitPrompt());
    EXPECT_FALSE(state.settingsDirty());

    // The second back leaves.
    view->setTraitsDraft(QStringLiteral("calm"));
    state.goBack();
    EXPECT_TRUE(state.settingsOpen());
    EXPECT_TRUE(state.settingsExitPrompt());
    state.goBack();
    EXPECT_FALSE(state.settingsOpen());
    EXPECT_FALSE(state.settingsExitPrompt());
    view->disappear();
    view.reset();

    // A collapse asks nothing and takes the banner down.
    state.openSettings();
    view = open();
    view->setOccupationDraft(QStringLiteral("pilot"));
    EXPECT_FALSE(state.requestLeaveSettings());
    state.setSettingsOpen(false);
    EXPECT_FALSE(state.settingsExitPrompt());
    view->disappear();
    view.reset();

    // Reopening reads storage, not the lost drafts.
    state.openSettings();
    view = open();
    EXPECT_EQ(view->occupationDraft(), "");
    EXPECT_EQ(view->traitsDraft(), "");
    EXPECT_EQ(view->aboutDraft(), "");
    EXPECT_FALSE(state.settingsDirty());
}

TEST_F(SettingsViewTest, ASidebarClickWritesAtOnceAndHoverSurvivesEitherEventOrder)
{
    auto view = open();
    view->setCategory(SettingsCategory::meetings);
    EXPECT_EQ(store_.string(QStringLiteral("settingsCategory")), "meetings");
    EXPECT_EQ(view->category(), SettingsCategory::meetings);

    struct HoverCase {
        const char* name;
        std::vector<std::pair<bool, SettingsCategory>> events;
        std::optional<SettingsCategory> hovered;
    };
    const std::vector<HoverCase> cases{
        {"leave then enter", {{true, SettingsCategory::ai}, {false, SettingsCategory::ai}, {true, SettingsCategory::voice}},
         SettingsCategory::voice},
        {"enter then late leave", {{true, SettingsCategory::ai}, {true, SettingsCategory::voice}, {false, SettingsCategory::ai}},
         SettingsCategory::voice},
        {"leaving the last row", {{true, SettingsCategory::app}, {false, SettingsCategory::app}}, std::nullopt},
    };
    for (const HoverCase& row : cases) {
        SCOPED_TRACE(row.name);
        for (const auto& [hovering, category] : row.events)
            view->setHoveredCategory(hovering, int(category));
        EXPECT_EQ(view->hoveredCategory(), row.hovered);
    }
}

TEST_F(SettingsViewTest, TheEngineStatusFollowsTheChoiceAndTheModelState)
{
    using Choice = SpeechEngineChoice;
    struct StatusCase {
        Choice choice;
        bool available;
        int modelState;
        const char* key;
        bool ready;
        bool downloadable;
    };
    const std::vector<StatusCase> cases{
        {Choice::classic, false, 0, "settings.engine.status.classic", true, false},
        {Choice::cloud, true, 0, "settings.engine.status.cloud", true, false},
        {Choice::automatic, false, 3, "settings.engine.status.needsOS", false, false},
        {Choice::analyzer, false, 3, "settings.engine.status.needsOS", false, false},
        {Choice::automatic, true, 0, "settings.engine.status.unsupported", false, false},
        {Choice::automatic, true, 1, "settings.engine.status.optional", false, true},
        {Choice::analyzer, true, 1, "settings.engine.status.downloadable", false, true},
        {Choice::analyzer, true, 2, "settings.engine.status.downloading", false, false},
        {Choice::automatic, true, 3, "settings.engine.status.ready", true, false},
    };
    for (const StatusCase& row : cases) {
        SCOPED_TRACE(row.key);
        const SettingsView::EngineStatus status
            = SettingsView::engineStatusFor(row.choice, row.available, row.modelState);
        EXPECT_EQ(status, (SettingsView::EngineStatus{QString::fromLatin1(row.key), row.ready, row.downloadable}));
    }
    EXPECT_EQ(SettingsView::engineChoice(QStringLiteral("cloud"), false), Choice::automatic);
    EXPECT_EQ(SettingsView::engineChoice(QStringLiteral("cloud"), true), Choice::cloud);
    EXPECT_EQ(SettingsView::engineChoice(QStringLiteral("Classic"), true), Choice::automatic);
}

TEST_F(SettingsViewTest, TheEngineJobRestartsOnItsIdentityAndStopsWithThePage)
{
    store("speechLocale", JSONValue(QStringLiteral("en-US")));
    auto analyzer = std::make_shared<ScriptedAnalyzer>();
    analyzer->state = AnalyzerBackend::installed;
    analyzer->delay = 2s;
    SettingsView::Services services;
    services.analyzer = analyzer;
    auto view = open(services);
    EXPECT_EQ(view->engineStatus(), text("settings.engine.status.reading"));

    // A new engine while the first answer is pending: the first answers last and writes nothing.
    analyzer->state = AnalyzerBackend::supported;
    analyzer->delay = 1s;
    view->setSpeechEngine(QStringLiteral("analyzer"));
    clock.advance(1s);
    test::runTask(view->jobsFinished());
    EXPECT_EQ(view->engineStatus(), text("settings.engine.status.downloadable"));
    clock.advance(1s);
    for (int round = 0; round < 3; ++round)
        QCoreApplication::processEvents();
    EXPECT_EQ(view->engineStatus(), text("settings.engine.status.downloadable"));
    EXPECT_TRUE(view->modelDownloadable());

    // The classic engine awaits nothing.
    view->setSpeechEngine(QStringLiteral("classic"));
    EXPECT_EQ(view->engineStatus(), text("settings.engine.status.classic"));
    EXPECT_TRUE(view->engineReady());

    // A locale the analyzer lacks names the speech language.
    view->setSpeechEngine(QStringLiteral("automatic"));
    view->setLocale(QStringLiteral("xx-YY"));
    test::runTask(view->jobsFinished());
    EXPECT_TRUE(view->engineStatus().contains(QStringLiteral("xx-YY"))) << view->engineStatus().toStdString();

    // Closing cancels a pending run: its answer writes nothing.
    view->setLocale(QStringLiteral("de-DE"));
    view->disappear();
    clock.advance(1s);
    test::runTask(view->jobsFinished());
    EXPECT_TRUE(view->engineStatus().contains(QStringLiteral("xx-YY")));
    EXPECT_EQ(analyzer->asked.last(), "de_DE");
}

TEST_F(SettingsViewTest, TheVoiceListsLoadOnTheVoicePageOnly)
{
    store("speechLocale", JSONValue(QStringLiteral("en-US")));
    int loads = 0;
    SettingsView::Services services;
    services.loadVoices = [&loads](QString locale, CancelToken) -> QCoro::Task<QList<SpeechVoice>> {
        ++loads;
        SpeechVoice voice;
        voice.identifier = locale + QStringLiteral(".installed");
        co_return QList<SpeechVoice>{voice};
    };
    services.loadCatalog = [](QString locale, QStringList, CancelToken) -> QCoro::Task<std::vector<VoiceCatalog::Entry>> {
        // A catalogue that still lists the installed voice.
        std::vector<VoiceCatalog::Entry> entries(2);
        entries[0].id = locale + QStringLiteral(".installed");
        entries[1].id = locale + QStringLiteral(".premium");
        co_return entries;
    };
    auto view = open(services);
    test::runTask(view->jobsFinished());
    EXPECT_TRUE(view->voices().isEmpty());
    EXPECT_TRUE(view->downloadableVoices().empty());

    view->setCategory(SettingsCategory::voice);
    test::runTask(view->jobsFinished());
    EXPECT_EQ(view->voices(), QStringList{QStringLiteral("en-US.installed")});
    ASSERT_EQ(view->downloadableVoices().size(), 1u);
    EXPECT_EQ(view->downloadableVoices()[0].id, "en-US.premium");

    // Away and back reloads; away keeps what was loaded.
    view->setCategory(SettingsCategory::ai);
    test::runTask(view->jobsFinished());
    EXPECT_EQ(view->voices().size(), 1);
    view->setCategory(SettingsCategory::voice);
    test::runTask(view->jobsFinished());
    EXPECT_EQ(loads, 2);

    // A new speech locale while the page shows reloads too.
    view->setLocale(QStringLiteral("de-DE"));
    test::runTask(view->jobsFinished());
    EXPECT_EQ(view->voices(), QStringList{QStringLiteral("de-DE.installed")});
}

TEST_F(SettingsViewTest, EachCategoryChoosesItsSections)
{
    const QStringList cloud{QStringLiteral("providerSection"), QStringLiteral("modelSection"),
                            QStringLiteral("effortSection")};
    struct SectionCase {
        const char* name;
        const char* provider;
        const char* model;
        bool prompt;
        const char* key;
        QStringList sections;
    };
    const std::vector<SectionCase> cases{
        {"a cloud provider", "claude", nullptr, false, nullptr, cloud},
        {"a refused request without a key", "claude", nullptr, true, nullptr,
         QStringList{QStringLiteral("apiKeyPromptCard")} + cloud},
        {"a refused request with a saved key", "claude", nullptr, true, "sk-ant", cloud},
        {"the local model never prompts", "local", nullptr, true, nullptr,
         {QStringLiteral("providerSection"), QStringLiteral("localModelsSection")}},
        {"a realtime model has no effort", "openai", "gpt-realtime-2.1", false, "sk",
         {QStringLiteral("providerSection"), QStringLiteral("modelSection")}},
        {"the light realtime model neither", "openai", "gpt-realtime-2.1-mini", false, "sk",
         {QStringLiteral("providerSection"), QStringLiteral("modelSection")}},
    };
    for (const SectionCase& row : cases) {
        SCOPED_TRACE(row.name);
        const AIProvider provider = *AIProvider::fromRawValue(QString::fromLatin1(row.provider));
        store("provider", JSONValue(QString::fromLatin1(row.provider)));
        if (row.model)
            store_.set(AppSettings::modelKey(provider), JSONValue(QString::fromLatin1(row.model)));
        if (row.key) {
            ASSERT_TRUE(Keychain::write(*AppSettings::apiKeyAccount(provider), QString::fromLatin1(row.key)));
        }
        state.setApiKeyPrompt(row.prompt);
        EXPECT_EQ(open()->detailSections(), row.sections);
        if (row.key)
            Keychain::remove(*AppSettings::apiKeyAccount(provider));
    }
    state.setApiKeyPrompt(false);

    auto view = open();
    view->setCategory(SettingsCategory::app);
    const QStringList app{QStringLiteral("launchAtLoginCard"), QStringLiteral("usageSection"),
                          QStringLiteral("dataCard"), QStringLiteral("statisticsCard"), QStringLiteral("quitCard")};
    EXPECT_EQ(view->detailSections(), app);
    // "devMode" is read each time the detail is built.
    store("devMode", JSONValue(true));
    EXPECT_TRUE(view->detailSections().contains(QStringLiteral("developerCard")));
    view->setCategory(SettingsCategory::permissions);
    EXPECT_EQ(view->detailSections(), QStringList{QStringLiteral("permissionsSection")});
}

} // namespace
