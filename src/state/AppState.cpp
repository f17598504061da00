/*
 * Joins the published fields to the status line, the island navigation and the active chat, and
 * applies the rules that involve more than one of them. Setters store a value, notify when it
 * really changed, and reset the measured height or banner that depended on it. beginInteraction
 * clears the island before a new status shows, while blockingCardShows and tourRuns decide whether
 * pointer moves and page openers get through to the navigation. Much of the rest passes calls on
 * to the part that does the work, and the chat reports back through this object's signals.
 */
#include "state/AppState.h"

#include "foundation/SettingsStore.h"
#include "guides/OnboardingStep.h"
#include "llm/AttachmentTextExtractor.h"
#include "mcp/MCPConnectionPrompt.h"
#include "meetings/MeetingDetector.h"
#include "reminders/Reminder.h"
#include "state/ActiveChat.h"
#include "state/IslandNavigation.h"
#include "state/QmlValues.h"
#include "state/StatusLine.h"

namespace vorlex {
namespace {

// The instance constructed last, or null; not an owning pointer.
AppState* g_shared = nullptr;

} // namespace

// Defined here so that the header needs only forward declarations of these record types. The
// constructor and destructor must therefore stay in this file, where the type is complete.
struct AppState::Cards {
    std::optional<MeetingDetector::Detection> meetingPrompt;
    std::optional<MCPConnectionPrompt> mcpPrompt;
    std::optional<Reminder> reminderAlert;
};

// Each shorter constructor delegates to the next, so the connections and g_shared are set in one
// place, the last of them.
AppState::AppState(QObject* parent) : AppState(SettingsStore::shared(), parent) {}

AppState::AppState(SettingsStore& settings, QObject* parent)
    : AppState(settings,
               [](const ChatAttachment& attachment, const CancelToken& token) {
                   // The chat calls this on its extraction thread. The lambda captures nothing, so
                   // it touches no state of this object.
                   return AttachmentTextExtractor::text(attachment, token);
               },
               parent)
{
}

// The parts receive *this while it is still being constructed. Members are destroyed in reverse
// order, so m_chat goes first and waits for its worker while the QObject base that the worker
// posts to still exists.
AppState::AppState(SettingsStore& settings, TextExtractor extractor, QObject* parent)
    : QObject(parent), m_cards(std::make_unique<Cards>()), m_status(std::make_unique<StatusLine>(*this)),
      m_navigation(std::make_unique<IslandNavigation>(*this, settings)),
      m_chat(std::make_unique<ActiveChat>(*this, std::move(extractor)))
{
    // showsPendingAttachments is computed from the history flag and the pending list, so a change
    // of either must announce it. The signal can therefore fire although the result is the same,
    // for instance when a second file is added.
    connect(this, &AppState::chatHistoryOpenChanged, this, &AppState::showsPendingAttachmentsChanged);
    connect(this, &AppState::chatPendingAttachmentsChanged, this, &AppState::showsPendingAttachmentsChanged);
    g_shared = this;
}

AppState::~AppState()
{
    // Only the current instance clears the pointer: if A is made, then B, destroying A leaves
    // shared() at B.
    if (g_shared == this)
        g_shared = nullptr;
}

AppState* AppState::shared() { return g_shared; }

// Fields with a rule or a record.

const std::optional<MeetingDetector::Detection>& AppState::meetingPrompt() const { return m_cards->meetingPrompt; }
const std::optional<MCPConnectionPrompt>& AppState::mcpPrompt() const { return m_cards->mcpPrompt; }
const std::optional<Reminder>& AppState::reminderAlert() const { return m_cards->reminderAlert; }
// These references point into the chat's own vectors. Copy what is needed before a call that
// changes the chat, since an append can move the elements.
const std::vector<ChatMessage>& AppState::chatMessages() const { return m_chat->messages(); }
const std::vector<ChatAttachment>& AppState::chatPendingAttachments() const { return m_chat->pendingAttachments(); }
const std::vector<ChatSessionSummary>& AppState::chatSessions() const { return m_chat->sessions(); }
const QUuid& AppState::streamingMessageID() const { return m_chat->streamingMessageID(); }

QVariant AppState::meetingPromptValue() const { return QmlValues::optional(m_cards->meetingPrompt); }
QVariant AppState::mcpPromptValue() const { return QmlValues::optional(m_cards->mcpPrompt); }
QVariant AppState::reminderAlertValue() const { return QmlValues::optional(m_cards->reminderAlert); }
QVariant AppState::approvalRequestValue() const { return QmlValues::optional(m_approvalRequest); }
// Tests whether a step is present, not its value: step 0 reaches QML as 0, and no step as
// undefined.
QVariant AppState::onboardingStepValue() const { return m_onboardingStep ? QVariant(*m_onboardingStep) : QVariant(); }
QVariantMap AppState::onboardingHeldModifiersValue() const { return QmlValues::of(m_onboardingHeldModifiers); }
// Converts the whole transcript on a read, not just the message that changed.
QVariantList AppState::chatMessagesValue() const { return QmlValues::of(chatMessages()); }
QVariantList AppState::chatPendingAttachmentsValue() const { return QmlValues::of(chatPendingAttachments()); }
QVariantList AppState::chatSessionsValue() const { return QmlValues::of(chatSessions()); }
QVariantMap AppState::mcpClientIDDraftsValue() const { return QmlValues::of(m_mcpClientIDDrafts); }
QVariantMap AppState::permissionsValue() const { return QmlValues::of(m_permissions); }

// The banner is taken down on every write of false, even if the page was already closed.
void AppState::setSettingsOpen(bool open)
{
    write(m_settingsOpen, open, &AppState::settingsOpenChanged);
    if (!open)
        setSettingsExitPrompt(false);
}

void AppState::setMeetingPrompt(std::optional<MeetingDetector::Detection> prompt)
{
    // The check below reads the stored card, not the argument: the argument has been moved from,
    // and a listener to the signal may already have set another card, whose height must survive.
    // The other card setters that take a record follow the same pattern.
    write(m_cards->meetingPrompt, std::move(prompt), &AppState::meetingPromptChanged);
    if (!m_cards->meetingPrompt)
        setMeetingPromptContentHeight(0);
}

void AppState::setMcpPrompt(std::optional<MCPConnectionPrompt> prompt)
{
    write(m_cards->mcpPrompt, std::move(prompt), &AppState::mcpPromptChanged);
    if (!m_cards->mcpPrompt)
        setMcpPromptContentHeight(0);
}

void AppState::setReminderAlert(std::optional<Reminder> alert)
{
    write(m_cards->reminderAlert, std::move(alert), &AppState::reminderAlertChanged);
    if (!m_cards->reminderAlert)
        setReminderAlertContentHeight(0);
}

void AppState::setApprovalRequest(std::optional<ApprovalRequest> request)
{
    write(m_approvalRequest, std::move(request), &AppState::approvalRequestChanged);
    if (!m_approvalRequest)
        setApprovalContentHeight(0);
}

void AppState::setUpdateBlocked(bool blocked)
{
    write(m_updateBlocked, blocked, &AppState::updateBlockedChanged);
    if (!blocked)
        setUpdateBlockedContentHeight(0);
}

void AppState::setOfflineNotice(bool notice)
{
    write(m_offlineNotice, notice, &AppState::offlineNoticeChanged);
    if (!notice)
        setOfflineNoticeContentHeight(0);
}

void AppState::setOnboardingStep(std::optional<int> step)
{
    write(m_onboardingStep, step, &AppState::onboardingStepChanged);
    // An empty optional ends the tour. Step 0 is a running step and keeps its height.
    if (!step)
        setOnboardingContentHeight(0);
}

void AppState::setOnboardingHeldModifiers(const HeldModifiers& held)
{
    write(m_onboardingHeldModifiers, held, &AppState::onboardingHeldModifiersChanged);
}

void AppState::setPermissions(const PermissionStatus& permissions)
{
    write(m_permissions, permissions, &AppState::permissionsChanged);
}

void AppState::setMcpClientIDDrafts(const QMap<QString, QString>& drafts)
{
    write(m_mcpClientIDDrafts, drafts, &AppState::mcpClientIDDraftsChanged);
}

void AppState::setMcpClientIDDraft(const QString& server, const QString& draft)
{
    // Edits a copy so that the map setter can compare old and new: storing the same draft again
    // for a server sends no signal. An existing draft for that server is replaced.
    QMap<QString, QString> drafts = m_mcpClientIDDrafts;
    drafts.insert(server, draft);
    setMcpClientIDDrafts(drafts);
}

// Rules across the parts.

void AppState::beginInteraction(Phase phase, const QString& title, const QString& detail)
{
    // Comes first so that a hide scheduled for the previous status cannot take the new one down.
    m_status->cancelHideTimer();
    setMenuOpen(false);
    // The pin is released only together with a page that was open. A chat page that stays open
    // keeps its pin.
    if (m_settingsOpen) {
        setSettingsOpen(false);
        setPinned(false);
    }
    using Flag = std::pair<const bool& (AppState::*)() const, void (AppState::*)(const bool&)>;
    // Pairs each page's getter with its setter so that one loop closes them all. The signatures,
    // with const bool&, must match those that VORLEX_STATE_FIELD generates.
    for (const auto& [isOpen, close] :
         {Flag{&AppState::tasksOpen, &AppState::setTasksOpen}, Flag{&AppState::remindersOpen, &AppState::setRemindersOpen},
          Flag{&AppState::connectionsOpen, &AppState::setConnectionsOpen},
          Flag{&AppState::featuresOpen, &AppState::setFeaturesOpen},
          Flag{&AppState::shortcutsOpen, &AppState::setShortcutsOpen},
          Flag{&AppState::clipboardOpen, &AppState::setClipboardOpen}}) {
        if ((this->*isOpen)()) {
            (this->*close)(false);
            setPinned(false);
        }
    }
    // Handled apart from the loop because the selected meeting is cleared too; a null id stands
    // for none.
    if (meetingsOpen()) {
        setMeetingsOpen(false);
        setMeetingDetailID({});
        setPinned(false);
    }
    // Clears these two cards and their heights. The meeting and MCP prompts and the update card
    // are left as they are.
    setApprovalRequest(std::nullopt);
    setReminderAlert(std::nullopt);
    if (chatHistoryOpen()) {
        setChatHistoryOpen(false);
        setChatContentHeight(0);
        // With historyReturnsToChat set, only the session list closes and the chat page stays.
        // Otherwise the chat page closes with it, and the menu becomes the page that the pointer's
        // return reopens.
        if (!m_navigation->historyReturnsToChat()) {
            setChatOpen(false);
            setPinned(false);
            m_navigation->setRestorePanel(RestorePanel::menu);
        }
    }
    // Shown last, once the pages and cards above have been cleared.
    m_status->show(phase, title, detail);
}

// The running tour counts as a card here. The offline and update notices do not, so they hold back
// neither the pointer nor a guide.
bool AppState::blockingCardShows() const
{
    return m_approvalRequest || tourRuns() || m_cards->reminderAlert || m_cards->meetingPrompt || m_cards->mcpPrompt
        || m_updateBlocked;
}

bool AppState::isNotchFree() const
{
    if (blockingCardShows())
        return false;
    // A finished, failed or passing status leaves the island free. The default covers the working
    // phases, and a phase added later also counts as occupied until it is listed here.
    switch (phase()) {
    case Phase::idle:
    case Phase::success:
    case Phase::failure:
    case Phase::notice:
    case Phase::task:
        break;
    default:
        return false;
    }
    return !anyPageOpen();
}

void AppState::setMouseInsideNotch(bool inside)
{
    // Recorded even while a card shows, so mouseInsideNotch() stays current; only the collapse and
    // reopening below are held back.
    m_navigation->setMouseInsideNotch(inside);
    // Cards keep the island as it is, whether the pointer is over it or not.
    if (blockingCardShows())
        return;
    m_navigation->followPointer(inside);
}

// Openers: all but the menu's wait for the tour to end.

void AppState::openUnlessTourRuns(const std::function<void(IslandNavigation&)>& open)
{
    // The callable runs before this returns, so the lambdas below may capture their id by
    // reference. Openers without an argument pass the member function itself, which std::function
    // calls on the navigation.
    if (!tourRuns())
        open(*m_navigation);
}

// Neither menu call checks the tour.
void AppState::openMenu() { m_navigation->openMenu(); }
void AppState::closeMenu() { m_navigation->closeMenu(); }
void AppState::openSettings() { openUnlessTourRuns(&IslandNavigation::openSettings); }
void AppState::openChat() { openUnlessTourRuns(&IslandNavigation::openChat); }
void AppState::openTasks(const QUuid& taskID)
{
    openUnlessTourRuns([&](IslandNavigation& navigation) { navigation.openTasks(taskID); });
}
void AppState::openReminders() { openUnlessTourRuns(&IslandNavigation::openReminders); }
void AppState::openMeetings(const QUuid& meetingID)
{
    openUnlessTourRuns([&](IslandNavigation& navigation) { navigation.openMeetings(meetingID); });
}
void AppState::openConnections() { openUnlessTourRuns(&IslandNavigation::openConnections); }
void AppState::openFeatures() { openUnlessTourRuns(&IslandNavigation::openFeatures); }
void AppState::openClipboard() { openUnlessTourRuns(&IslandNavigation::openClipboard); }
void AppState::openShortcuts() { openUnlessTourRuns(&IslandNavigation::openShortcuts); }

// Forwarded to the parts.

void AppState::setStatus(std::optional<Phase> phase, std::optional<QString> title, std::optional<QString> detail)
{
    m_status->setStatus(phase, std::move(title), std::move(detail));
}
void AppState::showFailure(const QString& detail) { m_status->showFailure(detail); }
void AppState::showSuccess(bool quick) { m_status->showSuccess(quick); }
void AppState::showNotice(const QString& title, const QString& detail) { m_status->showNotice(title, detail); }
void AppState::showTaskStrip(const QString& text) { m_status->showTaskStrip(text); }
void AppState::hide() { m_status->hide(); }
void AppState::scheduleHide(Clock::Duration delay) { m_status->scheduleHide(delay); }

void AppState::goBack() { m_navigation->goBack(); }
bool AppState::requestLeaveSettings() { return m_navigation->requestLeaveSettings(); }
bool AppState::anyPageOpen() const { return m_navigation->anyPageOpen(); }
void AppState::startOnboarding(int step) { m_navigation->startOnboarding(step); }
void AppState::completeOnboarding() { m_navigation->completeOnboarding(); }
std::optional<OnboardingStep> AppState::currentOnboardingStep() const { return m_navigation->currentOnboardingStep(); }
void AppState::beginDockResize() { m_navigation->beginDockResize(); }
void AppState::endDockResize() { m_navigation->endDockResize(); }
bool AppState::historyReturnsToChat() const { return m_navigation->historyReturnsToChat(); }
void AppState::setHistoryReturnsToChat(bool value) { m_navigation->setHistoryReturnsToChat(value); }
AppState::RestorePanel AppState::restorePanel() const { return m_navigation->restorePanel(); }
void AppState::setRestorePanel(RestorePanel panel) { m_navigation->setRestorePanel(panel); }
bool AppState::mouseInsideNotch() const { return m_navigation->mouseInsideNotch(); }

void AppState::appendChatMessage(ChatMessage message) { m_chat->appendChatMessage(std::move(message)); }
void AppState::appendStreamingDelta(const QString& text) { m_chat->appendStreamingDelta(text); }
void AppState::finishStreamingMessage() { m_chat->finishStreamingMessage(); }
void AppState::discardStreamingMessage() { m_chat->discardStreamingMessage(); }
void AppState::newChatSession() { m_chat->newChatSession(); }
void AppState::openChatSession(const QUuid& id) { m_chat->openChatSession(id); }
void AppState::deleteChatSession(const QUuid& id) { m_chat->deleteChatSession(id); }
void AppState::addAttachment(const QUrl& url) { m_chat->addAttachment(url); }
void AppState::removeAttachment(const QUuid& id) { m_chat->removeAttachment(id); }
bool AppState::showsPendingAttachments() const { return m_chat->showsPendingAttachments(); }
void AppState::setChatPendingAttachments(std::vector<ChatAttachment> attachments)
{
    m_chat->setPendingAttachments(std::move(attachments));
}
void AppState::setChatSessions(std::vector<ChatSessionSummary> sessions) { m_chat->setSessions(std::move(sessions)); }
// Its messages can trail chatMessages() while a reply streams, because the chat copies the
// transcript into the session only when it saves.
const ChatSession& AppState::activeSession() const { return m_chat->activeSession(); }

} // namespace vorlex
