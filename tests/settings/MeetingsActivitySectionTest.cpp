// The meetings, activity and languages pages over the program's settings: what each choice
// stores and calls, and the activity history in a SQLite file of the test's own with a logger
// over it, on the manual clock.
#include "foundation/AppLanguage.h"
#include "foundation/AppSettings.h"
#include "foundation/JSONValue.h"
#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "recall/ActivityStore.h"
#include "recall/activity/ActivityLogger.h"
#include "settings/SettingsView.h"
#include "state/AppState.h"
#include "support/ManualClock.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vorlex;

namespace {

// The keyring environment is registered once, by AIPageSectionTest.cpp in the same program.

const char* const kKeys[] = {"meetingDetection",    "meetingWhisperModel", "meetingAudioRetentionDays",
                             "meetingAutoSummarize", "meetingSeparateSpeakers", "activityLogMode",
                             "activityRetentionDays", "activityExclusions", "speechLocale",
                             "voiceIdentifier",      "meetingLanguage"};

// Each test seeds the settings or the history, calls open() to build a page over them, acts
// through one of the page's sections, and reads the outcome back from the raw key or from what the
// section reports. The settings object is the process-wide one, so a written value outlives the
// fixture unless TearDown removes it; a new test that writes another key has to add it to kKeys.
// The members stand in order of dependence: store comes out of settings, state is built on store,
// logger on history, and view, declared last, is destroyed first.
class SectionsTest : public testing::Test {
protected:
    // Waits for the activity section's work while the page and the history still exist, and only
    // then stops the logger and resets what the tests share. Tests that never call open() leave
    // view null, hence the check.
    void TearDown() override
    {
        if (view)
            test::runTask(view->activity()->workFinished());
        // A test may end with recording on, as the notices test does in detailed mode, so the
        // logger is stopped before its history is destroyed.
        logger.stop();
        Localization::shared().setLanguage(AppLanguage::english);
        for (const char* key : kKeys)
            store.remove(QString::fromLatin1(key));
    }

    // Builds a new page over whatever the store and the history hold now, so seeding has to come
    // first. A test may call it again: the new page then replaces the old one and starts from the
    // stored values, not from earlier drafts. It returns once the page has finished reading its
    // keys.
    void open(PermissionStatus permissions = {})
    {
        // The permissions go to the state as well as to the page's constructor, so that both start
        // out agreeing.
        state.setPermissions(permissions);
        SettingsView::Services services;
        services.settings = &settings;
        services.activityStore = &history;
        services.activityLogger = &logger;
        SettingsView::Actions actions;
        // Only counts the calls, which is how the table of taps tells a detection change from the
        // other choices.
        actions.refreshMeetingDetection = [this] { ++refreshes; };
        view = std::make_unique<SettingsView>(state, nullptr, permissions, std::move(actions), std::move(services));
        view->appear();
        test::runTask(view->keysRead());
    }
    // Waits for the section's pending work, then returns what the page has loaded. A count of -1
    // stands for nothing loaded, which keeps that case apart from an empty history's 0 and fails
    // every count the tests expect.
    ActivityStore::Stats stats()
    {
        test::runTask(view->activity()->workFinished());
        if (const std::optional<ActivityStore::Stats>& loaded = view->activityStats())
            return *loaded;
        ActivityStore::Stats none;
        none.count = -1;
        return none;
    }
    // Gives nothing for a key that isn't stored. That separates a choice that was skipped from one
    // that wrote a value equal to the default.
    std::optional<JSONValue> stored(const QString& key) const
    {
        return store.hasStoredValue(key) ? store.object(key) : std::nullopt;
    }
    // A window row that ended daysAgo days before the clock's now.
    void windowEnded(double daysAgo)
    {
        // The product is worked out as a double before the cast, so fractions of a day count: 0.5
        // becomes 43200 seconds before now.
        const QDateTime end = clock.now().addSecs(qint64(-daysAgo * 86400));
        // The row starts a minute before its end; extendWindow() then moves its end to the wanted
        // time.
        const std::optional<int64_t> row = history.insertWindow(QStringLiteral("Terminal"), QStringLiteral("org.xterm"),
                                                                QStringLiteral("work"), end.addSecs(-60));
        // A failed ASSERT leaves only this helper, not the test that called it, and it needs the
        // function to return void.
        ASSERT_TRUE(row);
        history.extendWindow(*row, end);
    }

