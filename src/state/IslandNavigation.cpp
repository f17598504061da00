/*
 * Decides which page of the island is open by writing flags on a shared AppState, and stores the
 * tour step and the dragged size in the settings store. The openers go through open(), which drops
 * a pending collapse, closes the other pages and raises its own flag last. followPointer() either
 * shows a page at once or starts the timer that ends in collapse(), and collapse() records in
 * m_restorePanel what the next hover brings back. The page flags live in AppState, so this class
 * reads them afresh on each call and keeps no copy.
 */
#include "state/IslandNavigation.h"

#include "foundation/JSONValue.h"
#include "foundation/Log.h"
#include "foundation/SettingsStore.h"
#include "guides/OnboardingStep.h"

#include <algorithm>
#include <cmath>

namespace vorlex {
namespace {

using namespace std::chrono_literals;
using Phase = AppState::Phase;

// These strings are the storage keys themselves; changing one orphans the value already saved
// under the old name.
const QString kOnboardingStep = QStringLiteral("onboardingStep");
const QString kOnboardingCompleted = QStringLiteral("onboardingCompleted");
const QString kDockWidthDelta = QStringLiteral("dockWidthDelta");
const QString kDockHeightDelta = QStringLiteral("dockHeightDelta");

// Below this many points an axis of the dragged size snaps back to 0.
constexpr double kDockSnap = 18;

} // namespace

IslandNavigation::IslandNavigation(AppState& state, SettingsStore& settings) : m_state(state), m_settings(settings), m_collapseTask(&state)
{
    // The stored size goes into AppState during construction, so a later beginDockResize() starts
    // from the last saved drag.
    state.setDockSizeDelta(QSizeF(settings.real(kDockWidthDelta), settings.real(kDockHeightDelta)));
}

IslandNavigation::~IslandNavigation() = default;

// The switch has no default label, so a compiler that warns about unhandled enumerators can point
// out a newly added page here and in setPageOpen().
bool IslandNavigation::pageOpen(Page page) const
{
    switch (page) {
    case Page::settings: return m_state.settingsOpen();
    case Page::chat: return m_state.chatOpen();
    case Page::tasks: return m_state.tasksOpen();
    case Page::reminders: return m_state.remindersOpen();
    case Page::meetings: return m_state.meetingsOpen();
    case Page::connections: return m_state.connectionsOpen();
    case Page::features: return m_state.featuresOpen();
    case Page::clipboard: return m_state.clipboardOpen();
    case Page::shortcuts: return m_state.shortcutsOpen();
    case Page::menu: return m_state.menuOpen();
    }
    return false;
}

void IslandNavigation::setPageOpen(Page page, bool open)
{
    switch (page) {
    case Page::settings: m_state.setSettingsOpen(open); break;
    case Page::chat: m_state.setChatOpen(open); break;
    case Page::tasks: m_state.setTasksOpen(open); break;
    case Page::reminders: m_state.setRemindersOpen(open); break;
    case Page::meetings: m_state.setMeetingsOpen(open); break;
    case Page::connections: m_state.setConnectionsOpen(open); break;
    case Page::features: m_state.setFeaturesOpen(open); break;
    case Page::clipboard: m_state.setClipboardOpen(open); break;
    case Page::shortcuts: m_state.setShortcutsOpen(open); break;
    case Page::menu: m_state.setMenuOpen(open); break;
    }
}

// The menu is left out on purpose: with only the menu open, followPointer() still goes on to pick
// a page and uses the shorter collapse delay. The list is written by hand, so a new page has to be
// added here as well as in closeAllBut() and collapse().
bool IslandNavigation::anyPageOpen() const
{
    return m_state.settingsOpen() || m_state.chatOpen() || m_state.tasksOpen() || m_state.remindersOpen()
        || m_state.meetingsOpen() || m_state.connectionsOpen() || m_state.featuresOpen() || m_state.clipboardOpen()
        || m_state.shortcutsOpen();
}

// Openers.

void IslandNavigation::closeAllBut(std::optional<Page> own)
{
    // An empty own differs from every page, so std::nullopt closes all of them, as
    // startOnboarding() needs.
    if (own != Page::menu)
        m_state.setMenuOpen(false);
    if (own != Page::settings)
        m_state.setSettingsOpen(false);
    // The page named by own is skipped rather than closed and reopened, so opening a page that is
    // already open causes no false step in between.
    for (Page page : {Page::chat, Page::tasks, Page::reminders, Page::meetings, Page::connections, Page::features,
                      Page::clipboard, Page::shortcuts})
        if (page != own)
            setPageOpen(page, false);
    m_state.setChatHistoryOpen(false);
    m_state.setPinned(false);
}

void IslandNavigation::open(Page own, const std::function<void()>& extraWrites)
{
    // Without this cancel, a timer started when the pointer left could fire later and close the
    // page being opened.
    m_collapseTask.cancel();
    closeAllBut(own);
    // The extra writes run before the flag goes up, so whatever reacts to the flag already finds
    // the detail id, selection or height in place.
    if (extraWrites)
        extraWrites();
    setPageOpen(own, true);
}

void IslandNavigation::openMenu()
{
    // This opener sets the restore panel itself; pages opened by the others become the restore
    // panel when collapse() finds them open.
    open(Page::menu, [this] { m_restorePanel = RestorePanel::menu; });
}

void IslandNavigation::closeMenu()
{
    m_collapseTask.cancel();
    m_state.setMenuOpen(false);
}

void IslandNavigation::openSettings() { open(Page::settings); }

void IslandNavigation::openChat()
{
    open(Page::chat, [this] { m_state.setChatContentHeight(0); });
}

void IslandNavigation::openTasks(const QUuid& taskID)
{
    // Capturing the id by reference holds because open() runs the lambda before it returns and
    // does not keep it.
    open(Page::tasks, [&] { m_state.setTaskDetailID(taskID); });
}

void IslandNavigation::openReminders() { open(Page::reminders); }

void IslandNavigation::openMeetings(const QUuid& meetingID)
{
    open(Page::meetings, [&] { m_state.setMeetingDetailID(meetingID); });
}

void IslandNavigation::openConnections() { open(Page::connections); }

void IslandNavigation::openFeatures() { open(Page::features); }

void IslandNavigation::openClipboard()
{
    open(Page::clipboard, [this] { m_state.setClipboardSelection(0); });
}

void IslandNavigation::openShortcuts() { open(Page::shortcuts); }

// Hover.

void IslandNavigation::followPointer(bool inside)
{
    // Both directions cancel first: a returning pointer keeps the island open, and a repeated
    // leave restarts the full delay.
    m_collapseTask.cancel();
    if (inside) {
        if (anyPageOpen())
            return;
        // While the island is visible the phase picks the page, and a phase not listed opens
        // nothing. The return keeps m_restorePanel out of it either way.
        if (m_state.visible()) {
            const Phase phase = m_state.phase();
            if (phase == Phase::task)
                m_state.setTasksOpen(true);
            else if (phase == Phase::success || phase == Phase::speaking || phase == Phase::thinking
                     || phase == Phase::acting || (phase == Phase::listening && m_state.voiceChatActive()))
                m_state.setChatOpen(true);
            return;
        }
        // At most one entry matches, since each panel appears once in the table. The flag is set
        // directly, without the closing and unpinning that open() does.
        for (const auto& [page, panel] : kRestoreOrder)
            if (panel == m_restorePanel)
                setPageOpen(page, true);
        return;
    }
    if (m_state.pinned())
        return;
    // An island that shows only the menu or the status line collapses faster.
    m_collapseTask.start(anyPageOpen() ? 500ms : 250ms, [this] { collapse(); });
}

void IslandNavigation::collapse()
{
    // The first open page in table order wins, so settings beats the menu if both flags are set.
    // The clipboard has no entry and leaves the earlier value alone: collapse from chat, open the
    // clipboard, collapse again, and the next hover restores chat.
    for (const auto& [page, panel] : kRestoreOrder) {
        if (pageOpen(page)) {
            m_restorePanel = panel;
            break;
        }
    }
    m_state.setMenuOpen(false);
    m_state.setSettingsOpen(false);
    for (Page page : {Page::chat, Page::tasks, Page::reminders, Page::meetings, Page::connections, Page::features,
                      Page::shortcuts, Page::clipboard})
        setPageOpen(page, false);
}

// Back and leave.

void IslandNavigation::goBack()
{
    // Checks run from the innermost view outwards, and each handled level returns, so one press
    // goes back one level. The session list leads to the menu unless it was opened from the chat
    // page, in which case chat simply stays open.
    if (m_state.chatOpen() && m_state.chatHistoryOpen()) {
        m_state.setChatHistoryOpen(false);
        m_state.setChatContentHeight(0);
        if (!m_historyReturnsToChat)
            openMenu();
        return;
    }
    if (m_state.tasksOpen() && !m_state.taskDetailID().isNull()) {
        m_state.setTaskDetailID({});
        return;
    }
    if (m_state.meetingsOpen() && !m_state.meetingDetailID().isNull()) {
        m_state.setMeetingDetailID({});
        return;
    }
    if (requestLeaveSettings())
        openMenu();
}

// Returns whether the caller may leave. With unsaved changes the first call raises the prompt and
// returns false; a second call while the prompt is up clears it and returns true, so asking again
// counts as confirmation.
bool IslandNavigation::requestLeaveSettings()
{
    if (m_state.settingsOpen() && m_state.settingsDirty() && !m_state.settingsExitPrompt()) {
        m_state.setSettingsExitPrompt(true);
        return false;
    }
    m_state.setSettingsExitPrompt(false);
    return true;
}

// Tour.

void IslandNavigation::startOnboarding(int step)
{
    m_collapseTask.cancel();
    closeAllBut(std::nullopt);
    // Resets the hover target too, so a page remembered from before the tour is not what comes
    // back.
    m_restorePanel = RestorePanel::menu;
    m_state.setOnboardingTalkDone(false);
    m_state.setOnboardingSealFlying(false);
    m_state.setOnboardingHeldModifiers({});
    m_state.setOnboardingPracticeText(QString());
    m_state.setOnboardingStep(step);
    m_settings.set(kOnboardingStep, JSONValue(step));
}

void IslandNavigation::completeOnboarding()
{
    // An empty step means no tour is running, and currentOnboardingStep() then returns nothing.
    // The stored step goes back to 0, with completion kept under its own key.
    m_state.setOnboardingStep(std::nullopt);
    m_settings.set(kOnboardingCompleted, JSONValue(true));
    m_settings.set(kOnboardingStep, JSONValue(0));
    m_state.hide();
    openMenu();
}

void IslandNavigation::moveOnboarding(int step)
{
    m_state.setOnboardingStep(step);
    m_settings.set(kOnboardingStep, JSONValue(step));
}

std::optional<OnboardingStep> IslandNavigation::currentOnboardingStep() const
{
    const std::optional<int>& raw = m_state.onboardingStep();
    if (!raw)
        return std::nullopt;
    // 1 was the permissions step of an earlier tour that a stored value may still name.
    if (*raw == 1)
        return OnboardingStep::permissions;
    // A number that matches no known step falls back to the welcome step, so a running tour always
    // yields a step.
    return onboardingStepFrom(*raw).value_or(OnboardingStep::welcome);
}

// Dock size.

void IslandNavigation::beginDockResize()
{
    // Only the starting size is adjusted here. With neither the menu nor the chat open, the stored
    // height is used unchanged.
    QSizeF delta = m_state.dockSizeDelta();
    if (m_state.menuOpen()) {
        delta.setHeight(std::max(delta.height(), 0.0));
    } else if (m_state.chatOpen()) {
        // The chat may be shorter than its page: the drag may shrink the island down to the
        // content, never below it.
        const double content = m_state.chatContentHeight();
        // Content of 200 gives a floor of -176, so a height delta of -250 starts at -176 while
        // -100 stays. Content of 500 counts as 370 and gives -346. An unmeasured height of 0
        // allows no shrinking at all.
        const double floor = content <= 0 ? 0 : 24 - std::min(content, 370.0);
        delta.setHeight(std::max(delta.height(), floor));
    }
    m_state.setDockSizeDelta(delta);
    m_state.setDockResizing(true);
}

void IslandNavigation::endDockResize()
{
    m_state.setDockResizing(false);
    m_state.setDockSnapWidth(false);
    m_state.setDockSnapHeight(false);
    QSizeF delta = m_state.dockSizeDelta();
    // The axes snap separately and in both directions: -17 becomes 0, while 18 and -18 are kept
    // because the comparison is strict.
    if (std::fabs(delta.width()) < kDockSnap)
        delta.setWidth(0);
    if (std::fabs(delta.height()) < kDockSnap)
        delta.setHeight(0);
    // State and settings receive the same snapped values with their fractions; only the log line
    // truncates, showing -20.7 as -20.
    m_state.setDockSizeDelta(delta);
    m_settings.set(kDockWidthDelta, JSONValue(delta.width()));
    m_settings.set(kDockHeightDelta, JSONValue(delta.height()));
    logInfo(QStringLiteral("Dock boyutu kaydedildi: %1×%2 fark.")
                .arg(qint64(std::trunc(delta.width())))
                .arg(qint64(std::trunc(delta.height()))));
}

} // namespace vorlex
