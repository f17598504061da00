#include "notch/HomeMenu.h"
#include "notch/IslandHeader.h"
#include "notch/KitLook.h"
#include "notch/NotchView.h"
#include "platform/keyboard/KeyMap.h"

#include "foundation/AppSettings.h"
#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "foundation/StandInCalls.h"
#include "guides/ChecklistCenter.h"
#include "mcp/MCPRegistry.h"
#include "meetings/MeetingCenter.h"
#include "meetings/MeetingStore.h"
#include "state/AppState.h"
#include "notch/IslandHost.h"
#include "reminders/ReminderStore.h"
#include "tasks/TaskStore.h"
#include "support/ManualClock.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "support/ViewHarness.h"
#include "voice/Speaker.h"
#include "support/RecordingSpeaker.h"

#include <QtGui/QGuiApplication>
#include <QtQuick/QQuickItem>

#include <set>

using namespace vorlex;
using namespace std::chrono_literals;

namespace {

using Phase = AppState::Phase;

// Every callback the island's views may call, recorded by name (with its argument where the
// view chooses one).
NotchActions recordingActions(QStringList& calls)
{
    NotchActions a;
    const auto named = [&calls](const char* name) { return [&calls, name] { calls.append(QString::fromLatin1(name)); }; };
    a.toggleListening = named("toggleListening");
    a.openSettings = named("openSettings");
    a.openChat = named("openChat");
    a.newChat = named("newChat");
    a.toggleHistory = named("toggleHistory");
    a.openTasks = named("openTasks");
    a.openReminders = named("openReminders");
    a.closeReminderAlarm = [&calls](const QUuid&) { calls.append(QStringLiteral("closeReminderAlarm")); };
    a.openMeetings = named("openMeetings");
    a.openConnections = named("openConnections");
    a.checkForUpdates = named("checkForUpdates");
    a.openPermission = [&calls](Permissions::SettingsPane pane) {
        calls.append(QStringLiteral("openPermission:%1").arg(int(pane)));
    };
    a.finishOnboarding = [&calls](const QRectF& sealRect) {
        calls.append(sealRect.isEmpty() ? QStringLiteral("finishOnboarding") : QStringLiteral("finishOnboarding:seal"));
    };
    return a;
}

class IslandPagesTest : public testing::Test {
protected:
    IslandPagesTest()
    {
        StandInCalls::listener() = [this](const QString& call) { calls.append(call); };
    }
    ~IslandPagesTest() override
    {
        StandInCalls::listener() = nullptr;
        MeetingStore::drain();
    }

    // The island over a desktop-grey strip, as wide as its panel.
    QQuickItem* show(qreal notchWidth = 0, qreal topInset = 32, KeyMap keys = {}, MCPRegistry* connections = nullptr)
    {
        if (view)
            views.unload();
        NotchView::Sources sources;
        sources.connections = connections;
        sources.keys = keys;
        sources.checklist = &checklist;
        sources.settings = &settings;
        sources.speaker = &speaker;
        sources.tasks = &tasks;
        sources.reminders = &reminders;
        sources.meetings = &meetings;
        view = std::make_unique<NotchView>(state, notchWidth, topInset, recordingActions(calls), sources);
        return views.loadSource(test::islandHostQml(),
                                {{QStringLiteral("view"), QVariant::fromValue(view.get())}}, 600);
    }

    // Lets the spring and the fades finish, in long frames: only where they end counts here.
    void rest(std::chrono::milliseconds time = 900ms) { views.advance(time, 100ms); }

    // Shown, and every ancestor too.
    bool shown(const char* name) const
    {
        QQuickItem* item = views.find(QString::fromLatin1(name));
        return item && item->isVisible() && item->opacity() > 0;
    }