    // Declared first, so it is in place before the history and the logger are built and goes away
    // after them.
    test::ManualClock clock;
    // The program's own: the logger reads the mode there.
    AppSettings& settings = AppSettings::shared();
    // The very store behind settings: a key set here before open() is what the page finds.
    SettingsStore& store = settings.defaults();
    AppState state{store};
    ActivityStore history{test::TemporaryHome::path() + QStringLiteral("/activity.sqlite")};
    ActivityLogger logger{history};
    int refreshes = 0;
    // Null until open() is called.
    std::unique_ptr<SettingsView> view;
};

// One row of the table of taps: the choice made on the meetings section, the key it concerns, what
// that key must hold afterwards, and how often the detection callback must have run, counted from
// zero for each row.
struct TapCase {
    const char* name;
    std::function<void(MeetingsSection&)> tap;
    const char* key;
    // Nothing: the key stays unwritten.
    std::optional<JSONValue> stored;
    int refreshes;
};

// Choosing the value already in force must write nothing. Since each row starts with the keys
// removed, the three "already" rows also fix the defaults: "ask" for detection, the turbo model,
// and 7 days of audio. Of the other rows, only the one for detection expects a refresh.
TEST_F(SectionsTest, EachMeetingTapStoresItsKeyAndOnlyDetectionRestarts)
{
    const QString turbo = QStringLiteral("openai_whisper-large-v3-v20240930_turbo_632MB");
    // Retention is stored as a plain number of days: "none" is 0 and "forever" is 3650.
    const std::vector<TapCase> cases{
        {"detection already ask", [](MeetingsSection& m) { m.setDetection(QStringLiteral("ask")); }, "meetingDetection",
         std::nullopt, 0},
        {"detection off", [](MeetingsSection& m) { m.setDetection(QStringLiteral("off")); }, "meetingDetection",
         JSONValue(QStringLiteral("off")), 1},
        {"model already turbo", [turbo](MeetingsSection& m) { m.setModel(turbo); }, "meetingWhisperModel", std::nullopt, 0},
        {"model base", [](MeetingsSection& m) { m.setModel(QStringLiteral("openai_whisper-base")); },
         "meetingWhisperModel", JSONValue(QStringLiteral("openai_whisper-base")), 0},
        {"retention already a week", [](MeetingsSection& m) { m.setRetention(7); }, "meetingAudioRetentionDays",
         std::nullopt, 0},
        {"retention none", [](MeetingsSection& m) { m.setRetention(0); }, "meetingAudioRetentionDays", JSONValue(0), 0},
        {"retention forever", [](MeetingsSection& m) { m.setRetention(3650); }, "meetingAudioRetentionDays",
         JSONValue(3650), 0},
        {"no summaries", [](MeetingsSection& m) { m.setAutoSummarize(false); }, "meetingAutoSummarize", JSONValue(false),
         0},
        {"one speaker", [](MeetingsSection& m) { m.setSeparateSpeakers(false); }, "meetingSeparateSpeakers",
         JSONValue(false), 0},
    };
    for (const TapCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from the defaults. Without this, "retention forever" would open on the 0
        // stored by the row before it, and the order of the rows would matter.
        for (const char* key : kKeys)
            store.remove(QString::fromLatin1(key));
        refreshes = 0;
        open();
        c.tap(*view->meetings());
        const std::optional<JSONValue> written = stored(QString::fromLatin1(c.key));
        EXPECT_EQ(written, c.stored);
        EXPECT_EQ(refreshes, c.refreshes);
    }
    // This is the page of the last row, opened with no model stored.
    ASSERT_EQ(view->meetings()->modelChoices().size(), 3);
    EXPECT_EQ(view->meetings()->modelChoices()[0].toMap().value(QStringLiteral("value")).toString(), turbo);
}

// The meetings notice depends on the permission alone. The activity notice also needs the detailed
// mode, so neither "off" nor "basic" shows it.
TEST_F(SectionsTest, TheScreenNoticesFollowThePermissionAndTheMode)
{
    open();
    EXPECT_TRUE(view->meetings()->screenNoticeShown()) << "whatever the detection";
    EXPECT_FALSE(view->activity()->screenNoticeShown()) << "off";
    view->activity()->setMode(QStringLiteral("basic"));
    EXPECT_FALSE(view->activity()->screenNoticeShown());
    view->activity()->setMode(QStringLiteral("detailed"));
    EXPECT_TRUE(view->activity()->screenNoticeShown());
    PermissionStatus granted;
    granted.screenRecording = true;
    // Changed on the state while the page stays open: both notices have to follow it without
    // another open().
    state.setPermissions(granted);
    EXPECT_FALSE(view->meetings()->screenNoticeShown());
    EXPECT_FALSE(view->activity()->screenNoticeShown());
}

// Walks through off, basic, detailed and off again. The row from a day ago is there before the
// page opens, so the statistics have something to count in each mode. The counts are checked as at
// least 1, which leaves room for rows written while the logger runs.
TEST_F(SectionsTest, AModeChangeStartsOrStopsTheLoggerAndReloadsTheStatistics)
{
    windowEnded(1);
    open();
    EXPECT_EQ(view->activity()->mode(), "off");
    EXPECT_FALSE(view->activity()->retentionShown());
    // With no key stored the mode reads "off", so this picks the current choice: no key is written
    // and no statistics are loaded.
    view->activity()->setMode(QStringLiteral("off"));
    EXPECT_EQ(stored(QStringLiteral("activityLogMode")), std::nullopt) << "the selected mode does nothing";
    EXPECT_FALSE(view->activityStats());

    view->activity()->setMode(QStringLiteral("basic"));
    EXPECT_EQ(store.string(QStringLiteral("activityLogMode")), "basic");
    EXPECT_TRUE(logger.isRunning());
    EXPECT_TRUE(view->activity()->retentionShown());
    // The test never asks for a reload; the mode change itself has to bring the statistics in.
    EXPECT_GE(stats().count, 1);
    // Going from one recording mode to the other must leave the logger running.
    view->activity()->setMode(QStringLiteral("detailed"));
    EXPECT_TRUE(logger.isRunning());
    view->activity()->setMode(QStringLiteral("off"));
    EXPECT_EQ(store.string(QStringLiteral("activityLogMode")), "off");
    EXPECT_FALSE(logger.isRunning());
    EXPECT_FALSE(view->activity()->retentionShown());
    EXPECT_GE(stats().count, 1);
    EXPECT_TRUE(view->activity()->statsShown()) << "earlier history can still be deleted";
}

// The rows ended 31, 29 and 0.5 days before the clock's now. A retention of 30 days removes the
// first and leaves two. Going up to 365 removes nothing more and can't bring the pruned row back,
// so the count stays at 2.
TEST_F(SectionsTest, ThirtyDaysPrunesWhatEndedEarlierAndALongerSpanKeepsTheRest)
{
    windowEnded(31);
    windowEnded(29);
    windowEnded(0.5);
    open();
    view->activity()->setRetention(30);
    EXPECT_EQ(store.integer(QStringLiteral("activityRetentionDays")), 30);
    // The pruning runs as section work. Waiting for it before the reload makes sure the rows are
    // counted after the deletion; stats() then waits for the reload.
    test::runTask(view->activity()->workFinished());
    view->activity()->reloadStats();
    EXPECT_EQ(stats().count, 2);
    view->activity()->setRetention(365);
    test::runTask(view->activity()->workFinished());
    view->activity()->reloadStats();
    EXPECT_EQ(stats().count, 2);
}

// Until it is saved, the typed text is a draft that marks both the section and the whole state as
// dirty. Saving clears both marks.
TEST_F(SectionsTest, ExclusionsAreSavedExactlyAndTheDraftCountsUntilThen)
{
    open();
    // Leading and trailing spaces, a comma and a line break: the stored text has to match all of
    // it, with no trimming or splitting.
    const QString typed = QStringLiteral("  Slack,\nsignal-desktop ");
    view->setActivityExclusions(typed);
    EXPECT_TRUE(view->activity()->exclusionsDirty());
    EXPECT_TRUE(state.settingsDirty());
    view->activity()->saveExclusions();
    EXPECT_EQ(store.string(QStringLiteral("activityExclusions")), typed);
    EXPECT_FALSE(view->activity()->exclusionsDirty());
    EXPECT_FALSE(state.settingsDirty());
}

// The text joins count, size and, when there is one, the oldest date. Sizes go by thousands:
// 2,500,000 bytes read "2,5 MB" with the Turkish decimal comma, and 512,000 read "512 KB", where
// units of 1024 would give 500. The first case has no oldest date, so its text ends after the
// size.
TEST_F(SectionsTest, StatisticsTextWithAndWithoutAnOldestDateInTurkish)
{
    Localization::shared().setLanguage(AppLanguage::turkish);
    // Noon in local time keeps the expected day at the 5th in whatever time zone the test runs.
    const QDateTime oldest(QDate(2026, 3, 5), QTime(12, 0), Qt::LocalTime);
    ActivityStore::Stats one;
    one.count = 1;
    one.bytes = 2'500'000;
    ActivityStore::Stats many;
    many.count = 1234;
    many.bytes = 512'000;
    many.oldest = oldest;
    EXPECT_EQ(ActivitySection::statsText(one),
              Localization::shared().format(QStringLiteral("settings.activity.stats.count"), {1})
                  + QStringLiteral(" · 2,5 MB"));
    EXPECT_EQ(ActivitySection::statsText(many),
              Localization::shared().format(QStringLiteral("settings.activity.stats.count"), {1234})
                  + QStringLiteral(" · 512 KB · ")
                  + Localization::shared().format(QStringLiteral("settings.activity.stats.oldest"),
                                                  {QStringLiteral("5 Mar 2026")}));
}

// Deleting has to empty the stored history and also refresh what the page shows, so both are
// checked.
TEST_F(SectionsTest, DeleteWipesTheHistoryAndHidesTheRow)
{
    windowEnded(2);
    windowEnded(1);
    open();
    // With recording off, open() alone loads no statistics here, so the test asks for them.
    view->activity()->reloadStats();
    EXPECT_EQ(stats().count, 2);
    EXPECT_TRUE(view->activity()->statsShown());
    view->activity()->deleteHistory();
    EXPECT_EQ(stats().count, 0);
    EXPECT_FALSE(view->activity()->statsShown());
    // Read from the history itself: a page that only cleared its own numbers would fail here.
    EXPECT_EQ(history.stats().count, 0);
}

// Fixes the number of titles and both ends of the list, so a new interface language means changing
// the 32 here. The last title is compared with the language's name for itself.
TEST_F(SectionsTest, TheInterfaceLanguagesAreAllListedEnglishFirst)
{
    const QStringList titles = LanguagesSection::languageTitles();
    ASSERT_EQ(titles.size(), 32);
    EXPECT_EQ(titles.front(), "English");
    EXPECT_EQ(titles.back(), AppLanguage(AppLanguage::catalan).nativeName());
}

// With no speech language stored, the page's locale moves with the interface language, and
// following it stores nothing. A stored "fr-FR" stays as it is through the same change.
TEST_F(SectionsTest, TheSpeechLanguageFollowsTheInterfaceOnlyUntilOneIsStored)
{
    const int german = int(AppLanguage::german);
    open();
    view->languages()->setAppLanguage(german);
    EXPECT_EQ(view->locale(), AppLanguage(AppLanguage::german).localeIdentifier());
    EXPECT_FALSE(store.hasStoredValue(QStringLiteral("speechLocale"))) << "nothing stored";

    // Back to English, so that choosing German below is a real change again.
    Localization::shared().setLanguage(AppLanguage::english);
    store.set(QStringLiteral("speechLocale"), JSONValue(QStringLiteral("fr-FR")));
    open();
    view->languages()->setAppLanguage(german);
    EXPECT_EQ(view->locale(), "fr-FR");
    EXPECT_EQ(store.string(QStringLiteral("speechLocale")), "fr-FR");
}

// "xx-YY" is in neither list. The speech picker puts it in front, with the identifier serving as
// the title too, and selects it at index 0. The meeting picker reports -1 instead, and its first
// row stays the one with the empty id.
TEST_F(SectionsTest, AnUnlistedSpeechLocaleIsTheFirstRowByItsIdentifier)
{
    store.set(QStringLiteral("speechLocale"), JSONValue(QStringLiteral("xx-YY")));
    store.set(QStringLiteral("meetingLanguage"), JSONValue(QStringLiteral("xx-YY")));
    open();
    const QList<OptionItem> options = view->languages()->speechOptions();
    ASSERT_FALSE(options.isEmpty());
    EXPECT_EQ(options.front(), (OptionItem{QStringLiteral("xx-YY"), QStringLiteral("xx-YY")}));
    EXPECT_EQ(view->languages()->speechIndex(), 0);
    EXPECT_EQ(view->languages()->meetingIndex(), -1) << "the meeting picker adds no row of its own";
    EXPECT_EQ(view->languages()->meetingOptions().front().id, "");
}

// "gmw/en-US" is a system voice tied to a language, so going from en-US to de-DE drops it;
// "openai:alloy" names its provider before the colon and is kept.
TEST_F(SectionsTest, ASpeechLanguageChangeClearsASystemVoiceButKeepsACloudOne)
{
    struct Case {
        const char* voice;
        bool kept;
    };
    for (const Case& c : {Case{"gmw/en-US", false}, Case{"openai:alloy", true}}) {
        SCOPED_TRACE(c.voice);
        store.set(QStringLiteral("speechLocale"), JSONValue(QStringLiteral("en-US")));
        store.set(QStringLiteral("voiceIdentifier"), JSONValue(QString::fromLatin1(c.voice)));
        open();
        view->languages()->setSpeechLanguage(QStringLiteral("de-DE"));
        EXPECT_EQ(store.string(QStringLiteral("speechLocale")), "de-DE");
        EXPECT_EQ(view->locale(), "de-DE");
        // A dropped voice is empty on the page, and its key is gone from the store, not stored as
        // an empty string.
        EXPECT_EQ(view->voiceIdentifier(), c.kept ? QString::fromLatin1(c.voice) : QString());
        EXPECT_EQ(store.hasStoredValue(QStringLiteral("voiceIdentifier")), c.kept);
    }
    // The speech language in force: nothing is stored, the voice stays.
    store.remove(QStringLiteral("speechLocale"));
    store.set(QStringLiteral("voiceIdentifier"), JSONValue(QStringLiteral("gmw/en-US")));
    open();
    // Picks the very language the settings report, so there is no change to act on: a real change
    // would have stored the key and cleared the system voice.
    view->languages()->setSpeechLanguage(AppSettings::shared().speechLocale());
    EXPECT_FALSE(store.hasStoredValue(QStringLiteral("speechLocale")));
    EXPECT_TRUE(store.hasStoredValue(QStringLiteral("voiceIdentifier")));
    view->languages()->setMeetingLanguage(QString());
    EXPECT_EQ(store.string(QStringLiteral("meetingLanguage")), "");
}

} // namespace
