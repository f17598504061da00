/*
 * Drives AppState through its public methods and checks the rules that tie its parts together: the
 * status line with its hide timer, the open page, the cards, the collapse when the pointer leaves,
 * the onboarding tour and the dragged size. Many cases sit in tables of small functions, so that
 * one loop applies the same checks to each row, often on a new instance. Delays are tested by
 * advancing a manual clock to one millisecond short of the limit and then onto it. What must
 * outlive an instance is read back from the settings store or from a second AppState built over
 * it.
 */
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/SettingsStore.h"
#include "guides/OnboardingStep.h"
#include "mcp/MCPConnectionPrompt.h"
#include "meetings/MeetingDetector.h"
#include "reminders/Reminder.h"
#include "state/AppState.h"
#include "support/ManualClock.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QtCore/QFile>

using namespace vorlex;
using namespace std::chrono_literals;
using Phase = AppState::Phase;
using RestorePanel = AppState::RestorePanel;

namespace {

// Gives each test a manual clock, a settings store and one AppState over them. The members are
// built in the order they are declared and destroyed in reverse, so the clock and the settings
// exist before the state and outlast it.
class AppStateTest : public testing::Test {
protected:
    static QString settingsPath() { return test::TemporaryHome::path() + QStringLiteral("/settings.json"); }

    // A fresh instance over the same settings file, as at the next launch.
    std::unique_ptr<AppState> relaunch() { return std::make_unique<AppState>(settings); }