    QQuickItem* item(const char* name) const
    {
        QQuickItem* found = views.find(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }

    QRectF rectIn(const char* name, const char* container) const
    {
        QQuickItem* it = item(name);
        QQuickItem* in = item(container);
        if (!it || !in)
            return {};
        return it->mapRectToItem(in, QRectF(0, 0, it->width(), it->height()));
    }

    QString png(const QString& name) { return test::saveIslandPng(views, name); }

    void closeAll()
    {
        state.setSettingsOpen(false);
        state.setChatOpen(false);
        state.setChatHistoryOpen(false);
        state.setTasksOpen(false);
        state.setTaskDetailID({});
        state.setRemindersOpen(false);
        state.setMeetingsOpen(false);
        state.setConnectionsOpen(false);
        state.setFeaturesOpen(false);
        state.setClipboardOpen(false);
        state.setShortcutsOpen(false);
        state.setMenuOpen(false);
        state.setDropTargeted(false);
        state.setVisible(false);
        state.setTitle({});
        state.setDetail({});
        state.setPhase(Phase::idle);
        state.setListeningFromMenu(false);
        state.setDictationLimitBadge(false);
        state.setUpdateNotice(false);
        state.setOfflineNotice(false);
        state.setUpdateBlocked(false);
    }

    QStringList calls;
    test::ManualClock clock;
    SettingsStore settings{test::TemporaryHome::path() + QStringLiteral("/settings.json")};
    AppState state{settings};
    ChecklistCenter checklist{state, settings};
    TaskStore tasks;
    ReminderStore reminders;
    MeetingCenter meetings;
    test::RecordingSpeaker speaker;
    std::unique_ptr<NotchView> view;
    test::ViewHarness views{&clock};
};

TEST_F(IslandPagesTest, HeaderShowsWhatEachModeCallsFor)
{
    show();
    const std::vector<const char*> all{"statusTitle",  "limitedStatusTitle", "brandButton",    "backButton",
                                       "stopSpeakingButton", "activityBars", "stopListeningButton",
                                       "newChatButton", "pinButton", "shortcutsButton", "historyButton",
                                       "settingsButton"};
    struct Case {
        const char* name;
        std::function<void()> set;
        std::set<std::string> expected;
    };
    const auto status = [&](Phase phase, const char* title) {
        state.setVisible(true);
        state.setTitle(QString::fromLatin1(title));
        state.setPhase(phase);
    };
    const std::vector<Case> cases{
        {"header-menu", [&] { state.openMenu(); }, {"brandButton", "shortcutsButton", "historyButton", "settingsButton"}},
        {"header-settings", [&] { state.openSettings(); }, {"backButton", "pinButton", "historyButton", "settingsButton"}},
        {"header-chat", [&] { state.openChat(); },
         {"backButton", "newChatButton", "pinButton", "historyButton", "settingsButton"}},
        {"header-shortcuts", [&] { state.openShortcuts(); }, {"backButton", "historyButton", "settingsButton"}},
        {"header-live-over-menu", [&] { state.openMenu(); status(Phase::listening, "Listening"); },
         {"statusTitle", "activityBars"}},
        {"header-failure-over-menu", [&] { state.openMenu(); status(Phase::failure, "No network"); },
         {"brandButton", "shortcutsButton", "historyButton", "settingsButton"}},
        {"header-speaking", [&] { status(Phase::speaking, "Speaking"); },
         {"statusTitle", "stopSpeakingButton", "activityBars"}},
        {"header-task", [&] { status(Phase::task, "2 tasks running"); }, {"statusTitle", "activityBars"}},
        {"header-success", [&] { status(Phase::success, "Done"); }, {"statusTitle"}},
        {"header-listening-from-menu", [&] { status(Phase::listening, "Listening"); state.setListeningFromMenu(true); },
         {"statusTitle", "activityBars", "stopListeningButton"}},
        {"header-limit-badge", [&] { status(Phase::listening, "Dictating"); state.setDictationLimitBadge(true); },
         {"limitedStatusTitle", "activityBars"}},
        {"header-empty-title", [&] { status(Phase::thinking, ""); }, {"activityBars"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        closeAll();
        c.set();
        rest();
        for (const char* name : all)
            EXPECT_EQ(shown(name), c.expected.count(name) > 0) << name;
        png(QString::fromLatin1(c.name));
    }
    // The wings stay 15 inside the island's edges.
    closeAll();
    state.openChat();
    rest();
    EXPECT_EQ(rectIn("backButton", "island").left(), 15);
    EXPECT_EQ(rectIn("settingsButton", "island").right(), view->islandSize().width() - 15);
    EXPECT_EQ(item("backButton")->property("title").toString(), QStringLiteral("Chat"));
    EXPECT_TRUE(item("settingsButton")->property("active").toBool() == false);
    state.openTasks(QUuid::createUuid());
    rest();
    EXPECT_EQ(item("backButton")->property("title").toString(), QStringLiteral("Task")) << "one task's own title";
    // Right to left, back sits at the right and points there.
    Localization::shared().setLanguage(AppLanguage::arabic);
    closeAll();
    state.openChat();
    rest();
    EXPECT_EQ(rectIn("backButton", "island").right(), view->islandSize().width() - 15);
    png(QStringLiteral("header-chat-arabic"));
    Localization::shared().setLanguage(AppLanguage::english);
}

TEST_F(IslandPagesTest, WingsCoverTheIslandBesideTheNotch)
{
    // A 200-wide notch: the status line is 390 wide, each wing (390 - 200) / 2.
    show(200, 37);
    state.setVisible(true);
    state.setTitle(QStringLiteral("Thinking"));
    state.setPhase(Phase::thinking);
    rest();
    EXPECT_EQ(view->islandSize().width(), 390);
    EXPECT_EQ(rectIn("leadingWing", "island"), QRectF(0, 0, 95, 37));
    EXPECT_EQ(rectIn("trailingWing", "island"), QRectF(295, 0, 95, 37));
    png(QStringLiteral("header-notch"));
    EXPECT_EQ(IslandHeader::wingWidth(380, 400), 0) << "a notch wider than the island leaves no wing";

    struct Title {
        std::function<void()> set;
        const char* key;
    };
    for (const Title& t : std::vector<Title>{
             {[&] { state.setSettingsOpen(true); }, "notch.title.settings"},
             {[&] { state.setTasksOpen(true); }, "notch.title.tasks"},
             {[&] { state.setTasksOpen(true); state.setTaskDetailID(QUuid::createUuid()); }, "notch.title.task"},
             {[&] { state.setMeetingsOpen(true); state.setMeetingDetailID(QUuid::createUuid()); }, "notch.title.meeting"},
             {[&] { state.setClipboardOpen(true); }, "notch.title.clipboard"},
             {[&] { state.setChatOpen(true); state.setChatHistoryOpen(true); }, "notch.title.history"},
             {[&] {}, "common.back"}}) {
        closeAll();
        state.setMeetingDetailID({});
        t.set();
        EXPECT_EQ(IslandHeader::pageTitleKey(state), QString::fromLatin1(t.key));
    }
}

// One table of control and what it calls, through real clicks.
TEST_F(IslandPagesTest, ControlsCallTheirActions)
{
    show();
    struct Case {
        const char* control;
        std::function<void()> set;
        QStringList calls;
        std::function<bool()> effect;
    };
    const std::vector<Case> cases{
        {"newChatButton", [&] { state.openChat(); }, {"newChat"}, {}},
        {"historyButton", [&] { state.openChat(); }, {"toggleHistory"}, {}},
        {"pinButton", [&] { state.openChat(); }, {}, [&] { return state.pinned(); }},
        {"settingsButton", [&] { state.openMenu(); }, {"openSettings"}, [&] { return !state.menuOpen(); }},
        {"settingsButton", [&] { state.openSettings(); }, {}, [&] { return state.menuOpen() && !state.settingsOpen(); }},
        {"shortcutsButton", [&] { state.openMenu(); }, {}, [&] { return state.shortcutsOpen(); }},
        {"backButton", [&] { state.openShortcuts(); }, {}, [&] { return state.menuOpen(); }},
        {"stopListeningButton",
         [&] {
             state.setVisible(true);
             state.setTitle(QStringLiteral("Listening"));
             state.setPhase(Phase::listening);
             state.setListeningFromMenu(true);
         },
         {"toggleListening"}, {}},
        {"stopSpeakingButton",
         [&] {
             state.setVisible(true);
             state.setTitle(QStringLiteral("Speaking"));
             state.setPhase(Phase::speaking);
         },
         {"Speaker.stop"}, {}},
        {"tile0", [&] { state.openMenu(); }, {"openTasks"}, [&] { return !state.menuOpen(); }},
        {"tile1", [&] { state.openMenu(); }, {"openReminders"}, {}},
        {"tile2", [&] { state.openMenu(); }, {"openMeetings"}, {}},
        {"tile3", [&] { state.openMenu(); }, {"openConnections"}, {}},
        {"tile4", [&] { state.openMenu(); }, {}, [&] { return state.featuresOpen(); }},
        {"talkPill", [&] { state.openMenu(); }, {"toggleListening"}, [&] { return !state.menuOpen(); }},
        {"writePill", [&] { state.openMenu(); }, {"newChat", "openChat"}, [&] { return !state.menuOpen(); }},
        {"permissionChip0", [&] { state.openMenu(); }, {"openPermission:0"}, {}},
        {"permissionChip1", [&] { state.openMenu(); }, {"openPermission:1"}, {}},
        {"permissionChip2", [&] { state.openMenu(); }, {"openPermission:2"}, {}},
        {"permissionChip3", [&] { state.openMenu(); }, {"openPermission:3"}, {}},
        {"updateNoticeAction", [&] { state.openMenu(); state.setUpdateNotice(true); }, {"checkForUpdates"}, {}},
        {"updateButton", [&] { state.setUpdateBlocked(true); }, {"checkForUpdates"}, {}},
        // The tour's Finish hands on where its seal is. Last, since the recorded action leaves
        // the tour open.
        {"tourNext", [&] { state.startOnboarding(5); }, {"finishOnboarding:seal"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        closeAll();
        state.setPinned(false);
        c.set();
        rest(500ms);
        calls.clear();
        speaker.calls.clear();
        views.click(item(c.control));
        QStringList heard = calls;
        for (const QString& call : speaker.calls)
            heard.append(QStringLiteral("Speaker.") + call);
        EXPECT_EQ(heard, c.calls);
        if (c.effect)
            EXPECT_TRUE(c.effect());
    }

    // Settings with unsaved changes asks first and stays open.
    state.completeOnboarding();
    closeAll();
    state.openSettings();
    rest();
    // The page on screen published its own clean flag; this stands for a draft typed since.
    state.setSettingsDirty(true);
    views.click(item("settingsButton"));
    EXPECT_TRUE(state.settingsOpen());
    EXPECT_TRUE(state.settingsExitPrompt());
    state.setSettingsDirty(false);
}

TEST_F(IslandPagesTest, HomeMenuTakesItsHeightWithTheNotices)
{
    show(0, 32);
    state.openMenu();
    struct Case {
        const char* name;
        bool update, offline;
        qreal height;
    };
    // A one-line offline banner measures under 34 and still reserves 34 + 16.
    for (const Case& c : std::vector<Case>{{"home", false, false, 152},
                                           {"home-update", true, false, 195},
                                           {"home-offline", false, true, 152 + 34 + 16},
                                           {"home-both", true, true, 195 + 34 + 16}}) {
        SCOPED_TRACE(c.name);
        state.setUpdateNotice(c.update);
        state.setOfflineNotice(c.offline);
        rest();
        EXPECT_EQ(item("homeMenuPage")->height(), c.height);
        EXPECT_EQ(view->islandSize().height(), 32 + c.height);
        EXPECT_EQ(item("island")->height(), 32 + c.height);
        EXPECT_EQ(shown("updateNoticeBar"), c.update);
        EXPECT_EQ(shown("offlineNoticeBar"), c.offline);
        if (c.offline) {
            EXPECT_GT(state.offlineNoticeContentHeight(), 20);
            EXPECT_LT(state.offlineNoticeContentHeight(), 34);
        }
        views.expectInside(item("homeMenuPage"), QString::fromLatin1(c.name));
        png(QString::fromLatin1(c.name));
    }
    // A long message wraps to three lines at most; the menu grows with the banner.
    Localization::shared().setLanguage(AppLanguage::english);
    settings.set(QStringLiteral("provider"), JSONValue("local"));
    rest();
    const qreal measured = state.offlineNoticeContentHeight();
    EXPECT_GT(measured, 34) << "the local text runs over two lines";
    EXPECT_EQ(item("homeMenuPage")->height(), 195 + measured + 16);
    EXPECT_LE(item("offlineMessage")->property("lineCount").toInt(), 3);
    png(QStringLiteral("home-offline-local"));
    // Back online: the banner goes and its height with it.
    state.setOfflineNotice(false);
    rest();
    EXPECT_EQ(state.offlineNoticeContentHeight(), 0);
    EXPECT_EQ(item("homeMenuPage")->height(), 195);
}

TEST_F(IslandPagesTest, TheConnectionsPageTellsWhyTheServerListIsEmpty)
{
    // A file one wrong-typed member made unreadable: the user learns it where the servers show.
    const QString path = test::TemporaryHome::path() + QStringLiteral("/mcp-servers.json");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"mcpServers":{"files":{"command":"npx","enabled":"yes"}}})");
    file.close();
    MCPRegistry registry(path, nullptr);
    ASSERT_FALSE(registry.notice().isEmpty());
    show(0, 32, {}, &registry);
    state.openConnections();
    rest();
    ASSERT_TRUE(shown("connectionsNotice"));
    EXPECT_EQ(item("connectionsNotice")->property("text").toString(), registry.notice());
    EXPECT_TRUE(item("connectionsNotice")->property("text").toString().contains(QStringLiteral("files.enabled: not a boolean")));
    EXPECT_GT(item("connectionsContent")->height(), item("connectionsNotice")->height());
    png(QStringLiteral("page-connections-notice"));
    // The tile that leads there carries the badge.
    closeAll();
    state.openMenu();
    rest();
    EXPECT_TRUE(view->home()->tiles()[3].toMap().value(QStringLiteral("hasBadge")).toBool());
}

TEST_F(IslandPagesTest, HomeMenuTilesPillsAndChips)
{
    show(0, 32);
    state.openMenu();
    rest();
    const QList<QQuickItem*> discs = views.findAll(QStringLiteral("tileDisc"));
    ASSERT_EQ(discs.size(), 5);
    for (int i = 0; i < 5; ++i) {
        QQuickItem* tile = item(qPrintable(QStringLiteral("tile%1").arg(i)));
        EXPECT_EQ(tile->width(), 68);
        EXPECT_EQ(QSizeF(discs[i]->width(), discs[i]->height()), QSizeF(34, 34));
        if (i > 0)
            EXPECT_EQ(rectIn(qPrintable(QStringLiteral("tile%1").arg(i)), "island").left(),
                      rectIn(qPrintable(QStringLiteral("tile%1").arg(i - 1)), "island").right() + 2);
    }
    EXPECT_EQ(rectIn("tile0", "homeMenuPage").top(), 16);
    const QRectF area = rectIn("actionArea", "homeMenuPage");
    EXPECT_EQ(area.bottom(), 152 - 8) << "the pills and chips stand at the foot of the page";
    EXPECT_EQ(area.center().x(), view->islandSize().width() / 2);
    for (int i = 0; i < 4; ++i) {
        QQuickItem* chip = item(qPrintable(QStringLiteral("permissionChip%1").arg(i)));
        EXPECT_EQ(QSizeF(chip->width(), chip->height()), QSizeF(18, 18));
    }
    EXPECT_FALSE(views.find(QStringLiteral("checklistChip"))) << "only once the tour is done";

    // Colours a decision picks: the talk pill while listening, granted or missing chips.
    EXPECT_EQ(item("talkPill")->property("tint").value<QColor>(), QColor(Qt::white));
    state.setPhase(Phase::listening);
    rest();
    EXPECT_EQ(item("talkPill")->property("tint").value<QColor>(), HomeMenu::talkActiveTint());
    EXPECT_EQ(item("talkPill")->property("icon").toString(), QStringLiteral("waveform"));
    png(QStringLiteral("home-listening"));
    state.setPhase(Phase::idle);
    state.setVoiceChatActive(true);
    rest();
    EXPECT_EQ(item("talkPill")->property("title").toString(), QStringLiteral("Stop"));
    state.setVoiceChatActive(false);
    state.setPermissions({true, false, true, false});
    settings.set(QStringLiteral("onboardingCompleted"), JSONValue(true));
    rest();
    const QList<QQuickItem*> dots = views.findAll(QStringLiteral("statusDot"));
    ASSERT_GE(dots.size(), 4);
    EXPECT_EQ(dots[0]->property("color").value<QColor>(), KitLook::granted());
    EXPECT_EQ(dots[1]->property("color").value<QColor>(), KitLook::missing());
    EXPECT_TRUE(view->home()->checklistShown());
    EXPECT_TRUE(views.find(QStringLiteral("checklistChip")));
    views.hover(item("permissionChip1"));
    views.advance(300ms);
    EXPECT_EQ(view->tips()->tipID(), QStringLiteral("Microphone"));
    EXPECT_DOUBLE_EQ(item("tipBubble")->opacity(), 1);
    png(QStringLiteral("home-chip-tip"));
    views.unhover();
}

TEST_F(IslandPagesTest, PageHostsTakeTheirHeights)
{
    show(0, 32);
    struct Case {
        const char* name;
        std::function<void()> open;
        qreal base;
    };
    const std::vector<Case> cases{
        {"settings", [&] { state.openSettings(); }, 520},  {"tasks", [&] { state.openTasks(); }, 380},
        {"reminders", [&] { state.openReminders(); }, 380}, {"meetings", [&] { state.openMeetings(); }, 430},
        {"features", [&] { state.openFeatures(); }, 430},   {"clipboard", [&] { state.openClipboard(); }, 340},
        {"connections", [&] { state.openConnections(); }, 430},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        closeAll();
        c.open();
        rest();
        const QByteArray name(c.name);
        QQuickItem* host = item(name == "connections" ? "connectionsPage"
                                    : name == "tasks"     ? "tasksPage"
                                    : name == "reminders" ? "remindersPage"
                                    : name == "clipboard" ? "clipboardView"
                                    : name == "features"  ? "featuresPage"
                                    : name == "settings"  ? "settingsPage"
                                                          : "meetingsPage");
        EXPECT_EQ(host->height(), c.base);
        if (name == "clipboard")
            EXPECT_TRUE(shown("emptyState"));
        else
            EXPECT_FALSE(shown("pendingLine"));
        png(QStringLiteral("page-") + QString::fromLatin1(c.name));
        for (qreal dh : {-40.0, 100.0}) {
            state.setDockSizeDelta({0, dh});
            views.settle();
            EXPECT_EQ(host->height(), c.base + dh);
        }
        state.setDockSizeDelta(QSizeF(0, 0));
    }
    state.setDockSizeDelta(QSizeF(0, 0));
    EXPECT_EQ(rectIn("connectionsContent", "connectionsPage").topLeft(), QPointF(16, 12));

    // The drop zone: its dashed outline 14 in from the sides, 76 high in a 90-high page.
    closeAll();
    state.setDropTargeted(true);
    rest();
    EXPECT_EQ(item("dropZonePage")->height(), 90);
    EXPECT_EQ(rectIn("dropOutline", "dropZonePage"), QRectF(14, 0, view->islandSize().width() - 28, 76));
    png(QStringLiteral("page-drop-zone"));

    // The compact status line: 8 without a detail, 28 with one, the detail on one line.
    closeAll();
    state.setVisible(true);
    state.setTitle(QStringLiteral("Reading the screen"));
    rest();
    EXPECT_EQ(item("statusDetailLine")->height(), 8);
    EXPECT_FALSE(shown("statusDetail"));
    state.setDetail(QStringLiteral("Looking for the settings window of the text editor and its preferences tab, then "
                                   "the spelling options"));
    rest();
    EXPECT_EQ(item("statusDetailLine")->height(), 28);
    EXPECT_EQ(item("statusDetailLabel")->property("lineCount").toInt(), 1);
    EXPECT_EQ(rectIn("statusDetail", "statusDetailLine").left(), 22);
    png(QStringLiteral("status-detail-long"));
}

TEST_F(IslandPagesTest, ARingingReminderShowsItsCardAtItsMeasuredHeight)
{
    show(0, 32);
    Reminder r;
    r.id = QUuid::createUuid();
    r.title = QStringLiteral("Call Ada");
    r.fireDate = r.createdAt = clock.now();
    r.firedAt = clock.now();
    state.setReminderAlert(r);
    rest();
    EXPECT_EQ(view->page(), NotchView::Page::reminderAlarm);
    QQuickItem* card = item("reminderAlarm");
    EXPECT_FALSE(shown("standIn"));
    EXPECT_GT(card->implicitHeight(), 0);
    EXPECT_EQ(state.reminderAlertContentHeight(), card->implicitHeight()) << "the island sizes itself by it";
    png(QStringLiteral("reminder-alarm"));
    views.click(item("alarmClose"));
    EXPECT_EQ(calls.back(), QStringLiteral("closeReminderAlarm"));
}

TEST_F(IslandPagesTest, TheTourFillsItsRowAndTheIslandFollowsItsHeight)
{
    show();
    for (int step : {0, 2, 5}) {
        SCOPED_TRACE(step);
        state.startOnboarding(step);
        rest();
        EXPECT_EQ(view->page(), NotchView::Page::onboarding);
        QQuickItem* tour = item("onboardingPage");
        ASSERT_NE(tour, nullptr);
        EXPECT_EQ(state.onboardingContentHeight(), tour->implicitHeight());
        EXPECT_GT(tour->implicitHeight(), 96);
        EXPECT_LT(tour->implicitHeight(), 520);
        EXPECT_EQ(view->islandSize(), QSizeF(415, view->topInset() + tour->implicitHeight()));
    }
    png(QStringLiteral("tour-done"));
    state.completeOnboarding();
    EXPECT_EQ(state.onboardingContentHeight(), 0);
    rest();
    EXPECT_EQ(views.find(QStringLiteral("onboardingPage")), nullptr) << "the tour goes with its step";
}

TEST_F(IslandPagesTest, StandInsSayWhatTheyAreAndHowToGoOn)
{
    show();

    // After a request refused for a missing key the settings open on the AI page with the prompt
    // card above the key field; the local model needs no key.
    AppSettings::shared().setProvider(AIProvider::claude);
    state.setApiKeyPrompt(true);
    state.openSettings();
    rest();
    EXPECT_TRUE(shown("apiKeyPromptCard"));
    EXPECT_TRUE(shown("apiKeyField"));
    png(QStringLiteral("page-settings-key-missing"));
    AppSettings::shared().setProvider(AIProvider::local);
    closeAll();
    rest();
    state.openSettings();
    rest();
    EXPECT_FALSE(shown("apiKeyPromptCard"));
    EXPECT_FALSE(shown("apiKeyField"));
    AppSettings::shared().setProvider(AIProvider::claude);
    state.setApiKeyPrompt(false);
}

TEST_F(IslandPagesTest, ShortcutsPageNamesTheConfiguredKeys)
{
    show(0, 32);
    state.openShortcuts();
    rest();
    const auto caps = [&](int row) {
        QStringList labels;
        QQuickItem* r = item(qPrintable(QStringLiteral("shortcutRow%1").arg(row)));
        for (QQuickItem* cap : views.findAll(QStringLiteral("shortcutCap")))
            if (r && r->isAncestorOf(cap))
                labels.append(cap->property("label").toString());
        return labels;
    };
    const auto labels = [](std::initializer_list<const char*> list) {
        QStringList out;
        for (const char* each : list)
            out.append(QString::fromUtf8(each));
        return out;
    };
    EXPECT_EQ(views.findAll(QStringLiteral("shortcutLabel")).size(), 8);
    EXPECT_EQ(caps(0), labels({"Left Ctrl", "Left Alt"}));
    EXPECT_EQ(caps(1), labels({"Left Ctrl", "Left Alt", "1×"}));
    EXPECT_EQ(caps(3), labels({"Right Ctrl", "2×", "V"}));
    EXPECT_EQ(caps(5), labels({"Right Alt", "Left Ctrl", "1×"}));
    EXPECT_EQ(caps(6), labels({"Enter"}));
    EXPECT_EQ(views.findAll(QStringLiteral("shortcutLabel"))[1]->property("text"),
              views.findAll(QStringLiteral("shortcutLabel"))[5]->property("text"));
    const QRectF column = rectIn("shortcutColumn", "island");
    EXPECT_NEAR(column.center().x(), view->islandSize().width() / 2, 0.5);
    EXPECT_EQ(column.top(), 32 + 14);
    EXPECT_EQ(column.width(), 226);
    views.expectInside(item("shortcutColumn"), QStringLiteral("shortcuts"));
    views.expectInside(item("shortcutsPage"), QStringLiteral("shortcuts"));
    png(QStringLiteral("page-shortcuts"));

    // Other keys for Command and Fn: both Ctrl and both Alt count again.
    show(0, 32, KeyMap::fromSettings(settings));
    state.openShortcuts();
    rest();
    EXPECT_EQ(caps(3), labels({"Right Ctrl", "2×", "V"})) << "the defaults when nothing is stored";
    settings.set(QStringLiteral("hotkeyCommandKey"), JSONValue("leftSuper"));
    settings.set(QStringLiteral("hotkeyFnKey"), JSONValue("menu"));
    show(0, 32, KeyMap::fromSettings(settings));
    state.openShortcuts();
    rest();
    EXPECT_EQ(caps(0), labels({"Ctrl", "Alt"}));
    EXPECT_EQ(caps(3), labels({"Left Super", "2×", "V"}));
    EXPECT_EQ(caps(4), labels({"Menu", "Ctrl"}));
    views.expectInside(item("shortcutColumn"), QStringLiteral("shortcuts-changed"));
    png(QStringLiteral("page-shortcuts-changed-keys"));
}

TEST_F(IslandPagesTest, UpdateRequiredViewMeasuresItselfAndItsButtonLightsUp)
{
    show(0, 32);
    state.openMenu();
    state.setUpdateBlocked(true);
    rest();
    EXPECT_EQ(view->page(), NotchView::Page::updateRequired);
    EXPECT_GT(state.updateBlockedContentHeight(), 96);
    EXPECT_EQ(item("island")->height(), 32 + state.updateBlockedContentHeight());
    EXPECT_EQ(item("updateRequiredView")->height(), state.updateBlockedContentHeight());
    QQuickItem* capsule = item("updateButtonCapsule");
    EXPECT_EQ(capsule->property("color").value<QColor>(), QColor::fromRgbF(1, 1, 1, 0.9f));
    png(QStringLiteral("update-required"));
    views.hover(item("updateButton"));
    views.advance(200ms);
    EXPECT_EQ(capsule->property("color").value<QColor>(), QColor::fromRgbF(1, 1, 1, 1));
    png(QStringLiteral("update-required-hover"));
    EXPECT_EQ(KitLook::updateButtonFill(false, false), QColor::fromRgbF(1, 1, 1, 0.12f));
    EXPECT_EQ(KitLook::updateButtonFill(false, true), QColor::fromRgbF(1, 1, 1, 0.18f));
    views.unhover();
    state.setUpdateBlocked(false);
    rest();
    EXPECT_EQ(state.updateBlockedContentHeight(), 0);
}

TEST(HomeMenuRules, ConnectionsBadgeAndOfflineText)
{
    MCPServerConfig on;
    on.name = QStringLiteral("files");
    MCPServerConfig off = on;
    off.name = QStringLiteral("mail");
    off.enabled = false;
    using S = MCPServerStatus;
    struct Case {
        const char* name;
        QMap<QString, S> statuses;
        bool attention;
    };
    for (const Case& c : std::vector<Case>{
             {"no status", {}, false},
             {"running", {{QStringLiteral("files"), S::running(3)}}, false},
             {"starting", {{QStringLiteral("files"), S::starting()}}, false},
             {"stopped", {{QStringLiteral("files"), S::stopped()}}, false},
             {"failed", {{QStringLiteral("files"), S::failed(QStringLiteral("exit 1"))}}, true},
             {"sign-in", {{QStringLiteral("files"), S::needsAuthorization()}}, true},
             {"client id", {{QStringLiteral("files"), S::needsClientID()}}, true},
             {"disabled and failed", {{QStringLiteral("mail"), S::failed(QStringLiteral("x"))}}, false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HomeMenu::connectionsNeedAttention({on, off}, c.statuses), c.attention);
    }
    EXPECT_EQ(HomeMenu::pageHeight(true, true, 20), 195 + 34 + 16);
    EXPECT_EQ(HomeMenu::pageHeight(false, true, 52), 152 + 52 + 16);

    const QString local = HomeMenu::offlineMessage(QStringLiteral("local"));
    EXPECT_FALSE(local.contains(QStringLiteral("Claude")));
    struct Named {
        std::optional<QString> stored;
        const char* shows;
    };
    for (const Named& n : std::vector<Named>{{std::nullopt, "Claude"},
                                             {QStringLiteral("copilot"), "Claude"},
                                             {QStringLiteral("grok"), "Grok"},
                                             {QStringLiteral("openai"), "OpenAI"}})
        EXPECT_TRUE(HomeMenu::offlineMessage(n.stored).contains(QString::fromLatin1(n.shows))) << n.shows;
}

} // namespace
