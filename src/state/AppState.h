#pragma once

#include "foundation/Clock.h"
#include "foundation/PermissionStatus.h"
#include "state/chats/ChatSession.h"
#include "state/chats/ChatSessionSummary.h"
#include "records/ApprovalRequest.h"
#include "records/ChatAttachment.h"
#include "records/ChatMessage.h"
#include "records/HeldModifiers.h"

#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QUuid>
#include <QtCore/QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vorlex {

class ActiveChat;
class CancelToken;
class IslandNavigation;
class SettingsStore;
class StatusLine;
struct MCPConnectionPrompt;
struct Reminder;
enum class OnboardingStep;
namespace MeetingDetector {
struct Detection;
}

// A published field without a rule of its own, declared once: the property, its read, its
// compare-store-notify write, its change signal and its storage.
#define VORLEX_STATE_FIELD(Type, name, setter)                                                   \
    Q_PROPERTY(Type name READ name WRITE setter NOTIFY name##Changed)                            \
public:                                                                                          \
    const Type& name() const { return m_##name; }                                                \
    void setter(const Type& value) { write(m_##name, value, &AppState::name##Changed); }         \
    Q_SIGNAL void name##Changed();                                                               \
                                                                                                 \
private:                                                                                         \
    Type m_##name{};

// The one state object that every island page, card, window and controller reads and writes,
// and its face for QML. It holds the published fields and the rules that span its three parts:
// the status line (StatusLine), the island's pages, hover collapse, tour and dragged size
// (IslandNavigation), and the active chat with its pending attachments (ActiveChat). Its
// operations forward to those parts; new code may take the part it needs. It owns no services.
// Main thread only; every field notifies its views on change.
//
// What is not state of the island lives with its owner: the island window's size rule and
// hover tracking with the notch panel, an agent run's state with the agent, the hotkeys'
// gestures with the hotkey monitor, the flows' flags and generations with the application.
//
// A null QUuid stands for "none" in taskDetailID, meetingDetailID and streamingMessageID. The
// record-valued fields reach QML as plain maps and lists (an absent card is undefined there).
// QML imports the type from Vorlex.State and names the phases AppState.Phase.notice and so on.
class AppState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("AppState is made once by the application")

public:
    // The status line's phases.
    enum class Phase { idle, listening, thinking, acting, confirming, speaking, success, failure, notice, task };
    Q_ENUM(Phase)
    // A phase in which the user is talking with the assistant, or it with the desktop.
    static bool isBusy(Phase phase)
    {
        switch (phase) {
        case Phase::listening:
        case Phase::thinking:
        case Phase::acting:
        case Phase::confirming:
        case Phase::speaking: return true;
        default: return false;
        }
    }
    // The page that the pointer's return reopens after a collapse. The clipboard page has none.
    enum class RestorePanel { menu, settings, chat, tasks, reminders, meetings, connections, features, shortcuts };
    Q_ENUM(RestorePanel)

    // Status line.
    VORLEX_STATE_FIELD(Phase, phase, setPhase)
    VORLEX_STATE_FIELD(QString, title, setTitle)
    VORLEX_STATE_FIELD(QString, detail, setDetail)
    VORLEX_STATE_FIELD(double, level, setLevel)
    VORLEX_STATE_FIELD(bool, visible, setVisible)

    // Pages and page state.
    VORLEX_STATE_FIELD(bool, menuOpen, setMenuOpen)
    VORLEX_STATE_FIELD(bool, shortcutsOpen, setShortcutsOpen)
    Q_PROPERTY(bool settingsOpen READ settingsOpen WRITE setSettingsOpen NOTIFY settingsOpenChanged)
    VORLEX_STATE_FIELD(bool, settingsDirty, setSettingsDirty)
    VORLEX_STATE_FIELD(bool, settingsExitPrompt, setSettingsExitPrompt)
    VORLEX_STATE_FIELD(bool, apiKeyPrompt, setApiKeyPrompt)
    VORLEX_STATE_FIELD(bool, chatOpen, setChatOpen)
    VORLEX_STATE_FIELD(bool, voiceChatActive, setVoiceChatActive)
    VORLEX_STATE_FIELD(bool, tasksOpen, setTasksOpen)
    VORLEX_STATE_FIELD(QUuid, taskDetailID, setTaskDetailID)
    VORLEX_STATE_FIELD(bool, remindersOpen, setRemindersOpen)
    VORLEX_STATE_FIELD(bool, meetingsOpen, setMeetingsOpen)
    VORLEX_STATE_FIELD(QUuid, meetingDetailID, setMeetingDetailID)
    VORLEX_STATE_FIELD(bool, connectionsOpen, setConnectionsOpen)
    VORLEX_STATE_FIELD(bool, featuresOpen, setFeaturesOpen)
    VORLEX_STATE_FIELD(bool, clipboardOpen, setClipboardOpen)
    VORLEX_STATE_FIELD(int, clipboardSelection, setClipboardSelection)
    VORLEX_STATE_FIELD(QStringList, featuresExpanded, setFeaturesExpanded)
    VORLEX_STATE_FIELD(bool, pinned, setPinned)
    VORLEX_STATE_FIELD(bool, dropTargeted, setDropTargeted)

    // Cards over the island, each with the height its view measured.
    Q_PROPERTY(QVariant meetingPrompt READ meetingPromptValue NOTIFY meetingPromptChanged)
    VORLEX_STATE_FIELD(double, meetingPromptContentHeight, setMeetingPromptContentHeight)
    Q_PROPERTY(QVariant mcpPrompt READ mcpPromptValue NOTIFY mcpPromptChanged)
    VORLEX_STATE_FIELD(double, mcpPromptContentHeight, setMcpPromptContentHeight)
    Q_PROPERTY(QVariant reminderAlert READ reminderAlertValue NOTIFY reminderAlertChanged)
    VORLEX_STATE_FIELD(double, reminderAlertContentHeight, setReminderAlertContentHeight)
    Q_PROPERTY(QVariant approvalRequest READ approvalRequestValue NOTIFY approvalRequestChanged)
    VORLEX_STATE_FIELD(double, approvalContentHeight, setApprovalContentHeight)
    Q_PROPERTY(bool updateBlocked READ updateBlocked WRITE setUpdateBlocked NOTIFY updateBlockedChanged)
    VORLEX_STATE_FIELD(double, updateBlockedContentHeight, setUpdateBlockedContentHeight)
    VORLEX_STATE_FIELD(bool, updateNotice, setUpdateNotice)
    Q_PROPERTY(bool offlineNotice READ offlineNotice WRITE setOfflineNotice NOTIFY offlineNoticeChanged)
    VORLEX_STATE_FIELD(double, offlineNoticeContentHeight, setOfflineNoticeContentHeight)

    // First-run tour.
    Q_PROPERTY(QVariant onboardingStep READ onboardingStepValue NOTIFY onboardingStepChanged)
    VORLEX_STATE_FIELD(double, onboardingContentHeight, setOnboardingContentHeight)
    VORLEX_STATE_FIELD(bool, onboardingTalkDone, setOnboardingTalkDone)
    Q_PROPERTY(QVariantMap onboardingHeldModifiers READ onboardingHeldModifiersValue NOTIFY onboardingHeldModifiersChanged)
    VORLEX_STATE_FIELD(bool, onboardingSealFlying, setOnboardingSealFlying)
    VORLEX_STATE_FIELD(QString, onboardingPracticeText, setOnboardingPracticeText)

    // Voice and requests.
    VORLEX_STATE_FIELD(bool, listeningFromMenu, setListeningFromMenu)
    VORLEX_STATE_FIELD(bool, dictationLimitBadge, setDictationLimitBadge)
    VORLEX_STATE_FIELD(qint64, runTokenTotal, setRunTokenTotal)

    // Chat; the records are the active chat's.
    Q_PROPERTY(QVariantList chatMessages READ chatMessagesValue NOTIFY chatMessagesChanged)
    Q_PROPERTY(QVariantList chatPendingAttachments READ chatPendingAttachmentsValue NOTIFY chatPendingAttachmentsChanged)
    VORLEX_STATE_FIELD(QString, chatDraft, setChatDraft)
    VORLEX_STATE_FIELD(bool, chatHistoryOpen, setChatHistoryOpen)
    Q_PROPERTY(QVariantList chatSessions READ chatSessionsValue NOTIFY chatSessionsChanged)
    VORLEX_STATE_FIELD(double, chatContentHeight, setChatContentHeight)
    Q_PROPERTY(QUuid streamingMessageID READ streamingMessageID NOTIFY streamingMessageIDChanged)
    // The chat page shows the strip of attachment chips.
    Q_PROPERTY(bool showsPendingAttachments READ showsPendingAttachments NOTIFY showsPendingAttachmentsChanged)

    // Drafts of other pages.
    VORLEX_STATE_FIELD(QString, taskDraft, setTaskDraft)
    VORLEX_STATE_FIELD(QString, reminderDraft, setReminderDraft)
    VORLEX_STATE_FIELD(bool, mcpAddOpen, setMcpAddOpen)
    VORLEX_STATE_FIELD(QString, mcpConfigDraft, setMcpConfigDraft)
    Q_PROPERTY(QVariantMap mcpClientIDDrafts READ mcpClientIDDraftsValue NOTIFY mcpClientIDDraftsChanged)
    VORLEX_STATE_FIELD(bool, memoryManaging, setMemoryManaging)
    VORLEX_STATE_FIELD(QString, memoryAskDraft, setMemoryAskDraft)
    VORLEX_STATE_FIELD(QString, memoryAddDraft, setMemoryAddDraft)
    VORLEX_STATE_FIELD(QString, supportReportDraft, setSupportReportDraft)
    VORLEX_STATE_FIELD(QString, supportEmailDraft, setSupportEmailDraft)

    // Island size and permissions.
    VORLEX_STATE_FIELD(QSizeF, dockSizeDelta, setDockSizeDelta)
    VORLEX_STATE_FIELD(bool, dockResizing, setDockResizing)
    VORLEX_STATE_FIELD(bool, dockSnapWidth, setDockSnapWidth)
    VORLEX_STATE_FIELD(bool, dockSnapHeight, setDockSnapHeight)
    Q_PROPERTY(QVariantMap permissions READ permissionsValue NOTIFY permissionsChanged)

public:
    // Reads the text of an attached file, or gives nothing; runs off the main thread and stops
    // early once the token is cancelled.
    using TextExtractor = std::function<std::optional<QString>(const ChatAttachment&, const CancelToken&)>;

    // Reads the dragged island size from settings; the chat holds a new empty session until
    // the application resumes the stored one (chat().resume()). Then becomes shared().
    AppState(SettingsStore& settings, TextExtractor extractor, QObject* parent = nullptr);
    // With the attachment text extractor of the model clients.
    explicit AppState(SettingsStore& settings, QObject* parent = nullptr);
    // Over SettingsStore::shared().
    explicit AppState(QObject* parent = nullptr);
    ~AppState() override;

    // The application's instance; nobody reads it before the application made it.
    static AppState* shared();

    StatusLine& status() { return *m_status; }
    IslandNavigation& navigation() { return *m_navigation; }
    ActiveChat& chat() { return *m_chat; }
    const IslandNavigation& navigation() const { return *m_navigation; }
    const ActiveChat& chat() const { return *m_chat; }

    // Reads of the fields with a rule or a record.
    bool settingsOpen() const { return m_settingsOpen; }
    const std::optional<MeetingDetector::Detection>& meetingPrompt() const;
    const std::optional<MCPConnectionPrompt>& mcpPrompt() const;
    const std::optional<Reminder>& reminderAlert() const;
    const std::optional<ApprovalRequest>& approvalRequest() const { return m_approvalRequest; }
    bool updateBlocked() const { return m_updateBlocked; }
    bool offlineNotice() const { return m_offlineNotice; }
    const std::optional<int>& onboardingStep() const { return m_onboardingStep; }
    const HeldModifiers& onboardingHeldModifiers() const { return m_onboardingHeldModifiers; }
    const std::vector<ChatMessage>& chatMessages() const;
    const std::vector<ChatAttachment>& chatPendingAttachments() const;
    const std::vector<ChatSessionSummary>& chatSessions() const;
    const QUuid& streamingMessageID() const;
    const QMap<QString, QString>& mcpClientIDDrafts() const { return m_mcpClientIDDrafts; }
    const PermissionStatus& permissions() const { return m_permissions; }

    // The same for QML (QmlValues).
    QVariant meetingPromptValue() const;
    QVariant mcpPromptValue() const;
    QVariant reminderAlertValue() const;
    QVariant approvalRequestValue() const;
    QVariant onboardingStepValue() const;
    QVariantMap onboardingHeldModifiersValue() const;
    QVariantList chatMessagesValue() const;
    QVariantList chatPendingAttachmentsValue() const;
    QVariantList chatSessionsValue() const;
    QVariantMap mcpClientIDDraftsValue() const;
    QVariantMap permissionsValue() const;

    // Writing false also takes the unsaved-changes banner down.
    Q_INVOKABLE void setSettingsOpen(bool open);
    // Card writers: clearing a card also forgets its measured height, so a later card starts
    // unmeasured.
    void setMeetingPrompt(std::optional<MeetingDetector::Detection> prompt);
    void setMcpPrompt(std::optional<MCPConnectionPrompt> prompt);
    void setReminderAlert(std::optional<Reminder> alert);
    void setApprovalRequest(std::optional<ApprovalRequest> request);
    void setUpdateBlocked(bool blocked);
    void setOfflineNotice(bool notice);
    void setOnboardingStep(std::optional<int> step);
    void setOnboardingHeldModifiers(const HeldModifiers& held);
    void setPermissions(const PermissionStatus& permissions);
    void setMcpClientIDDrafts(const QMap<QString, QString>& drafts);
    Q_INVOKABLE void setMcpClientIDDraft(const QString& server, const QString& draft);

    // Status line (StatusLine).
    void setStatus(std::optional<Phase> phase, std::optional<QString> title = std::nullopt,
                   std::optional<QString> detail = std::nullopt);
    // A new request or listening session: clears the island of pages, cards and the session
    // list, then shows the status.
    void beginInteraction(Phase phase, const QString& title, const QString& detail);
    void showFailure(const QString& detail);
    void showSuccess(bool quick);
    void showNotice(const QString& title, const QString& detail);
    void showTaskStrip(const QString& text);
    Q_INVOKABLE void hide();
    void scheduleHide(Clock::Duration delay);

    // Page openers (IslandNavigation): each leaves exactly its own page open. All but openMenu
    // do nothing while the tour runs. A task or meeting id opens its detail; none, the list.
    Q_INVOKABLE void openMenu();
    Q_INVOKABLE void closeMenu();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void openChat();
    Q_INVOKABLE void openTasks(const QUuid& taskID = QUuid());
    Q_INVOKABLE void openReminders();
    Q_INVOKABLE void openMeetings(const QUuid& meetingID = QUuid());
    Q_INVOKABLE void openConnections();
    Q_INVOKABLE void openFeatures();
    Q_INVOKABLE void openClipboard();
    Q_INVOKABLE void openShortcuts();

    // The island's hover test: cards keep the island as it is; otherwise it collapses a moment
    // after the pointer left and reopens the same page when it returns.
    Q_INVOKABLE void setMouseInsideNotch(bool inside);
    // The page header's back action.
    Q_INVOKABLE void goBack();
    // Whether the settings page may be left now; the first try with unsaved changes only
    // shows the banner.
    Q_INVOKABLE bool requestLeaveSettings();
    // No tour, card, working status or open page: a guide may use the island.
    Q_INVOKABLE bool isNotchFree() const;
    // Whether one of the nine pages (not the home menu) is open.
    bool anyPageOpen() const;
    bool blockingCardShows() const;

    // The first-run tour.
    Q_INVOKABLE void startOnboarding(int step);
    Q_INVOKABLE void completeOnboarding();
    std::optional<OnboardingStep> currentOnboardingStep() const;

    // The island's resize grip.
    Q_INVOKABLE void beginDockResize();
    Q_INVOKABLE void endDockResize();

    // The active chat (ActiveChat).
    void appendChatMessage(ChatMessage message);
    // text is the whole reply so far; the first non-empty one starts the streaming message.
    void appendStreamingDelta(const QString& text);
    void finishStreamingMessage();
    void discardStreamingMessage();
    Q_INVOKABLE void newChatSession();
    Q_INVOKABLE void openChatSession(const QUuid& id);
    Q_INVOKABLE void deleteChatSession(const QUuid& id);
    // At most six local files, each once; its text is read in the background.
    Q_INVOKABLE void addAttachment(const QUrl& url);
    Q_INVOKABLE void removeAttachment(const QUuid& id);
    bool showsPendingAttachments() const;
    // For the application shell when it sends the pending files with a message.
    void setChatPendingAttachments(std::vector<ChatAttachment> attachments);
    void setChatSessions(std::vector<ChatSessionSummary> sessions);

    // Plain fields of the parts, which no view observes.
    const ChatSession& activeSession() const;
    bool historyReturnsToChat() const;
    void setHistoryReturnsToChat(bool value);
    RestorePanel restorePanel() const;
    void setRestorePanel(RestorePanel panel);
    bool mouseInsideNotch() const;

Q_SIGNALS:
    void settingsOpenChanged();
    void meetingPromptChanged();
    void mcpPromptChanged();
    void reminderAlertChanged();
    void approvalRequestChanged();
    void updateBlockedChanged();
    void offlineNoticeChanged();
    void onboardingStepChanged();
    void onboardingHeldModifiersChanged();
    void chatMessagesChanged();
    void chatPendingAttachmentsChanged();
    void chatSessionsChanged();
    void streamingMessageIDChanged();
    void mcpClientIDDraftsChanged();
    void permissionsChanged();
    void showsPendingAttachmentsChanged();

private:
    // The cards whose records belong to other subsystems.
    struct Cards;

    template <typename T, typename V>
    void write(T& field, V&& value, void (AppState::*changed)())
    {
        if (field == value)
            return;
        field = std::forward<V>(value);
        Q_EMIT(this->*changed)();
    }

    bool tourRuns() const { return m_onboardingStep.has_value(); }
    void openUnlessTourRuns(const std::function<void(IslandNavigation&)>& open);

    bool m_settingsOpen{false};
    std::unique_ptr<Cards> m_cards;
    std::optional<ApprovalRequest> m_approvalRequest;
    bool m_updateBlocked{false};
    bool m_offlineNotice{false};
    std::optional<int> m_onboardingStep;
    HeldModifiers m_onboardingHeldModifiers;
    QMap<QString, QString> m_mcpClientIDDrafts;
    PermissionStatus m_permissions;

    std::unique_ptr<StatusLine> m_status;
    std::unique_ptr<IslandNavigation> m_navigation;
    std::unique_ptr<ActiveChat> m_chat;
};

#undef VORLEX_STATE_FIELD

} // namespace vorlex
