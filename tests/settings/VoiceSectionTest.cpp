// The voice page over temporary settings, a private keyring and a private sound server: the
// voice sources with and without their keys, the picker's lists and wrap, the preview
// sentences, the voices to download and the cue sounds heard on the null sink's monitor.
#include "foundation/AppSettings.h"
#include "foundation/Keychain.h"
#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "foundation/SystemSounds.h"
#include "settings/SettingsView.h"
#include "settings/sections/SectionsLook.h"
#include "settings/sections/VoiceSection.h"
#include "state/AppState.h"
#include "support/PrivateKeyring.h"
#include "support/PrivateSoundServer.h"
#include "support/QtPrinters.h"
#include "support/RecordingSpeaker.h"
#include "support/RunTask.h"
#include "support/SourceRecorder.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace vorlex;

namespace {

// Runs during static initialisation, before the tests start. GoogleTest takes ownership of the
// environment and deletes it; the variable exists just to make the call happen.
[[maybe_unused]] testing::Environment* const keyring = testing::AddGlobalTestEnvironment(new test::PrivateKeyring);

// Taken from AppSettings, so that the tests write keys under the account names the app itself
// looks up.
const QString kOpenAIAccount = *AppSettings::apiKeyAccount(AIProvider::openai);
const QString kGeminiAccount = *AppSettings::apiKeyAccount(AIProvider::gemini);
// The preview for English, and also what a locale without a sentence of its own falls back to.
const QString kEnglish = QStringLiteral("Hi, this is what my voice sounds like.");

// Builds the page over a settings file and keyring of the tests' own. A test sets keys and stored
// values, calls open(), acts on the returned section, then reads the result from `store`, from
// `speaker` or from the section itself.
class VoiceSectionTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, so no test goes on to write keys without the
        // private keyring.
        ASSERT_EQ(test::PrivateKeyring::failure, nullptr) << test::PrivateKeyring::failure;
        // Fixes the language, which is why the preview checks can expect the English sentence.
        store.set(QStringLiteral("speechLocale"), JSONValue(QStringLiteral("en-US")));
        store.set(QStringLiteral("settingsCategory"), JSONValue(QStringLiteral("voice")));
    }
    void TearDown() override
    {
        // The page goes first, while the speaker, state and settings it was given still exist.
        page.reset();
        // The keyring is shared by the tests of this program, so a key left here would change
        // which voice source the next test opens on.
        Keychain::remove(kOpenAIAccount);
        Keychain::remove(kGeminiAccount);
    }

    // The page on screen with its keyring read, over these voices.
    VoiceSection& open(int installed = 0, int downloadable = 0)
    {
        SettingsView::Services services{&settings, nullptr, {}, {}};
        // The count is captured by value, because the page keeps the loader and may call it after
        // open() has returned. open(2) gives the voices en.0 and en.1.
        services.loadVoices = [installed](QString, CancelToken) -> QCoro::Task<QList<SpeechVoice>> {
            QList<SpeechVoice> voices;
            for (int i = 0; i < installed; ++i)
                voices.append({QStringLiteral("en.%1").arg(i), QStringLiteral("Voice %1").arg(i), QStringLiteral("en-us"),
                               SpeechVoice::Quality::enhanced, SpeechVoice::Gender::female, false});
            co_return voices;
        };
        // Stands in for the downloadable catalogue with entries cat.0, cat.1 and so on. The size
        // of 2,300,000,000 bytes is what the row later shows as 2.3 GB.
        services.loadCatalog = [downloadable](QString, QStringList, CancelToken) -> QCoro::Task<std::vector<VoiceCatalog::Entry>> {
            std::vector<VoiceCatalog::Entry> entries;
            for (int i = 0; i < downloadable; ++i)
                entries.push_back({QStringLiteral("cat.%1").arg(i), QStringLiteral("Catalogue %1").arg(i), QStringLiteral("en-US"),
                                   VoiceCatalog::Quality::premium, QStringLiteral("Male"), 2'300'000'000});
            co_return entries;
        };
        // The new page is built before the old one is destroyed. A reference returned by an
        // earlier open() is dangling from here on.
        page = std::make_unique<SettingsView>(state, &speaker, PermissionStatus{}, SettingsView::Actions{}, services);
        page->appear();
        // Keys first, then the remaining jobs. Without these waits a test could look at the
        // section before it knows its keys or voices.
        test::runTask(page->keysRead());
        test::runTask(page->jobsFinished());
        // Records the request instead of opening the system settings. A request without a voice is
        // noted as "(none)", so it still counts in the list.
        page->voice()->setSpokenContentOpener([this](std::optional<QString> id) { opened.append(id.value_or(QStringLiteral("(none)"))); });
        return *page->voice();
    }
    // No value means that the setting is absent, which is how the automatic voice is stored.
    std::optional<QString> storedVoice() const { return store.string(QStringLiteral("voiceIdentifier")); }

    // Declared before `settings` and `state`, which are built on it. `page` follows `speaker` for
    // the same reason.
    SettingsStore store{test::TemporaryHome::path() + QStringLiteral("/settings.json")};
    AppSettings settings{store};
    AppState state{store};
    test::RecordingSpeaker speaker;
    std::unique_ptr<SettingsView> page;
    QStringList opened;
};

TEST_F(VoiceSectionTest, SourceSwitchesFollowTheKeys)
{
    struct Case {
        const char* name;
        bool openAIKey;
        bool geminiKey;
        const char* source;
        // What voiceIdentifier holds after the switch; no value means it was removed.
        std::optional<QString> stored;
        bool needsKey;
        std::optional<QString> previewVoice;
    };
    // The rows without a key give the other provider one, so a check for just some key would fail
    // them. They also keep "sys.voice": choosing a source that cannot be used must not overwrite
    // the stored voice.
    const std::vector<Case> cases{
        {"OpenAI with its key", true, false, "openai", QStringLiteral("openai:alloy"), false, QStringLiteral("openai:alloy")},
        {"Gemini with its key", false, true, "gemini", QStringLiteral("gemini:Puck"), false, QStringLiteral("gemini:Puck")},
        {"Gemini without", true, false, "gemini", QStringLiteral("sys.voice"), true, std::nullopt},
        {"OpenAI without", false, true, "openai", QStringLiteral("sys.voice"), true, std::nullopt},
        {"local", true, true, "local", std::nullopt, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The missing key is removed explicitly, as the row before may have written it.
        c.openAIKey ? Keychain::write(kOpenAIAccount, QStringLiteral("sk-o")) : Keychain::remove(kOpenAIAccount);
        c.geminiKey ? Keychain::write(kGeminiAccount, QStringLiteral("AIza-g")) : Keychain::remove(kGeminiAccount);
        // Starting from a system voice makes each row open on the local source, so the switch
        // under test is a real change.
        store.set(QStringLiteral("voiceIdentifier"), JSONValue(QStringLiteral("sys.voice")));
        speaker.calls.clear();
        VoiceSection& voice = open();
        EXPECT_EQ(voice.sourceValue(), "local");
        voice.selectVoiceSource(QString::fromLatin1(c.source));
        EXPECT_EQ(voice.sourceValue(), c.source);
        EXPECT_EQ(storedVoice(), c.stored);
        EXPECT_EQ(voice.needsKey(), c.needsKey);
        if (c.needsKey) {
            // Without its key a source has nothing to preview, so nothing may be spoken.
            EXPECT_TRUE(speaker.calls.isEmpty());
            const QString provider = QString::fromLatin1(c.source) == QLatin1String("gemini") ? QStringLiteral("Gemini") : QStringLiteral("OpenAI");
            EXPECT_TRUE(voice.needsKeyText().contains(provider)) << voice.needsKeyText().toStdString();
            voice.showAIPage();
            // The hint leads to the AI page, and the move shows in the settings page's category.
            EXPECT_EQ(page->category(), SettingsCategory::ai);
        } else {
            EXPECT_EQ(speaker.calls, QStringList{QStringLiteral("speak: ") + kEnglish});
            EXPECT_EQ(speaker.lastVoice, c.previewVoice);
            EXPECT_EQ(speaker.lastLocale, "en-US");
            // The first option is the voice just previewed. In the local list that is the
            // automatic entry, whose id is empty.
            EXPECT_EQ(voice.options().front().id, c.previewVoice.value_or(QString()));
        }
    }
}

TEST_F(VoiceSectionTest, AStoredCloudVoiceWithoutItsKeyOpensOnTheSystemVoices)
{
    store.set(QStringLiteral("voiceIdentifier"), JSONValue(QStringLiteral("openai:nova")));
    // Two installed voices give three options, as the automatic entry stands in front of them.
    VoiceSection& voice = open(2);
    EXPECT_EQ(voice.sourceValue(), "local");
    EXPECT_EQ(voice.selectedIndex(), 0);
    ASSERT_EQ(voice.options().size(), 3u);
    EXPECT_EQ(voice.options()[1].detail, "Female \u00B7 Enhanced");
    // Opening without the key leaves the stored cloud voice alone, so it is found again below once
    // the key is there.
    EXPECT_EQ(storedVoice(), "openai:nova");
    EXPECT_TRUE(speaker.calls.isEmpty());

    // With the key the page opens on OpenAI; a voice of another provider gives way to alloy.
    Keychain::write(kOpenAIAccount, QStringLiteral("sk-o"));
    VoiceSection& again = open();
    EXPECT_EQ(again.sourceValue(), "openai");
    // A stored voice that the provider does offer must survive the sync unchanged.
    again.syncVoiceWithSource();
    EXPECT_EQ(storedVoice(), "openai:nova");
    // The right prefix is not enough: a name missing from the provider's list is replaced by
    // alloy.
    store.set(QStringLiteral("voiceIdentifier"), JSONValue(QStringLiteral("openai:not-a-voice")));
    VoiceSection& third = open();
    third.syncVoiceWithSource();
    EXPECT_EQ(storedVoice(), "openai:alloy");

    // Picking automatic removes the key and previews without a voice.
    third.selectVoiceSource(QStringLiteral("local"));
    // Index 0 of the local list is the automatic entry.
    third.pick(0);
    EXPECT_EQ(storedVoice(), std::nullopt);
    EXPECT_EQ(speaker.lastVoice, std::nullopt);
}

TEST_F(VoiceSectionTest, TheRealtimeVoicesWrapAndNeedTheProvidersKey)
{
    settings.setProvider(AIProvider::openai);
    // This model switches the section to its realtime list, which has a setting of its own,
    // voiceChatVoice.
    settings.setModel(QStringLiteral("gpt-realtime-2.1"), AIProvider::openai);
    // Not among the realtime voices. The section then selects index 0, Marin, instead of having no
    // selection.
    store.set(QStringLiteral("voiceChatVoice"), JSONValue(QStringLiteral("fable")));
    VoiceSection& without = open();
    EXPECT_TRUE(without.realtime());
    EXPECT_TRUE(without.needsKey());
    // Downloads concern system voices, which a realtime model does not use.
    EXPECT_FALSE(without.downloadsShown());

    Keychain::write(kOpenAIAccount, QStringLiteral("sk-o"));
    VoiceSection& voice = open();
    EXPECT_FALSE(voice.needsKey());
    const std::vector<VoiceOption> options = voice.options();
    // Wrapping and the out-of-range pick below both rest on ten entries, with valid indexes 0 to
    // 9.
    ASSERT_EQ(options.size(), 10u);
    EXPECT_EQ(options.front().name, "Marin");
    EXPECT_EQ(voice.selectedIndex(), 0);
    const int n = int(options.size());
    // From 0 the previous index wraps to 9, verse; the next wraps back to 0, marin; one more step
    // reaches 1, cedar.
    voice.pick(SectionsLook::previousIndex(voice.selectedIndex(), n));
    EXPECT_EQ(store.string(QStringLiteral("voiceChatVoice")), "verse");
    // The speaker gets the voice with its provider prefix, while voiceChatVoice holds the bare
    // name.
    EXPECT_EQ(speaker.lastVoice, "openai:verse");
    voice.pick(SectionsLook::nextIndex(voice.selectedIndex(), n));
    EXPECT_EQ(store.string(QStringLiteral("voiceChatVoice")), "marin");
    voice.pick(SectionsLook::nextIndex(voice.selectedIndex(), n));
    EXPECT_EQ(store.string(QStringLiteral("voiceChatVoice")), "cedar");
    // The orb replays the chosen voice.
    speaker.calls.clear();
    voice.pick(voice.selectedIndex());
    EXPECT_EQ(speaker.calls.size(), 1);
    // One past the last index. It is ignored, so the number of calls stays at one.
    voice.pick(10);
    EXPECT_EQ(speaker.calls.size(), 1);
    // Realtime picks go to voiceChatVoice and leave the ordinary voice setting untouched.
    EXPECT_EQ(storedVoice(), std::nullopt);
}

TEST_F(VoiceSectionTest, TheVoicesToDownloadShowTwelveAndCountTheRest)
{
    // Each row holds the entries in the catalogue, the rows shown and the text for the rest. 12
    // still fits without a text, 13 leaves 13 - 12 = 1, and 40 leaves 28.
    const std::vector<std::tuple<int, int, QString>> cases{
        {0, 0, QString()}, {12, 12, QString()}, {13, 12, QStringLiteral("And 1 more")}, {40, 12, QStringLiteral("And 28 more")}};
    for (const auto& [count, rows, more] : cases) {
        SCOPED_TRACE(count);
        VoiceSection& voice = open(0, count);
        EXPECT_EQ(voice.hasDownloads(), count > 0);
        EXPECT_EQ(voice.downloadRows().size(), rows);
        EXPECT_EQ(voice.moreText(), more);
    }
    VoiceSection& voice = open(0, 1);
    // The title counts the whole catalogue, not just the rows shown.
    EXPECT_EQ(voice.downloadTitle(), "Voices to download (1)");
    // "Male" is shortened to M, and the size uses decimal gigabytes: 2,300,000,000 / 10^9 = 2.3.
    EXPECT_EQ(voice.downloadRows().front().toMap().value(QStringLiteral("meta")).toString(), "M \u00B7 Premium \u00B7 2.3 GB");
    voice.openSpokenContentSettings(QStringLiteral("cat.0"));
    voice.openSpokenContentSettings();
    EXPECT_EQ(opened, (QStringList{"cat.0", "(none)"}));

    // A late leave of the previous row leaves the new one lit.
    voice.setHoveredVoice(true, QStringLiteral("a"));
    voice.setHoveredVoice(true, QStringLiteral("b"));
    // When the pointer moves from a to b, the enter of b can come before the leave of a. A leave
    // therefore clears the mark only if it names the row that is lit.
    voice.setHoveredVoice(false, QStringLiteral("a"));
    EXPECT_EQ(voice.hoveredVoice(), "b");
    voice.setHoveredVoice(false, QStringLiteral("b"));
    EXPECT_EQ(voice.hoveredVoice(), "");
}

TEST(VoicePreview, TheSentenceFollowsTheLanguageCodeExactly)
{
    // The part before the first hyphen decides, matched with its case. zh-Hans-CN gives zh, while
    // TR-tr gives TR and is unknown. tr_TR has no hyphen and is looked up whole, and the last two
    // rows give an empty code.
    const std::vector<std::pair<const char*, QString>> cases{
        {"pt-BR", QStringLiteral("Olá, esta é a minha voz.")},
        {"zh-Hans-CN", QStringLiteral("你好，我的声音听起来是这样的。")},
        {"da-DK", QStringLiteral("Hei, sånn høres stemmen min ut.")},
        {"ms-MY", QStringLiteral("Halo, beginilah suara saya.")},
        {"tr", QStringLiteral("Merhaba, benim sesim bu şekilde.")},
        {"en-US", kEnglish},
        {"TR-tr", kEnglish},
        {"tr_TR", kEnglish},
        {"", kEnglish},
        {"-", kEnglish},
    };
    for (const auto& [locale, sentence] : cases)
        EXPECT_EQ(VoiceSection::voicePreviewSentence(QString::fromLatin1(locale)), sentence) << locale;
}

TEST(VoicePicker, ChevronsWrapAndDimWithOneVoice)
{
    EXPECT_EQ(SectionsLook::previousIndex(0, 10), 9);
    EXPECT_EQ(SectionsLook::nextIndex(9, 10), 0);
    // With a single voice both ends are the same entry, so the step stays at 0.
    EXPECT_EQ(SectionsLook::previousIndex(0, 1), 0);
    EXPECT_EQ(SectionsLook::chevronOpacity(1), 0.2);
    EXPECT_EQ(SectionsLook::chevronOpacity(2), 0.6);
    // The capsule row centres within its content.
    EXPECT_EQ(SectionsLook::centredScroll(10, 40, 200, 600), 0);
    // The arguments fit item position, item width, visible width and content width. 300 + 40/2 -
    // 200/2 = 220 centres the item. At 580 the sum is 490, held to 600 - 200 = 400. Near the
    // start, or with content narrower than the view, the result is 0.
    EXPECT_EQ(SectionsLook::centredScroll(300, 40, 200, 600), 220);
    EXPECT_EQ(SectionsLook::centredScroll(580, 20, 200, 600), 400);
    EXPECT_EQ(SectionsLook::centredScroll(50, 20, 200, 100), 0);
    // On the decibel scale for amplitudes, -6 is about half the full level and -0.9 about nine
    // tenths.
    EXPECT_NEAR(VoiceSection::decibels(VoiceSection::listeningVolume), -6.0, 0.03);
    EXPECT_NEAR(VoiceSection::decibels(VoiceSection::reminderVolume), -0.9, 0.02);
}

// The page's chip lists are remade only when they differ: a hovered row changes the section but
// no chip, and a sound choice changes only its own list.
TEST_F(VoiceSectionTest, AChipListSignalsOnlyWhenItChanges)
{
    VoiceSection& voice = open();
    // Read as the page reads them.
    ASSERT_FALSE(voice.property("listeningChips").toList().isEmpty());
    // Both lists are read once before counting starts, so the section has a previous list to
    // compare a new one with.
    ASSERT_FALSE(voice.property("reminderChips").toList().isEmpty());
    int listening = 0;
    int reminder = 0;
    int changed = 0;
    QObject::connect(&voice, &VoiceSection::listeningChipsChanged, [&listening] { ++listening; });
    QObject::connect(&voice, &VoiceSection::reminderChipsChanged, [&reminder] { ++reminder; });
    QObject::connect(&voice, &VoiceSection::changed, [&changed] { ++changed; });
    // The hover does change the section, which the count of `changed` confirms. The two zeros
    // below therefore mean that the lists were compared, not that nothing happened.
    voice.setHoveredVoice(true, QStringLiteral("mb-us2"));
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(listening, 0);
    EXPECT_EQ(reminder, 0);
    // The first argument picks the list: true is the reminder sound, false the listening sound.
    voice.selectSound(true, QString());
    EXPECT_EQ(listening, 0);
    EXPECT_EQ(reminder, 1);
    // The property must match a freshly built list; a signal sent without renewing the stored list
    // would fail here.
    EXPECT_EQ(voice.property("reminderChips").toList(), voice.reminderChips());
}

TEST_F(VoiceSectionTest, SoundChipsStoreAndAreHeard)
{
    // Checked up front, because without the sound server the playback checks below would fail for
    // an unrelated reason.
    ASSERT_TRUE(test::PrivateSoundServer::instance().failure().isEmpty())
        << test::PrivateSoundServer::instance().failure().toStdString();
    VoiceSection& voice = open();
    // A copy from before the first choice. The check near the end uses it to see a chip in its
    // unselected state.
    const QVariantList chips = voice.reminderChips();
    ASSERT_GE(chips.size(), 2);
    const QVariantMap off = chips.front().toMap();
    EXPECT_EQ(off.value(QStringLiteral("label")).toString(), Localization::shared().string(QStringLiteral("common.off")));
    EXPECT_EQ(off.value(QStringLiteral("symbol")).toString(), "speaker.slash");

    // The stored default "Glass" lights the theme sound it plays.
    const auto lit = [&voice] {
        // Gathers the ids of the selected chips into a list, so a second lit chip fails the
        // comparison as well as a missing one.
        QStringList ids;
        for (const QVariant& chip : voice.reminderChips())
            if (chip.toMap().value(QStringLiteral("selected")).toBool())
                ids.append(chip.toMap().value(QStringLiteral("id")).toString());
        return ids;
    };
    // Chips carry the theme's sound names, so the stored "Glass" has to be translated before it
    // can match one.
    EXPECT_EQ(lit(), QStringList{SystemSounds::themeName(QStringLiteral("Glass"))});

    // Off stores the empty text and plays nothing.
    voice.selectSound(true, QString());
    // The empty text is stored and the setting is not removed, because a missing value would mean
    // the default sound again.
    EXPECT_EQ(store.string(QStringLiteral("reminderSound")), "");
    EXPECT_FALSE(voice.lastSound());
    // The task ends with false when there was nothing to play, so waiting for it does not hang.
    EXPECT_FALSE(test::runTask(voice.soundFinished()));
    // The Off chip has the empty id.
    EXPECT_EQ(lit(), QStringList{QString()});

    // A name the theme lacks is stored all the same.
    voice.selectSound(false, QStringLiteral("NoSuchSound"));
    EXPECT_EQ(store.string(QStringLiteral("listeningSound")), "NoSuchSound");
    // The choice is kept, but without a file for it no playback starts.
    EXPECT_FALSE(voice.lastSound());

    // "Glass", the stored default, plays its theme counterpart; the selected chip plays again.
    const std::optional<QString> glass = SystemSounds::file(QStringLiteral("Glass"));
    ASSERT_TRUE(glass) << "the sound theme is installed";
    // In the second round the chip is already selected, and pressing it must play the sound again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // A new recorder for each round, opened before the sound starts. One kept from the first
        // round would already hold energy and prove nothing about the second.
        test::SourceRecorder monitor(QString::fromLatin1(test::PrivateSoundServer::monitorName), 48000);
        ASSERT_TRUE(monitor.failure().isEmpty()) << monitor.failure().toStdString();
        voice.selectSound(true, QStringLiteral("Glass"));
        EXPECT_EQ(store.string(QStringLiteral("reminderSound")), "Glass");
        ASSERT_TRUE(voice.lastSound());
        EXPECT_EQ(voice.lastSound()->first, *glass);
        // The second value is the gain in decibels; 20 * log10(0.9) is about -0.915, which lies
        // within the tolerance.
        EXPECT_NEAR(voice.lastSound()->second, -0.92, 0.01);
        EXPECT_TRUE(test::runTask(voice.soundFinished()));
        // Recorded data may reach the test after playback has ended, so events run until some of
        // it is loud.
        EXPECT_TRUE(test::processEventsUntil([&] { return monitor.energy() > 0; }));
    }

    // A theme sound's chip shows the check mark only while it is chosen.
    const QString named = chips.at(1).toMap().value(QStringLiteral("id")).toString();
    EXPECT_EQ(chips.at(1).toMap().value(QStringLiteral("symbol")).toString(), "");
    voice.selectSound(true, named);
    EXPECT_EQ(voice.lastSound()->first, SystemSounds::file(named));
    const QVariantMap chosen = voice.reminderChips().at(1).toMap();
    EXPECT_TRUE(chosen.value(QStringLiteral("selected")).toBool());
    EXPECT_EQ(chosen.value(QStringLiteral("symbol")).toString(), "checkmark");
    // Waits for the sound to end before TearDown destroys the page that plays it.
    EXPECT_TRUE(test::runTask(voice.soundFinished()));
}

} // namespace
