// The personalization and voice pages offscreen inside the settings page, over the program's
// settings and the private keyring: the cards by the profile's state, the editor panel, and the
// voice page's system, cloud, needs-key and realtime states with fixture voice lists.
#include "foundation/AppSettings.h"
#include "foundation/Keychain.h"
#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "settings/SettingsView.h"
#include "settings/SettingsViewSource.h"
#include "state/AppState.h"
#include "support/QtPrinters.h"
#include "support/RecordingSpeaker.h"
#include "support/RunTask.h"
#include "support/ViewHarness.h"

#include <QtGui/QGuiApplication>
#include <QtQuick/QQuickItem>

#include <gtest/gtest.h>

using namespace vorlex;

namespace {

// The keyring environment is registered once, by SettingsPageTest.cpp in the same program.
const QString kOpenAIAccount = *AppSettings::apiKeyAccount(AIProvider::openai);

// Gives the page fixed voice lists, so its layout doesn't depend on the voices installed or on a
// download catalog. Both loaders capture nothing, so their coroutines don't rely on anything from
// this function once it has returned. The services not set here keep their defaults.
SettingsView::Services fixtureVoices()
{
    SettingsView::Services services;
    services.loadVoices = [](QString, CancelToken) -> QCoro::Task<QList<SpeechVoice>> {
        co_return QList<SpeechVoice>{
            {QStringLiteral("gmw/en-US"), QStringLiteral("English (America)"), QStringLiteral("en-us"),
             SpeechVoice::Quality::standard, SpeechVoice::Gender::male, false},
            {QStringLiteral("gmw/en-GB-x-rp"), QStringLiteral("English (Received Pronunciation)"), QStringLiteral("en-gb"),
             SpeechVoice::Quality::enhanced, SpeechVoice::Gender::female, false}};
    };
    services.loadCatalog = [](QString, QStringList, CancelToken) -> QCoro::Task<std::vector<VoiceCatalog::Entry>> {
        std::vector<VoiceCatalog::Entry> entries;
        // Builds mb-us1 to mb-us14, male and female in turn, from 1,400,000 bytes up to 2,700,000.
        // For i = 1 that gives mb-us2, female, 1,500,000 bytes, the row the voice test hovers.
        for (int i = 0; i < 14; ++i)
            entries.push_back({QStringLiteral("mb-us%1").arg(i + 1), QStringLiteral("MBROLA US %1").arg(i + 1),
                               QStringLiteral("en-US"), VoiceCatalog::Quality::compact,
                               i % 2 ? QStringLiteral("female") : QStringLiteral("male"), 1'400'000 + i * 100'000});
        co_return entries;
    };
    return services;
}

// A test writes the profile, the voice or the key it needs, opens a category, and checks which
// cards are showing. Settings and keyring are shared by the whole program, so SetUp puts them into
// a known state and TearDown takes back what would affect others. The speaker records what the
// page asks it to say. It is declared before source, which holds its address, and views comes
// after source, so the loaded page is gone before the things it uses.
class SectionsViewTest : public testing::Test {
protected:
    // Starts each test with no voice chosen, the default profile and a fixed provider. The speech
    // language is stored as en-US, so the choice of voice doesn't depend on the machine's locale.
    void SetUp() override
    {
        SettingsStore& store = AppSettings::shared().defaults();
        for (const char* key : {"voiceIdentifier", "voiceChatVoice", "listeningSound", "reminderSound", "devMode"})
            store.remove(QString::fromLatin1(key));
        store.set(QStringLiteral("speechLocale"), JSONValue(QStringLiteral("en-US")));
        AppSettings::shared().setProvider(AIProvider::claude);
        AppSettings::shared().setPersonalization(Personalization{});
    }
    // The page is unloaded first, so it doesn't react while the key, the provider and the profile
    // are put back.
    void TearDown() override
    {
        views.unload();
        state.setSettingsOpen(false);
        Keychain::remove(kOpenAIAccount);
        AppSettings::shared().setProvider(AIProvider::claude);
        AppSettings::shared().setPersonalization(Personalization{});
        AppSettings::shared().defaults().remove(QStringLiteral("settingsCategory"));
    }

    // Loads a fresh page on the category. Stored settings and keys are read during loading, so a
    // test that changes them from outside opens the page again. The height makes the page tall
    // enough for its cards to fit into one picture.
    void open(SettingsCategory category, int height)
    {
        views.unload();
        AppSettings::shared().defaults().set(QStringLiteral("settingsCategory"), JSONValue(category.rawValue()));
        state.openSettings();
        QQuickItem* root = views.loadSource(
            QStringLiteral("import Vorlex.Settings\nSettingsPage { implicitHeight: %1 }\n").arg(height),
            {{QStringLiteral("source"), QVariant::fromValue(&source)}}, 640);
        if (!root)
            return;
        page = qvariant_cast<SettingsView*>(root->property("settings"));
        if (!page)
            return;
        // The key reads and then the page's jobs have to be over before the layout settles;
        // otherwise the checks could see a page without its voices.
        test::runTask(page->keysRead());
        test::runTask(page->jobsFinished());
        views.settle();
    }
    // Climbs through the parents, so an item inside a hidden card counts as hidden. Opacity plays
    // no part here.
    bool shown(const char* name) const
    {
        QQuickItem* item = views.find(QString::fromLatin1(name));
        if (!item)
            return false;
        for (QQuickItem* up = item; up; up = up->parentItem())
            if (!up->isVisible())
                return false;
        return true;
    }
    void picture(const QString& name)
    {
        // The borders and faces fade to their new colours.
        views.advance(std::chrono::milliseconds(300));
        views.savePng(qGuiApp->devicePixelRatio() > 1 ? QStringLiteral("settings-") + name + QStringLiteral("@2x")
                                                      : QStringLiteral("settings-") + name);
    }

    AppState state{SettingsStore::shared()};
    test::RecordingSpeaker speaker;
    SettingsViewSource source{state, &speaker, SettingsView::Actions{}, fixtureVoices()};
    test::ViewHarness views;
    SettingsView* page = nullptr;
};

// One page goes through three states: profile on, editor open, profile off. The profile is stored
// before the page opens, so that the nickname has a saved value to differ from.
TEST_F(SectionsViewTest, PersonalizationOnOffAndTheEditor)
{
    Personalization profile;
    profile.nickname = QStringLiteral("Ada");
    profile.traits = QStringLiteral("witty, direct");
    profile.responseLength = ResponseLength::short_;
    AppSettings::shared().setPersonalization(profile);
    open(SettingsCategory::personalization, 2300);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(shown("aboutYouCard"));
    EXPECT_TRUE(shown("resetPersonalizationCard"));
    EXPECT_TRUE(shown("memoryView"));
    EXPECT_FALSE(shown("promptPreviewGroup"));
    // "Ada L" against the stored "Ada" makes the row dirty without saving anything.
    page->setNicknameDraft(QStringLiteral("Ada L"));
    views.settle();
    EXPECT_TRUE(views.find(QStringLiteral("nicknameRow"))->property("dirty").toBool());
    picture(QStringLiteral("personalization-on"));

    views.click(views.find(QStringLiteral("customCreate")));
    views.settle();
    EXPECT_TRUE(shown("customPersonalityEditor"));
    // The create and edit actions give way to the editor while it is open.
    EXPECT_FALSE(shown("customPersonalityActions"));
    picture(QStringLiteral("personalization-editor"));

    views.click(views.find(QStringLiteral("personalizationSwitch")));
    views.settle();
    // The switch is stored at once, without a separate save. The profile's cards are replaced by a
    // caption, while the memory part stays in both states.
    EXPECT_FALSE(AppSettings::shared().personalization().enabled);
    EXPECT_FALSE(shown("aboutYouCard"));
    EXPECT_TRUE(shown("personalizationDisabledCaption"));
    EXPECT_TRUE(shown("memoryView"));
    picture(QStringLiteral("personalization-off"));
}

// Goes through four states in one test: system voices, a cloud source without its key, a cloud
// voice with its key, and a realtime model. The first two share a page; the others change keys or
// settings and open a new one.
TEST_F(SectionsViewTest, VoiceSystemCloudNeedsKeyAndRealtime)
{
    open(SettingsCategory::voice, 1100);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(shown("voiceStripCapsules"));
    EXPECT_TRUE(shown("downloadMore"));
    EXPECT_FALSE(shown("needsKeyCard"));
    // No voice is stored at this point, so the next button moves on to the first one in the
    // fixture list. That choice is both stored and spoken.
    views.click(views.find(QStringLiteral("voiceStripNext")));
    views.advance(std::chrono::milliseconds(300));
    EXPECT_EQ(AppSettings::shared().defaults().string(QStringLiteral("voiceIdentifier")), "gmw/en-US");
    EXPECT_EQ(speaker.lastVoice, "gmw/en-US");
    views.hover(views.find(QStringLiteral("downloadRow_mb-us2")));
    views.settle();
    picture(QStringLiteral("voice-system"));

    // Gemini without its key: the card in place of the picker.
    views.unhover();
    page->voice()->selectVoiceSource(QStringLiteral("gemini"));
    views.settle();
    EXPECT_TRUE(shown("needsKeyCard"));
    EXPECT_FALSE(shown("voiceStrip"));
    EXPECT_FALSE(shown("downloadableVoices"));
    picture(QStringLiteral("voice-needs-key"));

    // Written before open(), since the page reads its keys while it loads.
    Keychain::write(kOpenAIAccount, QStringLiteral("sk-test"));
    AppSettings::shared().defaults().set(QStringLiteral("voiceIdentifier"), JSONValue(QStringLiteral("openai:shimmer")));
    open(SettingsCategory::voice, 1100);
    ASSERT_NE(page, nullptr);
    // The source comes from the part of the stored voice before the colon, "openai" in
    // "openai:shimmer".
    EXPECT_EQ(page->voice()->sourceValue(), "openai");
    EXPECT_EQ(page->voice()->selectedIndex(), 9);
    views.advance(std::chrono::milliseconds(300));
    // Opened on Shimmer, the row starts scrolled to its end, as far as centring it allows.
    QQuickItem* capsules = views.find(QStringLiteral("voiceStripCapsules"));
    ASSERT_NE(capsules, nullptr);
    // The furthest a row can scroll is its content width less its visible width; a difference of
    // one pixel is allowed for rounding.
    EXPECT_NEAR(capsules->property("contentX").toReal(),
                capsules->property("contentWidth").toReal() - capsules->width(), 1);
    picture(QStringLiteral("voice-cloud"));

    AppSettings::shared().setProvider(AIProvider::openai);
    // With a realtime model in use, the choice of source and the card for spoken replies are
    // hidden, and only the voice strip remains.
    AppSettings::shared().setModel(QStringLiteral("gpt-realtime-2.1"), AIProvider::openai);
    Keychain::write(kOpenAIAccount, QStringLiteral("sk-test"));
    open(SettingsCategory::voice, 1100);
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(shown("speakRepliesCard"));
    EXPECT_FALSE(shown("voiceSourceChips"));
    EXPECT_TRUE(shown("voiceStripCapsules"));
    picture(QStringLiteral("voice-realtime"));
    // TearDown puts the provider back but not the model chosen for it, so that is done here.
    AppSettings::shared().setModel(AppSettings::defaultModel(AIProvider::openai), AIProvider::openai);
}

} // namespace
