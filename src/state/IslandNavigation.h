#pragma once

#include "state/AppState.h"
#include "state/QueuedTimer.h"

#include <functional>
#include <optional>
#include <utility>

namespace vorlex {

// Which page of the island is open (the flags are AppState's): the openers, the hover
// collapse and restore, the back action with the unsaved-settings guard, the first-run tour's
// progress and the size the user drags the island to, with their settings keys. Its openers do
// not look at the tour: AppState's, which every caller uses, do nothing while it runs; nor does
// followPointer look at the cards, which AppState checks first.
class IslandNavigation {
public:
    using RestorePanel = AppState::RestorePanel;

    // Reads the dragged size stored at the last drag.
    IslandNavigation(AppState& state, SettingsStore& settings);
    ~IslandNavigation();
    IslandNavigation(const IslandNavigation&) = delete;
    IslandNavigation& operator=(const IslandNavigation&) = delete;

    void openMenu();
    void closeMenu();
    void openSettings();
    void openChat();
    // A null id shows the list.
    void openTasks(const QUuid& taskID);
    void openReminders();
    // A null id shows the list.
    void openMeetings(const QUuid& meetingID);
    void openConnections();
    void openFeatures();
    void openClipboard();
    void openShortcuts();

    // Reopens the page to restore when the pointer came back, or starts the collapse timer
    // when it left.
    void followPointer(bool inside);
    void goBack();
    bool requestLeaveSettings();
    // One of the nine pages, not the home menu.
    bool anyPageOpen() const;

    void startOnboarding(int step);
    void completeOnboarding();
    // A move of the tour's footer: the new step is shown and stored at once, so a launch after
    // a quit reopens where the user left.
    void moveOnboarding(int step);
    std::optional<OnboardingStep> currentOnboardingStep() const;

    void beginDockResize();
    void endDockResize();

    RestorePanel restorePanel() const { return m_restorePanel; }
    void setRestorePanel(RestorePanel panel) { m_restorePanel = panel; }
    bool mouseInsideNotch() const { return m_mouseInsideNotch; }
    void setMouseInsideNotch(bool inside) { m_mouseInsideNotch = inside; }
    // The session list was opened from the chat page: closing it returns there.
    bool historyReturnsToChat() const { return m_historyReturnsToChat; }
    void setHistoryReturnsToChat(bool value) { m_historyReturnsToChat = value; }

private:
    // The ten places the island can show, in the order the rules list them.
    enum class Page { settings, chat, tasks, reminders, meetings, connections, features, clipboard, shortcuts, menu };

    // Each page with a restore case, in the order a collapse looks for the open one.
    static constexpr std::pair<Page, RestorePanel> kRestoreOrder[] = {
        {Page::settings, RestorePanel::settings},       {Page::chat, RestorePanel::chat},
        {Page::tasks, RestorePanel::tasks},             {Page::reminders, RestorePanel::reminders},
        {Page::meetings, RestorePanel::meetings},       {Page::connections, RestorePanel::connections},
        {Page::features, RestorePanel::features},       {Page::shortcuts, RestorePanel::shortcuts},
        {Page::menu, RestorePanel::menu},
    };

    bool pageOpen(Page page) const;
    void setPageOpen(Page page, bool open);
    // Closes the menu, settings and every page but own, the session list and the pin.
    void closeAllBut(std::optional<Page> own);
    // Every opener: cancels the collapse, closes all else, applies its extra writes and sets
    // its own flag last.
    void open(Page own, const std::function<void()>& extraWrites = {});
    void collapse();

    AppState& m_state;
    SettingsStore& m_settings;
    RestorePanel m_restorePanel = RestorePanel::menu;
    bool m_mouseInsideNotch = false;
    bool m_historyReturnsToChat = false;
    QueuedTimer m_collapseTask;
};

} // namespace vorlex
