// The languages, meetings and activity pages offscreen inside the settings page, over the
// program's settings and activity history: the pickers, the screen-capture notices, the cards
// each mode shows, the statistics row and its delete.
#include "foundation/AppSettings.h"
#include "foundation/JSONValue.h"
#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "recall/ActivityStore.h"
#include "settings/SettingsView.h"
#include "settings/SettingsViewSource.h"
#include "state/AppState.h"
#include "support/A11yStatusTestService.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/ViewHarness.h"

#include <QtGui/QGuiApplication>
#include <QtQuick/QQuickItem>

#include <gtest/gtest.h>

using namespace vorlex;

namespace {

// The keyring environment is registered once, by SettingsPageTest.cpp in the same program.

class MeetingsActivityViewTest : public testing::Test {
protected:
    // The pending work is awaited first, because unloading the views takes away the page it
    // belongs to. The state, the keys and the history are reset after that, with no page left to
    // react. The history is the program's shared one, so rows left behind would turn up in the
    // next test's statistics.
    void TearDown() override
    {
        if (page)
            test::runTask(page->activity()->workFinished());
        views.unload();
        state.setSettingsOpen(false);
        state.setPermissions(PermissionStatus{});
        for (const char* key : {"settingsCategory", "activityLogMode", "speechLocale"})
            AppSettings::shared().defaults().remove(QString::fromLatin1(key));
        ActivityStore::shared().wipe();
    }

    // Loads the settings page on one category. The category, and any mode or rows a test needs,
    // must be stored beforehand, since the page starts from what it finds. When loading fails,
    // page is null, which the tests assert against before using it.
    void open(const char* category)
    {
        views.unload();
        AppSettings::shared().defaults().set(QStringLiteral("settingsCategory"), JSONValue(QString::fromLatin1(category)));
        state.openSettings();
        QQuickItem* root = views.loadSource(QStringLiteral("import Vorlex.Settings\nSettingsPage { implicitHeight: 900 }\n"),
                                            {{QStringLiteral("source"), QVariant::fromValue(&source)}}, 640);
        page = root ? qvariant_cast<SettingsView*>(root->property("settings")) : nullptr;
        // The statistics load in the background. Waiting for them before settling means the cards
        // are laid out with their final content.
        if (page)
            test::runTask(page->activity()->workFinished());
        views.settle();
    }
    // An item that can't be found counts as hidden, just like one that is invisible or whose own
    // opacity is 0.
    bool shown(const char* name) const
    {
        QQuickItem* item = views.find(QString::fromLatin1(name));
        return item && item->isVisible() && item->opacity() > 0;
    }
    // Settles the layout, checks its geometry under the given name, then saves the picture.
    void picture(const QString& name)
    {
        views.settle();
        views.checkGeometry(name);
        // Not "settings-<category>": the page test saves its whole pages under those names, and
        // the two may run at once.
        const QString file = QStringLiteral("settings-section-") + name;
        // Pictures taken at a higher pixel ratio get a suffix, so they don't overwrite the
        // ordinary ones.
        views.savePng(qGuiApp->devicePixelRatio() > 1 ? file + QStringLiteral("@2x") : file);
    }