    // Expected titles go through the same lookup as the state's own, so the tests do not depend on
    // the language in use.
    static QString text(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

    test::ManualClock clock;
    SettingsStore settings{settingsPath()};
    // relaunch() reads settings, so this member has to stay below it.
    std::unique_ptr<AppState> owned = relaunch();
    AppState& state = *owned;
};

// One way of writing the status line and what must show afterwards. The title is a function, so a
// localized text is looked up when the row is checked and not while the table is being built.
struct StatusCase {
    const char* name;
    std::function<void(AppState&)> write;
    Phase phase;
    std::function<QString()> title;
    QString detail;
    // Nothing for the phases that stay until replaced.
    std::optional<Clock::Duration> hidesAfter;
};

TEST_F(AppStateTest, EveryStatusWriterShowsItsPhaseAndHidesOnItsOwnTime)
{
    // Rows with a duration come from the show methods that start a hide timer: 2 s for a quick
    // success or a notice, 5 s for a normal success, 6 s for a failure. The task strip also has a
    // show method but no timer.
    const std::vector<StatusCase> cases{
        {"listening", [](AppState& s) { s.beginInteraction(Phase::listening, "Listening", ""); }, Phase::listening,
         [] { return QStringLiteral("Listening"); }, "", std::nullopt},
        {"thinking", [](AppState& s) { s.beginInteraction(Phase::thinking, "Thinking", "a"); }, Phase::thinking,
         [] { return QStringLiteral("Thinking"); }, "a", std::nullopt},
        {"acting", [](AppState& s) { s.setStatus(Phase::acting, QStringLiteral("Click Send"), QString()); },
         Phase::acting, [] { return QStringLiteral("Click Send"); }, "", std::nullopt},
        {"confirming", [](AppState& s) { s.setPhase(Phase::confirming); s.setVisible(true); }, Phase::confirming,
         [] { return QString(); }, "", std::nullopt},
        {"speaking", [](AppState& s) { s.setStatus(Phase::speaking); }, Phase::speaking, [] { return QString(); }, "",
         std::nullopt},
        {"quick success", [](AppState& s) { s.showSuccess(true); }, Phase::success, [] { return text("status.ok"); },
         "", 2s},
        {"success", [](AppState& s) { s.showSuccess(false); }, Phase::success, [] { return text("status.ok"); }, "",
         5s},
        {"failure", [](AppState& s) { s.showFailure("No network"); }, Phase::failure,
         [] { return text("status.problem"); }, "No network", 6s},
        {"notice", [](AppState& s) { s.showNotice("Copied", "3 lines"); }, Phase::notice,
         [] { return QStringLiteral("Copied"); }, "3 lines", 2s},
        {"task strip", [](AppState& s) { s.showTaskStrip("2 tasks running"); }, Phase::task,
         [] { return QStringLiteral("2 tasks running"); }, "", std::nullopt},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        AppState fresh(settings);
        // A level other than zero is set first, so the later check proves that a timed status
        // resets it and does not merely find the initial value.
        fresh.setLevel(0.7);
        c.write(fresh);
        EXPECT_EQ(fresh.phase(), c.phase);
        EXPECT_EQ(fresh.title(), c.title());
        EXPECT_EQ(fresh.detail(), c.detail);
        EXPECT_TRUE(fresh.visible());
        if (!c.hidesAfter) {
            // Sixty seconds is ten times the longest hide delay in the table, so a timer started
            // by mistake would have fired.
            clock.advance(60s);
            EXPECT_EQ(fresh.phase(), c.phase);
            EXPECT_TRUE(fresh.visible());
            continue;
        }
        EXPECT_EQ(fresh.level(), 0);
        // For a failure this goes to 5999 ms, where the line must still show; the next millisecond
        // reaches 6 s and must clear phase, title and detail together.
        clock.advance(*c.hidesAfter - 1ms);
        EXPECT_TRUE(fresh.visible());
        clock.advance(1ms);
        EXPECT_FALSE(fresh.visible());
        EXPECT_EQ(fresh.phase(), Phase::idle);
        EXPECT_EQ(fresh.title(), QString());
        EXPECT_EQ(fresh.detail(), QString());
    }
    // The success and failure rows compare two results of the same lookup, which would also agree
    // if both were the bare key. This makes sure that a real text came back.
    EXPECT_FALSE(text("status.problem").startsWith(QStringLiteral("status.")));
}

TEST_F(AppStateTest, ANewTimedStatusReplacesTheRunningHideTimer)
{
    state.showSuccess(false);
    clock.advance(3s);
    state.showNotice("Copied", "");
    // The success timer would fire at 5 s: the notice stays until 2 s after it was shown.
    clock.advance(1999ms);
    EXPECT_EQ(state.phase(), Phase::notice);
    EXPECT_TRUE(state.visible());
    clock.advance(1ms);
    EXPECT_FALSE(state.visible());
    EXPECT_EQ(clock.pendingTimers(), 0);

    // A new interaction stops a pending hide altogether.
    state.showFailure("x");
    state.beginInteraction(Phase::listening, "Listening", "");
    // Ten seconds is past the 6 s a failure stays, so a hide timer left over from it would have
    // cleared the listening status by now.
    clock.advance(10s);
    EXPECT_EQ(state.phase(), Phase::listening);
    EXPECT_TRUE(state.visible());
}

TEST_F(AppStateTest, SetStatusLeavesTheHideTimerAndTheUnnamedFieldsAlone)
{
    state.showSuccess(true);
    clock.advance(1s);
    // Only the phase and title change here. The quick success timer started one second earlier
    // keeps running and hides the new status at its original 2 s, so code that wants a lasting
    // status after a timed one has to use beginInteraction instead.
    state.setStatus(Phase::thinking, QStringLiteral("Thinking"));
    clock.advance(1s);
    EXPECT_FALSE(state.visible());
    EXPECT_EQ(state.phase(), Phase::idle);

    state.beginInteraction(Phase::acting, "Step", "old");
    state.setLevel(0.5);
    // An empty optional means "leave this field", which is different from an empty string, which
    // would clear the text. Only the detail is replaced.
    state.setStatus(std::nullopt, std::nullopt, QStringLiteral("new"));
    EXPECT_EQ(state.phase(), Phase::acting);
    EXPECT_EQ(state.title(), QStringLiteral("Step"));
    EXPECT_EQ(state.detail(), QStringLiteral("new"));
    EXPECT_EQ(state.level(), 0.5);
}

TEST_F(AppStateTest, TheTaskStripTakesOnlyAnIdleHiddenLine)
{
    state.showSuccess(false);
    // The strip has the lowest claim on the line: while a success is showing the call is dropped,
    // not queued, which is why it is made again after the 5 s have passed.
    state.showTaskStrip("1 task running");
    EXPECT_EQ(state.phase(), Phase::success);
    clock.advance(5s);
    state.showTaskStrip("1 task running");
    EXPECT_EQ(state.phase(), Phase::task);
    EXPECT_TRUE(state.visible());

    // A strip that is already showing may be updated. Only its title changes then, so a detail and
    // level set in between stay.
    state.setDetail(QStringLiteral("kept"));
    state.setLevel(0.3);
    state.showTaskStrip("2 tasks running");
    EXPECT_EQ(state.title(), QStringLiteral("2 tasks running"));
    EXPECT_EQ(state.detail(), QStringLiteral("kept"));
    EXPECT_EQ(state.level(), 0.3);
    // The strip starts no hide timer; it stays until something replaces or hides it.
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(AppStateTest, BeginInteractionClearsPagesCardsAndTheSessionList)
{
    // The session list opened from the chat: only the list closes.
    state.openChat();
    // With historyReturnsToChat set, the list lies over the chat. Starting an interaction takes
    // away the list, leaves the chat open and does not touch the restore panel, which is set to
    // features here so that a change would be noticed.
    state.setChatHistoryOpen(true);
    state.setHistoryReturnsToChat(true);
    state.setRestorePanel(RestorePanel::features);
    state.setApprovalRequest(ApprovalRequest{QUuid::createUuid(), "Clean up", "rm -rf build", QString()});
    state.setApprovalContentHeight(140);
    state.setReminderAlert(Reminder{});
    state.setMcpPrompt(MCPConnectionPrompt{"files", "Files", 4, 1, {"write"}});
    state.beginInteraction(Phase::thinking, "", "");
    EXPECT_TRUE(state.chatOpen());
    EXPECT_FALSE(state.chatHistoryOpen());
    EXPECT_EQ(state.restorePanel(), RestorePanel::features);
    EXPECT_FALSE(state.approvalRequest());
    EXPECT_EQ(state.approvalContentHeight(), 0);
    EXPECT_FALSE(state.reminderAlert());
    // The approval request and the reminder alert are dropped by the new interaction, but a
    // pending connection prompt survives it.
    EXPECT_TRUE(state.mcpPrompt());

    // Opened from the menu: the chat closes too and the menu is what comes back.
    state.setChatHistoryOpen(true);
    // Without the flag the list does not belong to the chat, so both close, the pin is released
    // and the menu becomes the restore panel in place of features.
    state.setHistoryReturnsToChat(false);
    state.setPinned(true);
    state.beginInteraction(Phase::listening, "", "");
    EXPECT_FALSE(state.chatOpen());
    EXPECT_FALSE(state.pinned());
    EXPECT_EQ(state.restorePanel(), RestorePanel::menu);

    // The meetings page closes together with its detail, and the pin goes with it.
    state.openMeetings();
    state.setMeetingDetailID(QUuid::createUuid());
    state.setPinned(true);
    state.beginInteraction(Phase::listening, "", "");
    EXPECT_FALSE(state.meetingsOpen());
    EXPECT_TRUE(state.meetingDetailID().isNull());
    EXPECT_FALSE(state.pinned());

    state.openTasks();
    state.setTaskDetailID(QUuid::createUuid());
    state.beginInteraction(Phase::listening, "", "");
    EXPECT_FALSE(state.tasksOpen());
    // Unlike the meeting detail, the chosen task is kept when its page is closed this way.
    EXPECT_FALSE(state.taskDetailID().isNull());
}

TEST_F(AppStateTest, ClearingACardForgetsItsMeasuredHeight)
{
    // Hides the differences between the cards: set shows or clears one, measure stores the height
    // reported for its content, and height reads that back. Two of the cards are plain flags and
    // the others are optionals.
    struct Card {
        const char* name;
        std::function<void(bool)> set;
        std::function<void(double)> measure;
        std::function<double()> height;
    };
    AppState& s = state;
    const std::vector<Card> cards{
        {"meeting", [&](bool on) { s.setMeetingPrompt(on ? std::optional(MeetingDetector::Detection{MeetingSource::zoom, "us.zoom.xos", "Standup", "zoom:1"}) : std::nullopt); },
         [&](double h) { s.setMeetingPromptContentHeight(h); }, [&] { return s.meetingPromptContentHeight(); }},
        {"mcp", [&](bool on) { s.setMcpPrompt(on ? std::optional(MCPConnectionPrompt{"git", "Git", 3, 1, {"push"}}) : std::nullopt); },
         [&](double h) { s.setMcpPromptContentHeight(h); }, [&] { return s.mcpPromptContentHeight(); }},
        {"reminder", [&](bool on) { s.setReminderAlert(on ? std::optional(Reminder{}) : std::nullopt); },
         [&](double h) { s.setReminderAlertContentHeight(h); }, [&] { return s.reminderAlertContentHeight(); }},
        {"approval", [&](bool on) { s.setApprovalRequest(on ? std::optional(ApprovalRequest{}) : std::nullopt); },
         [&](double h) { s.setApprovalContentHeight(h); }, [&] { return s.approvalContentHeight(); }},
        {"update", [&](bool on) { s.setUpdateBlocked(on); }, [&](double h) { s.setUpdateBlockedContentHeight(h); },
         [&] { return s.updateBlockedContentHeight(); }},
        {"offline", [&](bool on) { s.setOfflineNotice(on); }, [&](double h) { s.setOfflineNoticeContentHeight(h); },
         [&] { return s.offlineNoticeContentHeight(); }},
        {"tour", [&](bool on) { s.setOnboardingStep(on ? std::optional(3) : std::nullopt); },
         [&](double h) { s.setOnboardingContentHeight(h); }, [&] { return s.onboardingContentHeight(); }},
    };
    for (const Card& card : cards) {
        SCOPED_TRACE(card.name);
        card.set(true);
        card.measure(180);
        // Setting a card again while it shows must keep the 180 already measured. Only clearing it
        // returns the height to 0, so the next card does not start with the size of the last one.
        card.set(true);
        EXPECT_EQ(card.height(), 180);
        card.set(false);
        EXPECT_EQ(card.height(), 0);
    }
    // The QML-facing value is a null variant while there is no prompt. With one it is a map, in
    // which the source is given as text, such as "meet", and not as an enum number.
    EXPECT_TRUE(s.meetingPromptValue().isNull());
    s.setMeetingPrompt(MeetingDetector::Detection{MeetingSource::meet, "org.chromium.Chromium", "Review", "meet:abc"});
    EXPECT_EQ(s.meetingPromptValue().toMap().value(QStringLiteral("source")).toString(), QStringLiteral("meet"));
}

// Pairs a method that opens a page with the getter that tells whether the page is open.
struct Opener {
    const char* name;
    std::function<void(AppState&)> open;
    std::function<bool(const AppState&)> isOpen;
};

TEST_F(AppStateTest, EachOpenerLeavesExactlyItsOwnPageOpen)
{
    const std::vector<Opener> openers{
        {"settings", [](AppState& s) { s.openSettings(); }, [](const AppState& s) { return s.settingsOpen(); }},
        {"chat", [](AppState& s) { s.openChat(); }, [](const AppState& s) { return s.chatOpen(); }},
        {"tasks", [](AppState& s) { s.openTasks(); }, [](const AppState& s) { return s.tasksOpen(); }},
        {"reminders", [](AppState& s) { s.openReminders(); }, [](const AppState& s) { return s.remindersOpen(); }},
        {"meetings", [](AppState& s) { s.openMeetings(); }, [](const AppState& s) { return s.meetingsOpen(); }},
        {"connections", [](AppState& s) { s.openConnections(); }, [](const AppState& s) { return s.connectionsOpen(); }},
        {"features", [](AppState& s) { s.openFeatures(); }, [](const AppState& s) { return s.featuresOpen(); }},
        {"clipboard", [](AppState& s) { s.openClipboard(); }, [](const AppState& s) { return s.clipboardOpen(); }},
        {"shortcuts", [](AppState& s) { s.openShortcuts(); }, [](const AppState& s) { return s.shortcutsOpen(); }},
        {"menu", [](AppState& s) { s.openMenu(); }, [](const AppState& s) { return s.menuOpen(); }},
    };
    // Goes through all 10 × 10 pairs, including a page opened over itself. The same state is used
    // throughout, so leftovers from one pair would show up in the next.
    for (const Opener& from : openers) {
        for (const Opener& to : openers) {
            SCOPED_TRACE(std::string(from.name) + " -> " + to.name);
            from.open(state);
            // These are set after the first page opens, because opening a page clears the pin and
            // the session list. Set earlier, they would prove nothing about the second opener.
            state.setPinned(true);
            state.setChatHistoryOpen(true);
            state.setSettingsExitPrompt(true);
            state.showNotice("kept", "");
            to.open(state);
            // Rows are told apart by address: the one entry that is the target must report open,
            // and the other nine must report closed.
            for (const Opener& other : openers)
                EXPECT_EQ(other.isOpen(state), &other == &to) << other.name;
            EXPECT_FALSE(state.pinned());
            EXPECT_FALSE(state.chatHistoryOpen());
            // Only leaving the settings page takes its banner down.
            EXPECT_EQ(state.settingsExitPrompt(), std::string_view(to.name) == "settings");
            // Changing pages leaves the status line alone. The clock does not move in this loop,
            // so the notice cannot have run out.
            EXPECT_EQ(state.phase(), Phase::notice);
        }
    }

    state.openTasks();
    state.setTaskDetailID(QUuid::createUuid());
    // Opening a page again also starts it afresh: the task detail gives way to the list, the
    // clipboard selection returns to 0 and the measured chat height is forgotten.
    state.openTasks();
    EXPECT_TRUE(state.taskDetailID().isNull());
    state.openClipboard();
    state.setClipboardSelection(4);
    state.setChatContentHeight(300);
    state.openClipboard();
    EXPECT_EQ(state.clipboardSelection(), 0);
    state.openChat();
    EXPECT_EQ(state.chatContentHeight(), 0);
}

TEST_F(AppStateTest, TheOpenersWithAnIdShowItsDetail)
{
    // Lets tasks and meetings share one set of checks. showDetail writes the detail id directly,
    // without going through the opener.
    struct Row {
        const char* name;
        std::function<void(AppState&, const QUuid&)> open;
        std::function<bool(const AppState&)> isOpen;
        std::function<QUuid(const AppState&)> detail;
        std::function<void(AppState&, const QUuid&)> showDetail;
    };
    const std::vector<Row> rows{
        {"tasks", [](AppState& s, const QUuid& id) { s.openTasks(id); }, [](const AppState& s) { return s.tasksOpen(); },
         [](const AppState& s) { return s.taskDetailID(); }, [](AppState& s, const QUuid& id) { s.setTaskDetailID(id); }},
        {"meetings", [](AppState& s, const QUuid& id) { s.openMeetings(id); },
         [](const AppState& s) { return s.meetingsOpen(); }, [](const AppState& s) { return s.meetingDetailID(); },
         [](AppState& s, const QUuid& id) { s.setMeetingDetailID(id); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AppState fresh(settings);
        const QUuid id = QUuid::createUuid();
        fresh.openChat();
        row.open(fresh, id);
        EXPECT_TRUE(row.isOpen(fresh));
        EXPECT_FALSE(fresh.chatOpen());
        EXPECT_EQ(row.detail(fresh), id);

        // Without an id the list shows.
        row.open(fresh, QUuid());
        EXPECT_TRUE(row.isOpen(fresh));
        EXPECT_TRUE(row.detail(fresh).isNull());

        // While the tour runs nothing changes.
        fresh.openMenu();
        // The detail is cleared first, so that a null id at the end shows that the refused opener
        // wrote nothing.
        row.showDetail(fresh, QUuid());
        fresh.setOnboardingStep(2);
        // During the tour the opener has to return before changing anything: the menu stays open,
        // the page stays closed and the id is not stored for later.
        row.open(fresh, id);
        EXPECT_FALSE(row.isOpen(fresh));
        EXPECT_TRUE(fresh.menuOpen());
        EXPECT_TRUE(row.detail(fresh).isNull());
    }
}

TEST_F(AppStateTest, WhileTheTourRunsOnlyTheMenuOpens)
{
    state.openSettings();
    // Starting the tour closes the page that was open. From then on openers other than the menu's
    // have no effect until the tour ends.
    state.startOnboarding(2);
    EXPECT_FALSE(state.settingsOpen());
    state.openChat();
    state.openSettings();
    EXPECT_FALSE(state.chatOpen());
    EXPECT_FALSE(state.settingsOpen());
    state.openMenu();
    EXPECT_TRUE(state.menuOpen());

    // Hover does nothing either while the tour card shows.
    state.closeMenu();
    // The pointer position is still recorded, although the hover opens nothing.
    state.setMouseInsideNotch(true);
    EXPECT_FALSE(state.menuOpen());
    EXPECT_TRUE(state.mouseInsideNotch());
}

TEST_F(AppStateTest, LeavingCollapsesAfterTheDelayAndReturningReopensThePage)
{
    state.openChat();
    state.setChatHistoryOpen(true);
    state.setMouseInsideNotch(true);
    state.setMouseInsideNotch(false);
    // An open page waits 500 ms after the pointer leaves. At 499 ms the chat must still be there.
    clock.advance(499ms);
    EXPECT_TRUE(state.chatOpen());
    clock.advance(1ms);
    EXPECT_FALSE(state.chatOpen());
    // The collapse remembers the closed page in restorePanel. The session list flag is not
    // cleared, so entering again brings back the chat with its list.
    EXPECT_EQ(state.restorePanel(), RestorePanel::chat);
    EXPECT_TRUE(state.chatHistoryOpen());

    state.setMouseInsideNotch(true);
    EXPECT_TRUE(state.chatOpen());
    EXPECT_TRUE(state.chatHistoryOpen());

    // Only the menu: a quarter of a second.
    state.openMenu();
    // With the menu alone the wait is 250 ms, half of that for a page.
    state.setMouseInsideNotch(false);
    clock.advance(249ms);
    EXPECT_TRUE(state.menuOpen());
    clock.advance(1ms);
    EXPECT_FALSE(state.menuOpen());
    EXPECT_EQ(state.restorePanel(), RestorePanel::menu);

    // Back within the delay: nothing closes.
    state.openSettings();
    state.setMouseInsideNotch(false);
    clock.advance(400ms);
    // Coming back at 400 ms, before the 500 ms are over, must cancel the collapse; the ten seconds
    // that follow would expose a timer still running.
    state.setMouseInsideNotch(true);
    clock.advance(10s);
    EXPECT_TRUE(state.settingsOpen());

    // Pinned: nothing closes however long the pointer stays away.
    state.setPinned(true);
    state.setMouseInsideNotch(false);
    clock.advance(60s);
    EXPECT_TRUE(state.settingsOpen());
    // A pin prevents the countdown from being started at all, rather than being checked when it
    // ends.
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(AppStateTest, TheClipboardPageHasNoRestoreCase)
{
    state.openMenu();
    state.openClipboard();
    state.setMouseInsideNotch(false);
    clock.advance(500ms);
    EXPECT_FALSE(state.clipboardOpen());
    // The clipboard cannot be stored as a page to return to. After it collapses the restore panel
    // is the menu, and entering again opens the menu.
    EXPECT_EQ(state.restorePanel(), RestorePanel::menu);
    state.setMouseInsideNotch(true);
    EXPECT_TRUE(state.menuOpen());
}

TEST_F(AppStateTest, ReturningWithinTheMenuDelayAddsTheRestoredPage)
{
    state.openChat();
    state.setMouseInsideNotch(false);
    clock.advance(500ms);
    ASSERT_EQ(state.restorePanel(), RestorePanel::chat);
    // Raises the menu flag directly, while the chat is still remembered from the collapse above.
    state.setMenuOpen(true);
    state.setMouseInsideNotch(false);
    clock.advance(100ms);
    // Returning after 100 ms, within the menu's 250 ms, cancels the collapse and also opens the
    // remembered page. Menu and chat are then open together, so code must not assume that at most
    // one of these flags is set.
    state.setMouseInsideNotch(true);
    clock.advance(1s);
    EXPECT_TRUE(state.menuOpen());
    EXPECT_TRUE(state.chatOpen());
}

TEST_F(AppStateTest, EnteringWhileTheStatusShowsOpensByPhase)
{
    struct Case {
        const char* name;
        std::function<void(AppState&)> show;
        bool chat;
        bool tasks;
    };
    // Entering over a visible status opens the page that belongs to it: the chat for an answer or
    // running work, the tasks for the strip, and nothing for a failure, a notice or a
    // confirmation. Listening depends on voiceChatActive: with it the chat opens, without it
    // nothing does.
    const std::vector<Case> cases{
        {"success", [](AppState& s) { s.showSuccess(false); }, true, false},
        {"thinking", [](AppState& s) { s.setStatus(Phase::thinking); }, true, false},
        {"acting", [](AppState& s) { s.setStatus(Phase::acting); }, true, false},
        {"speaking", [](AppState& s) { s.setStatus(Phase::speaking); }, true, false},
        {"voice chat", [](AppState& s) { s.setVoiceChatActive(true); s.setStatus(Phase::listening); }, true, false},
        {"talk hotkey", [](AppState& s) { s.setStatus(Phase::listening); }, false, false},
        {"failure", [](AppState& s) { s.showFailure("x"); }, false, false},
        {"notice", [](AppState& s) { s.showNotice("x", ""); }, false, false},
        {"confirming", [](AppState& s) { s.setStatus(Phase::confirming); }, false, false},
        {"task", [](AppState& s) { s.showTaskStrip("1 task"); }, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppState fresh(settings);
        // A remembered page is planted here, so that falling back to the restore panel would open
        // the reminders and fail the check below.
        fresh.setRestorePanel(RestorePanel::reminders);
        c.show(fresh);
        fresh.setMouseInsideNotch(true);
        EXPECT_EQ(fresh.chatOpen(), c.chat);
        EXPECT_EQ(fresh.tasksOpen(), c.tasks);
        EXPECT_FALSE(fresh.remindersOpen());
        EXPECT_FALSE(fresh.menuOpen());
    }
}

TEST_F(AppStateTest, ACardKeepsTheIslandAsItIs)
{
    state.openChat();
    state.setApprovalRequest(ApprovalRequest{QUuid::createUuid(), "Build", "make", QString()});
    // While an approval card shows, leaving does not collapse the island, even after 10 s. Taking
    // the card down does not close the chat by itself either, though the pointer is known to be
    // outside.
    state.setMouseInsideNotch(false);
    clock.advance(10s);
    EXPECT_TRUE(state.chatOpen());
    state.setApprovalRequest(std::nullopt);
    EXPECT_TRUE(state.chatOpen());
    EXPECT_FALSE(state.mouseInsideNotch());
}

TEST_F(AppStateTest, GoBackStepsOutOfListsDetailsAndGuardedSettings)
{
    state.openSettings();
    state.setSettingsDirty(true);
    // With unsaved settings the first step back only raises the exit prompt. A second one while
    // the prompt is up counts as the answer: it leaves for the menu and clears the prompt.
    state.goBack();
    EXPECT_TRUE(state.settingsOpen());
    EXPECT_TRUE(state.settingsExitPrompt());
    state.goBack();
    EXPECT_TRUE(state.menuOpen());
    EXPECT_FALSE(state.settingsOpen());
    EXPECT_FALSE(state.settingsExitPrompt());

    state.openTasks();
    state.setTaskDetailID(QUuid::createUuid());
    // One level at a time: from the detail to the list, then from the list to the menu.
    state.goBack();
    EXPECT_TRUE(state.tasksOpen());
    EXPECT_TRUE(state.taskDetailID().isNull());
    state.goBack();
    EXPECT_TRUE(state.menuOpen());
    EXPECT_FALSE(state.tasksOpen());

    state.openMeetings();
    state.setMeetingDetailID(QUuid::createUuid());
    state.goBack();
    EXPECT_TRUE(state.meetingsOpen());
    EXPECT_TRUE(state.meetingDetailID().isNull());

    state.openChat();
    state.setChatHistoryOpen(true);
    state.setChatContentHeight(200);
    state.setHistoryReturnsToChat(true);
    // From a session list opened in the chat, back returns to the chat and drops the old measured
    // height, 200 here. When the flag is false the same step goes to the menu and closes the chat
    // as well.
    state.goBack();
    EXPECT_TRUE(state.chatOpen());
    EXPECT_FALSE(state.chatHistoryOpen());
    EXPECT_EQ(state.chatContentHeight(), 0);
    state.setChatHistoryOpen(true);
    state.setHistoryReturnsToChat(false);
    state.goBack();
    EXPECT_TRUE(state.menuOpen());
    EXPECT_FALSE(state.chatOpen());
}

TEST_F(AppStateTest, TheNotchIsFreeOnlyWithoutTourCardsWorkOrPages)
{
    EXPECT_TRUE(state.isNotchFree());
    state.openMenu();
    EXPECT_TRUE(state.isNotchFree());
    state.showFailure("x");
    // Neither the open menu nor a failure message counts as being busy. A thinking phase does.
    EXPECT_TRUE(state.isNotchFree());
    state.setStatus(Phase::thinking);
    EXPECT_FALSE(state.isNotchFree());
    // Hiding ends the thinking phase, so the next check fails the notch for the open page alone.
    state.hide();
    state.openReminders();
    EXPECT_FALSE(state.isNotchFree());
    state.openMenu();
    state.setMeetingPrompt(MeetingDetector::Detection{});
    EXPECT_FALSE(state.isNotchFree());
    state.setMeetingPrompt(std::nullopt);
    state.setUpdateBlocked(true);
    EXPECT_FALSE(state.isNotchFree());
    state.setUpdateBlocked(false);
    // Step 0 is a running tour. What counts is whether the optional holds a value, not whether the
    // number is zero.
    state.setOnboardingStep(0);
    EXPECT_FALSE(state.isNotchFree());
}

TEST_F(AppStateTest, TheTourStartsResumesAndEndsThroughSettings)
{
    EXPECT_EQ(state.currentOnboardingStep(), std::nullopt);
    // The raw number is mapped on reading: 1 and 2 both give permissions, and a number outside the
    // range, such as 9, falls back to welcome instead of failing.
    const std::pair<int, OnboardingStep> reads[] = {{0, OnboardingStep::welcome},   {1, OnboardingStep::permissions},
                                                    {2, OnboardingStep::permissions}, {4, OnboardingStep::dictate},
                                                    {5, OnboardingStep::done},      {9, OnboardingStep::welcome}};
    for (const auto& [raw, step] : reads) {
        state.setOnboardingStep(raw);
        EXPECT_EQ(state.currentOnboardingStep(), step) << raw;
    }

    state.openChat();
    state.setPinned(true);
    state.setOnboardingTalkDone(true);
    state.setOnboardingSealFlying(true);
    state.setOnboardingHeldModifiers({true, true, false});
    state.setOnboardingPracticeText(QStringLiteral("hello"));
    // Starting must wipe whatever an earlier run left behind, including practice text, held
    // modifiers and finished marks. It also stores the step at once, so a relaunch can resume at
    // 3.
    state.startOnboarding(3);
    EXPECT_FALSE(state.chatOpen());
    EXPECT_FALSE(state.pinned());
    EXPECT_FALSE(state.onboardingTalkDone());
    EXPECT_FALSE(state.onboardingSealFlying());
    EXPECT_EQ(state.onboardingHeldModifiers(), HeldModifiers{});
    EXPECT_EQ(state.onboardingPracticeText(), QString());
    EXPECT_EQ(state.onboardingStep(), 3);
    EXPECT_EQ(settings.integer(QStringLiteral("onboardingStep")), 3);
    EXPECT_FALSE(settings.boolean(QStringLiteral("onboardingCompleted")));

    state.setOnboardingContentHeight(320);
    state.showNotice("x", "");
    // Completion stores the completed flag and puts the saved step back to 0. It also takes down
    // the notice that is still showing and ends on the menu.
    state.completeOnboarding();
    EXPECT_EQ(state.onboardingStep(), std::nullopt);
    EXPECT_EQ(state.onboardingContentHeight(), 0);
    EXPECT_TRUE(settings.boolean(QStringLiteral("onboardingCompleted")));
    EXPECT_EQ(settings.integer(QStringLiteral("onboardingStep")), 0);
    EXPECT_FALSE(state.visible());
    EXPECT_TRUE(state.menuOpen());
}

TEST_F(AppStateTest, TheDockSizeSnapsIsStoredAndComesBackAtLaunch)
{
    EXPECT_EQ(state.dockSizeDelta(), QSizeF(0, 0));
    state.beginDockResize();
    EXPECT_TRUE(state.dockResizing());
    // Each axis snaps by itself when the drag ends: a distance below 18 becomes 0, so 17.9 is
    // dropped while -18 lies on the limit and stays.
    state.setDockSizeDelta(QSizeF(17.9, -18));
    state.setDockSnapWidth(true);
    state.endDockResize();
    EXPECT_EQ(state.dockSizeDelta(), QSizeF(0, -18));
    EXPECT_FALSE(state.dockResizing());
    EXPECT_FALSE(state.dockSnapWidth());
    EXPECT_EQ(settings.real(QStringLiteral("dockWidthDelta")), 0.0);
    EXPECT_EQ(settings.real(QStringLiteral("dockHeightDelta")), -18.0);

    state.setDockSizeDelta(QSizeF(120.7, 64.2));
    // Ending stores both numbers unrounded, even without a matching begin, and the relaunched
    // state reads them back. The log line drops the fractions: 120.7 × 64.2 is written as 120×64.
    state.endDockResize();
    EXPECT_EQ(relaunch()->dockSizeDelta(), QSizeF(120.7, 64.2));
    flushLog();
    QFile log(Paths::logFile());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(QStringLiteral("Dock boyutu kaydedildi: 120×64 fark.")));
}

TEST_F(AppStateTest, ADragStartsAboveTheFloorOfTheOpenPage)
{
    // The chat can shrink the island only down to its content.
    state.openChat();
    state.setChatContentHeight(500);
    state.setDockSizeDelta(QSizeF(10, -360));
    // Beginning a drag raises a height delta that lies below the floor, so -360 becomes -346 for a
    // content height of 500. The setter itself does not limit the value, and the width is not
    // touched.
    state.beginDockResize();
    EXPECT_EQ(state.dockSizeDelta(), QSizeF(10, -346));
    state.setChatContentHeight(100);
    state.setDockSizeDelta(QSizeF(10, -360));
    // The floor follows the measured content: at a height of 100 the same -360 is raised to -76.
    state.beginDockResize();
    EXPECT_EQ(state.dockSizeDelta(), QSizeF(10, -76));
    state.setChatContentHeight(0);
    state.setDockSizeDelta(QSizeF(10, -50));
    // A height of 0 means the content has not been measured, and then no shrinking is allowed.
    state.beginDockResize();
    EXPECT_EQ(state.dockSizeDelta(), QSizeF(10, 0));

    state.openMenu();
    state.setDockSizeDelta(QSizeF(0, -40));
    // The menu cannot shrink at all, so -40 becomes 0. The tasks page below accepts the same -40
    // unchanged.
    state.beginDockResize();
    EXPECT_EQ(state.dockSizeDelta(), QSizeF(0, 0));

    state.openTasks();
    state.setDockSizeDelta(QSizeF(0, -40));
    state.beginDockResize();
    EXPECT_EQ(state.dockSizeDelta(), QSizeF(0, -40));
}

} // namespace