    AppState state{SettingsStore::shared()};
    SettingsViewSource source{state, nullptr, SettingsView::Actions{}};
    test::ViewHarness views;
    // Not owned here: it is read from the loaded root item, so open() sets it again after each
    // load.
    SettingsView* page = nullptr;
};

// The page opens with nothing granted and stays open while the permission arrives through the
// state, so the notice has to go away without a reload.
TEST_F(MeetingsActivityViewTest, TheMeetingsPageWithAndWithoutScreenCapture)
{
    open("meetings");
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(shown("meetingScreenNotice"));
    picture(QStringLiteral("meetings-notice"));

    PermissionStatus granted;
    granted.screenRecording = true;
    state.setPermissions(granted);
    views.settle();
    EXPECT_FALSE(shown("meetingScreenNotice"));
    picture(QStringLiteral("meetings"));
}

// Rows and mode are written before the page opens, so it comes up with every card this mode shows.
// The delete button is then clicked as a user would, and both the card and the rows have to be
// gone.
TEST_F(MeetingsActivityViewTest, TheActivityPageInDetailedModeAndItsDelete)
{
    ActivityStore& history = ActivityStore::shared();
    const QDateTime start(QDate(2026, 3, 5), QTime(9, 0), Qt::LocalTime);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(history.insertWindow(QStringLiteral("Terminal"), QStringLiteral("org.xterm"), QStringLiteral("work"),
                                         start.addSecs(i * 60)));
    AppSettings::shared().defaults().set(QStringLiteral("activityLogMode"), JSONValue(QStringLiteral("detailed")));
    open("activity");
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(shown("activityScreenNotice"));
    EXPECT_TRUE(shown("activityRetentionCard"));
    // An assertion that ends the test, since the next check reads the text item without testing it
    // for null.
    ASSERT_TRUE(shown("activityStatsCard"));
    // Only the start is compared, because the size and the oldest date follow the count.
    EXPECT_TRUE(views.find(QStringLiteral("activityStatsText"))->property("text").toString().startsWith(
        Localization::shared().format(QStringLiteral("settings.activity.stats.count"), {3})));
    picture(QStringLiteral("activity-detailed"));

    views.click(views.find(QStringLiteral("activityDelete")));
    // The click only starts the deletion. The work has to finish, and the page has to settle,
    // before the card's disappearance can be seen.
    test::runTask(page->activity()->workFinished());
    views.settle();
    EXPECT_FALSE(shown("activityStatsCard"));
    EXPECT_EQ(history.stats().count, 0);
    picture(QStringLiteral("activity-deleted"));
}

// No mode is stored, which means off. The retention card belongs to recording and is hidden, while
// the statistics card depends on there being history, and one old row is enough for that.
TEST_F(MeetingsActivityViewTest, RecordingOffHidesTheRetentionButKeepsTheHistoryRow)
{
    ASSERT_TRUE(ActivityStore::shared().insertWindow(QStringLiteral("Terminal"), QStringLiteral("org.xterm"),
                                                     QStringLiteral("work"), QDateTime(QDate(2026, 3, 5), QTime(9, 0))));
    open("activity");
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(shown("activityScreenNotice"));
    EXPECT_FALSE(shown("activityRetentionCard"));
    EXPECT_TRUE(shown("activityStatsCard"));
    picture(QStringLiteral("activity-off"));
}

// The texts come in page order: interface language, speech language, meeting language. The
// unlisted speech locale shows its bare identifier, and the meeting picker, with nothing stored,
// shows the automatic choice.
TEST_F(MeetingsActivityViewTest, TheLanguagesPageShowsEachPickersChoice)
{
    AppSettings::shared().defaults().set(QStringLiteral("speechLocale"), JSONValue(QStringLiteral("xx-YY")));
    open("languages");
    ASSERT_NE(page, nullptr);
    const QList<QQuickItem*> shownTexts = views.findAll(QStringLiteral("settingsPickerText"));
    QStringList texts;
    // The search goes by object name and may return pickers that aren't showing, so those are
    // skipped.
    for (QQuickItem* item : shownTexts)
        if (item->isVisible())
            texts.append(item->property("text").toString());
    EXPECT_EQ(texts, (QStringList{QStringLiteral("English"), QStringLiteral("xx-YY"),
                                  Localization::shared().string(QStringLiteral("settings.meetings.language.auto"))}));
    picture(QStringLiteral("languages"));
}

// The four rows each have a grant button, hidden once the permission is there. With only the
// microphone granted, just the second button is missing. Clicking the first, accessibility's, must
// switch on the status kept by the test's own service.
TEST_F(MeetingsActivityViewTest, PermissionRowsAndAccessibilitysGrantSwitchesItOn)
{
    // Registered on the session bus before the page opens, so the grant finds this service there.
    // Without the registration the last check would mean nothing, hence the assertion.
    test::A11yStatusTestService a11y(QString::fromUtf8(qgetenv("DBUS_SESSION_BUS_ADDRESS")));
    ASSERT_TRUE(a11y.registered);
    PermissionStatus some;
    some.microphone = true;
    state.setPermissions(some);
    open("permissions");
    ASSERT_NE(page, nullptr);
    const QList<QQuickItem*> rows = views.findAll(QStringLiteral("permissionRow"));
    ASSERT_EQ(rows.size(), 4);
    QList<bool> grantShown;
    for (QQuickItem* button : views.findAll(QStringLiteral("permissionGrant")))
        grantShown.append(button->isVisible());
    EXPECT_EQ(grantShown, (QList<bool>{true, false, true, true})) << "the microphone is granted";
    picture(QStringLiteral("permissions"));

    views.click(views.findAll(QStringLiteral("permissionGrant")).value(0));
    // The grant goes on after the click returns, so the service's state is read only when it has
    // finished.
    test::runTask(page->permissionsPage()->grantsFinished());
    EXPECT_TRUE(a11y.state.enabled);
}

} // namespace
