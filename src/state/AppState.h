#pragma once

#include "foundation/Clock.h"
#include "foundation/PermissionStatus.h"
#include "mcp/MCPConnectionPrompt.h"
#include "meetings/MeetingDetector.h"
#include "reminders/Reminder.h"
#include "guides/OnboardingStep.h"
#include "state/chats/ChatSession.h"
#include "state/chats/ChatSessionSummary.h"
#include "state/records/ApprovalRequest.h"
#include "state/records/ChatAttachment.h"
#include "state/records/ChatMessage.h"
#include "state/records/HeldModifiers.h"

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
#include <vector>

namespace vorlex {

class SettingsStore;

// The one state object that every island page, card, window and controller reads and writes:
// the status line with its timed hiding, which page of the island is open and how it collapses
// and reopens, the cards over the island, the first-run tour's progress, the active chat with
// its pending attachments, the drafts of the pages' text fields and the island's dragged size.
// It owns no services. Main thread only; every field notifies its views on change.
//
// A null QUuid stands for "none" in taskDetailID, meetingDetailID and streamingMessageID. The
// record-valued fields reach QML as plain maps and lists (an absent card is undefined there).
// QML imports the type from Vorlex.State and names the phases AppState.Phase.notice and so on.
class AppState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("AppState is made once by the application")

    Q_PROPERTY(Phase phase READ phase WRITE setPhase NOTIFY phaseChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QString detail READ detail WRITE setDetail NOTIFY detailChanged)
    Q_PROPERTY(double level READ level WRITE setLevel NOTIFY levelChanged)
    Q_PROPERTY(bool visible READ visible WRITE setVisible NOTIFY visibleChanged)
    Q_PROPERTY(bool menuOpen READ menuOpen WRITE setMenuOpen NOTIFY menuOpenChanged)
    Q_PROPERTY(bool shortcutsOpen READ shortcutsOpen WRITE setShortcutsOpen NOTIFY shortcutsOpenChanged)
    Q_PROPERTY(bool settingsOpen READ settingsOpen WRITE setSettingsOpen NOTIFY settingsOpenChanged)
    Q_PROPERTY(bool settingsDirty READ settingsDirty WRITE setSettingsDirty NOTIFY settingsDirtyChanged)
    Q_PROPERTY(bool settingsExitPrompt READ settingsExitPrompt WRITE setSettingsExitPrompt NOTIFY settingsExitPromptChanged)
    Q_PROPERTY(bool apiKeyPrompt READ apiKeyPrompt WRITE setApiKeyPrompt NOTIFY apiKeyPromptChanged)
    Q_PROPERTY(bool chatOpen READ chatOpen WRITE setChatOpen NOTIFY chatOpenChanged)
    Q_PROPERTY(bool voiceChatActive READ voiceChatActive WRITE setVoiceChatActive NOTIFY voiceChatActiveChanged)
    Q_PROPERTY(bool tasksOpen READ tasksOpen WRITE setTasksOpen NOTIFY tasksOpenChanged)
    Q_PROPERTY(QUuid taskDetailID READ taskDetailID WRITE setTaskDetailID NOTIFY taskDetailIDChanged)
    Q_PROPERTY(bool remindersOpen READ remindersOpen WRITE setRemindersOpen NOTIFY remindersOpenChanged)
    Q_PROPERTY(bool meetingsOpen READ meetingsOpen WRITE setMeetingsOpen NOTIFY meetingsOpenChanged)
    Q_PROPERTY(QUuid meetingDetailID READ meetingDetailID WRITE setMeetingDetailID NOTIFY meetingDetailIDChanged)
    Q_PROPERTY(bool connectionsOpen READ connectionsOpen WRITE setConnectionsOpen NOTIFY connectionsOpenChanged)
    Q_PROPERTY(bool featuresOpen READ featuresOpen WRITE setFeaturesOpen NOTIFY featuresOpenChanged)
    Q_PROPERTY(bool clipboardOpen READ clipboardOpen WRITE setClipboardOpen NOTIFY clipboardOpenChanged)
    Q_PROPERTY(int clipboardSelection READ clipboardSelection WRITE setClipboardSelection NOTIFY clipboardSelectionChanged)
    Q_PROPERTY(QStringList featuresExpanded READ featuresExpanded WRITE setFeaturesExpanded NOTIFY featuresExpandedChanged)
    Q_PROPERTY(bool pinned READ pinned WRITE setPinned NOTIFY pinnedChanged)
    Q_PROPERTY(bool dropTargeted READ dropTargeted WRITE setDropTargeted NOTIFY dropTargetedChanged)
    Q_PROPERTY(QVariant meetingPrompt READ meetingPromptValue NOTIFY meetingPromptChanged)
    Q_PROPERTY(double meetingPromptContentHeight READ meetingPromptContentHeight WRITE setMeetingPromptContentHeight NOTIFY meetingPromptContentHeightChanged)
    Q_PROPERTY(QVariant mcpPrompt READ mcpPromptValue NOTIFY mcpPromptChanged)
    Q_PROPERTY(double mcpPromptContentHeight READ mcpPromptContentHeight WRITE setMcpPromptContentHeight NOTIFY mcpPromptContentHeightChanged)
    Q_PROPERTY(QVariant reminderAlert READ reminderAlertValue NOTIFY reminderAlertChanged)
    Q_PROPERTY(double reminderAlertContentHeight READ reminderAlertContentHeight WRITE setReminderAlertContentHeight NOTIFY reminderAlertContentHeightChanged)
    Q_PROPERTY(QVariant approvalRequest READ approvalRequestValue NOTIFY approvalRequestChanged)
    Q_PROPERTY(double approvalContentHeight READ approvalContentHeight WRITE setApprovalContentHeight NOTIFY approvalContentHeightChanged)
    Q_PROPERTY(bool updateBlocked READ updateBlocked WRITE setUpdateBlocked NOTIFY updateBlockedChanged)
    Q_PROPERTY(double updateBlockedContentHeight READ updateBlockedContentHeight WRITE setUpdateBlockedContentHeight NOTIFY updateBlockedContentHeightChanged)
    Q_PROPERTY(bool updateNotice READ updateNotice WRITE setUpdateNotice NOTIFY updateNoticeChanged)
    Q_PROPERTY(bool offlineNotice READ offlineNotice WRITE setOfflineNotice NOTIFY offlineNoticeChanged)
    Q_PROPERTY(double offlineNoticeContentHeight READ offlineNoticeContentHeight WRITE setOfflineNoticeContentHeight NOTIFY offlineNoticeContentHeightChanged)
    Q_PROPERTY(QVariant onboardingStep READ onboardingStepValue NOTIFY onboardingStepChanged)
    Q_PROPERTY(double onboardingContentHeight READ onboardingContentHeight WRITE setOnboardingContentHeight NOTIFY onboardingContentHeightChanged)
    Q_PROPERTY(bool onboardingTalkDone READ onboardingTalkDone WRITE setOnboardingTalkDone NOTIFY onboardingTalkDoneChanged)
    Q_PROPERTY(QVariantMap onboardingHeldModifiers READ onboardingHeldModifiersValue NOTIFY onboardingHeldModifiersChanged)
    Q_PROPERTY(bool onboardingSealFlying READ onboardingSealFlying WRITE setOnboardingSealFlying NOTIFY onboardingSealFlyingChanged)
    Q_PROPERTY(QString onboardingPracticeText READ onboardingPracticeText WRITE setOnboardingPracticeText NOTIFY onboardingPracticeTextChanged)
    Q_PROPERTY(bool listeningFromMenu READ listeningFromMenu WRITE setListeningFromMenu NOTIFY listeningFromMenuChanged)
    Q_PROPERTY(bool dictationLimitBadge READ dictationLimitBadge WRITE setDictationLimitBadge NOTIFY dictationLimitBadgeChanged)
    Q_PROPERTY(qint64 runTokenTotal READ runTokenTotal WRITE setRunTokenTotal NOTIFY runTokenTotalChanged)
    Q_PROPERTY(QVariantList chatMessages READ chatMessagesValue NOTIFY chatMessagesChanged)
    Q_PROPERTY(QVariantList chatPendingAttachments READ chatPendingAttachmentsValue NOTIFY chatPendingAttachmentsChanged)
    Q_PROPERTY(QString chatDraft READ chatDraft WRITE setChatDraft NOTIFY chatDraftChanged)
    Q_PROPERTY(bool chatHistoryOpen READ chatHistoryOpen WRITE setChatHistoryOpen NOTIFY chatHistoryOpenChanged)
    Q_PROPERTY(QVariantList chatSessions READ chatSessionsValue NOTIFY chatSessionsChanged)
    Q_PROPERTY(double chatContentHeight READ chatContentHeight WRITE setChatContentHeight NOTIFY chatContentHeightChanged)
    Q_PROPERTY(QUuid streamingMessageID READ streamingMessageID NOTIFY streamingMessageIDChanged)
    Q_PROPERTY(QString taskDraft READ taskDraft WRITE setTaskDraft NOTIFY taskDraftChanged)
    Q_PROPERTY(QString reminderDraft READ reminderDraft WRITE setReminderDraft NOTIFY reminderDraftChanged)
    Q_PROPERTY(bool mcpAddOpen READ mcpAddOpen WRITE setMcpAddOpen NOTIFY mcpAddOpenChanged)
    Q_PROPERTY(QString mcpConfigDraft READ mcpConfigDraft WRITE setMcpConfigDraft NOTIFY mcpConfigDraftChanged)
    Q_PROPERTY(QVariantMap mcpClientIDDrafts READ mcpClientIDDraftsValue NOTIFY mcpClientIDDraftsChanged)
    Q_PROPERTY(bool memoryManaging READ memoryManaging WRITE setMemoryManaging NOTIFY memoryManagingChanged)
    Q_PROPERTY(QString memoryAskDraft READ memoryAskDraft WRITE setMemoryAskDraft NOTIFY memoryAskDraftChanged)
    Q_PROPERTY(QString memoryAddDraft READ memoryAddDraft WRITE setMemoryAddDraft NOTIFY memoryAddDraftChanged)
    Q_PROPERTY(QString supportReportDraft READ supportReportDraft WRITE setSupportReportDraft NOTIFY supportReportDraftChanged)
    Q_PROPERTY(QString supportEmailDraft READ supportEmailDraft WRITE setSupportEmailDraft NOTIFY supportEmailDraftChanged)
    Q_PROPERTY(QSizeF dockSizeDelta READ dockSizeDelta WRITE setDockSizeDelta NOTIFY dockSizeDeltaChanged)
    Q_PROPERTY(bool dockResizing READ dockResizing WRITE setDockResizing NOTIFY dockResizingChanged)
    Q_PROPERTY(bool dockSnapWidth READ dockSnapWidth WRITE setDockSnapWidth NOTIFY dockSnapWidthChanged)
    Q_PROPERTY(bool dockSnapHeight READ dockSnapHeight WRITE setDockSnapHeight NOTIFY dockSnapHeightChanged)
    Q_PROPERTY(QVariantMap permissions READ permissionsValue NOTIFY permissionsChanged)
    // The chat page shows the strip of attachment chips.
    Q_PROPERTY(bool showsPendingAttachments READ showsPendingAttachments NOTIFY showsPendingAttachmentsChanged)

public:
    // The status line's phases.
    enum class Phase { idle, listening, thinking, acting, confirming, speaking, success, failure, notice, task };
    Q_ENUM(Phase)
    // The page that the pointer's return reopens after a collapse. The clipboard page has none.
    enum class RestorePanel { menu, settings, chat, tasks, reminders, meetings, connections, features, shortcuts };
    Q_ENUM(RestorePanel)

    // Reads the dragged island size from settings and resumes the newest stored chat; then
    // becomes shared().
    explicit AppState(SettingsStore& settings, QObject* parent = nullptr);
    // Over SettingsStore::shared().
    explicit AppState(QObject* parent = nullptr);
    ~AppState() override;

    // The application's instance; nobody reads it before the application made it.
    static AppState* shared();

    // Field reads.
    Phase phase() const { return m_phase; }
    const QString& title() const { return m_title; }
    const QString& detail() const { return m_detail; }
    double level() const { return m_level; }
    bool visible() const { return m_visible; }
    bool menuOpen() const { return m_menuOpen; }
    bool shortcutsOpen() const { return m_shortcutsOpen; }
    bool settingsOpen() const { return m_settingsOpen; }
    bool settingsDirty() const { return m_settingsDirty; }
    bool settingsExitPrompt() const { return m_settingsExitPrompt; }
    bool apiKeyPrompt() const { return m_apiKeyPrompt; }
    bool chatOpen() const { return m_chatOpen; }
    bool voiceChatActive() const { return m_voiceChatActive; }
    bool tasksOpen() const { return m_tasksOpen; }
    const QUuid& taskDetailID() const { return m_taskDetailID; }
    bool remindersOpen() const { return m_remindersOpen; }
    bool meetingsOpen() const { return m_meetingsOpen; }
    const QUuid& meetingDetailID() const { return m_meetingDetailID; }
    bool connectionsOpen() const { return m_connectionsOpen; }
    bool featuresOpen() const { return m_featuresOpen; }
    bool clipboardOpen() const { return m_clipboardOpen; }
    int clipboardSelection() const { return m_clipboardSelection; }
    const QStringList& featuresExpanded() const { return m_featuresExpanded; }
    bool pinned() const { return m_pinned; }
    bool dropTargeted() const { return m_dropTargeted; }
    const std::optional<MeetingDetector::Detection>& meetingPrompt() const { return m_meetingPrompt; }
    QVariant meetingPromptValue() const;
    double meetingPromptContentHeight() const { return m_meetingPromptContentHeight; }
    const std::optional<MCPConnectionPrompt>& mcpPrompt() const { return m_mcpPrompt; }
    QVariant mcpPromptValue() const;
    double mcpPromptContentHeight() const { return m_mcpPromptContentHeight; }
    const std::optional<Reminder>& reminderAlert() const { return m_reminderAlert; }
    QVariant reminderAlertValue() const;
    double reminderAlertContentHeight() const { return m_reminderAlertContentHeight; }
    const std::optional<ApprovalRequest>& approvalRequest() const { return m_approvalRequest; }
    QVariant approvalRequestValue() const;
    double approvalContentHeight() const { return m_approvalContentHeight; }
    bool updateBlocked() const { return m_updateBlocked; }
    double updateBlockedContentHeight() const { return m_updateBlockedContentHeight; }
    bool updateNotice() const { return m_updateNotice; }
    bool offlineNotice() const { return m_offlineNotice; }
    double offlineNoticeContentHeight() const { return m_offlineNoticeContentHeight; }
    const std::optional<int>& onboardingStep() const { return m_onboardingStep; }
    QVariant onboardingStepValue() const;
    double onboardingContentHeight() const { return m_onboardingContentHeight; }
    bool onboardingTalkDone() const { return m_onboardingTalkDone; }
    const HeldModifiers& onboardingHeldModifiers() const { return m_onboardingHeldModifiers; }
    QVariantMap onboardingHeldModifiersValue() const;
    bool onboardingSealFlying() const { return m_onboardingSealFlying; }
    const QString& onboardingPracticeText() const { return m_onboardingPracticeText; }
    bool listeningFromMenu() const { return m_listeningFromMenu; }
    bool dictationLimitBadge() const { return m_dictationLimitBadge; }
    qint64 runTokenTotal() const { return m_runTokenTotal; }
    const std::vector<ChatMessage>& chatMessages() const { return m_chatMessages; }
    QVariantList chatMessagesValue() const;
    const std::vector<ChatAttachment>& chatPendingAttachments() const { return m_chatPendingAttachments; }
    QVariantList chatPendingAttachmentsValue() const;
    const QString& chatDraft() const { return m_chatDraft; }
    bool chatHistoryOpen() const { return m_chatHistoryOpen; }
    const std::vector<ChatSessionSummary>& chatSessions() const { return m_chatSessions; }
    QVariantList chatSessionsValue() const;
    double chatContentHeight() const { return m_chatContentHeight; }
    const QUuid& streamingMessageID() const { return m_streamingMessageID; }
    const QString& taskDraft() const { return m_taskDraft; }
    const QString& reminderDraft() const { return m_reminderDraft; }
    bool mcpAddOpen() const { return m_mcpAddOpen; }
    const QString& mcpConfigDraft() const { return m_mcpConfigDraft; }
    const QMap<QString, QString>& mcpClientIDDrafts() const { return m_mcpClientIDDrafts; }
    QVariantMap mcpClientIDDraftsValue() const;
    bool memoryManaging() const { return m_memoryManaging; }
    const QString& memoryAskDraft() const { return m_memoryAskDraft; }
    const QString& memoryAddDraft() const { return m_memoryAddDraft; }
    const QString& supportReportDraft() const { return m_supportReportDraft; }
    const QString& supportEmailDraft() const { return m_supportEmailDraft; }
    const QSizeF& dockSizeDelta() const { return m_dockSizeDelta; }
    bool dockResizing() const { return m_dockResizing; }
    bool dockSnapWidth() const { return m_dockSnapWidth; }
    bool dockSnapHeight() const { return m_dockSnapHeight; }
    const PermissionStatus& permissions() const { return m_permissions; }
    QVariantMap permissionsValue() const;

    // Plain field writes.
    void setPhase(Phase value);
    void setTitle(const QString& value);
    void setDetail(const QString& value);
    void setLevel(double value);
    void setVisible(bool value);
    void setMenuOpen(bool value);
    void setShortcutsOpen(bool value);
    void setSettingsDirty(bool value);
    void setSettingsExitPrompt(bool value);
    void setApiKeyPrompt(bool value);
    void setChatOpen(bool value);
    void setVoiceChatActive(bool value);
    void setTasksOpen(bool value);
    void setTaskDetailID(const QUuid& value);
    void setRemindersOpen(bool value);
    void setMeetingsOpen(bool value);
    void setMeetingDetailID(const QUuid& value);
    void setConnectionsOpen(bool value);
    void setFeaturesOpen(bool value);
    void setClipboardOpen(bool value);
    void setClipboardSelection(int value);
    void setFeaturesExpanded(const QStringList& value);
    void setPinned(bool value);
    void setDropTargeted(bool value);
    void setMeetingPromptContentHeight(double value);
    void setMcpPromptContentHeight(double value);
    void setReminderAlertContentHeight(double value);
    void setApprovalContentHeight(double value);
    void setUpdateBlockedContentHeight(double value);
    void setUpdateNotice(bool value);
    void setOfflineNoticeContentHeight(double value);
    void setOnboardingContentHeight(double value);
    void setOnboardingTalkDone(bool value);
    void setOnboardingSealFlying(bool value);
    void setOnboardingPracticeText(const QString& value);
    void setListeningFromMenu(bool value);
    void setDictationLimitBadge(bool value);
    void setRunTokenTotal(qint64 value);
    void setChatDraft(const QString& value);
    void setChatHistoryOpen(bool value);
    void setChatContentHeight(double value);
    void setTaskDraft(const QString& value);
    void setReminderDraft(const QString& value);
    void setMcpAddOpen(bool value);
    void setMcpConfigDraft(const QString& value);
    void setMemoryManaging(bool value);
    void setMemoryAskDraft(const QString& value);
    void setMemoryAddDraft(const QString& value);
    void setSupportReportDraft(const QString& value);
    void setSupportEmailDraft(const QString& value);
    void setDockSizeDelta(const QSizeF& value);
    void setDockResizing(bool value);
    void setDockSnapWidth(bool value);
    void setDockSnapHeight(bool value);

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

    // Status line writers.
    // Writes what is given, then shows the line; a running hide timer keeps running.
    void setStatus(std::optional<Phase> phase, std::optional<QString> title = std::nullopt,
                   std::optional<QString> detail = std::nullopt);
    // A new request or listening session: clears the island of pages, cards and the session
    // list, then shows the status.
    void beginInteraction(Phase phase, const QString& title, const QString& detail);
    // Hides after 6 s.
    void showFailure(const QString& detail);
    // Hides after 2 s when quick, else after 5 s; the chat reopens when the pointer returns.
    void showSuccess(bool quick);
    // Hides after 2 s.
    void showNotice(const QString& title, const QString& detail);
    // Takes over only an idle, hidden line, or renames a strip that shows.
    void showTaskStrip(const QString& text);
    Q_INVOKABLE void hide();
    void scheduleHide(Clock::Duration delay);

    // Page openers: each leaves exactly its own page open. All but openMenu do nothing while
    // the tour runs.
    Q_INVOKABLE void openMenu();
    Q_INVOKABLE void closeMenu();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void openChat();
    Q_INVOKABLE void openTasks();
    Q_INVOKABLE void openReminders();
    Q_INVOKABLE void openMeetings();
    Q_INVOKABLE void openConnections();
    Q_INVOKABLE void openFeatures();
    Q_INVOKABLE void openClipboard();
    Q_INVOKABLE void openShortcuts();

    // The island's hover test: collapses the island a moment after the pointer left and
    // reopens the same page when it returns.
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

    // The active chat.
    void appendChatMessage(ChatMessage message);
    // text is the whole reply so far; the first non-empty one starts the streaming message.
    void appendStreamingDelta(const QString& text);
    void finishStreamingMessage();
    void discardStreamingMessage();
    Q_INVOKABLE void newChatSession();
    Q_INVOKABLE void openChatSession(const QUuid& id);
    Q_INVOKABLE void deleteChatSession(const QUuid& id);
    // At most six files, each once; its text is read in the background.
    Q_INVOKABLE void addAttachment(const QUrl& url);
    Q_INVOKABLE void removeAttachment(const QUuid& id);
    bool showsPendingAttachments() const;
    // For the application shell when it sends the pending files with a message.
    void setChatPendingAttachments(std::vector<ChatAttachment> attachments);
    void setChatSessions(std::vector<ChatSessionSummary> sessions);

    // Plain fields that no view observes.
    const ChatSession& activeSession() const { return m_activeSession; }
    bool historyReturnsToChat() const { return m_historyReturnsToChat; }
    void setHistoryReturnsToChat(bool value) { m_historyReturnsToChat = value; }
    RestorePanel restorePanel() const { return m_restorePanel; }
    void setRestorePanel(RestorePanel panel) { m_restorePanel = panel; }
    bool mouseInsideNotch() const { return m_mouseInsideNotch; }

    // Where attachment texts come from; the real extractor unless a test installed another.
    // Called off the main thread.
    using TextExtractor = std::function<std::optional<QString>(const ChatAttachment&)>;
    static void setTextExtractor(TextExtractor extractor);

Q_SIGNALS:
    void phaseChanged();
    void titleChanged();
    void detailChanged();
    void levelChanged();
    void visibleChanged();
    void menuOpenChanged();
    void shortcutsOpenChanged();
    void settingsOpenChanged();
    void settingsDirtyChanged();
    void settingsExitPromptChanged();
    void apiKeyPromptChanged();
    void chatOpenChanged();
    void voiceChatActiveChanged();
    void tasksOpenChanged();
    void taskDetailIDChanged();
    void remindersOpenChanged();
    void meetingsOpenChanged();
    void meetingDetailIDChanged();
    void connectionsOpenChanged();
    void featuresOpenChanged();
    void clipboardOpenChanged();
    void clipboardSelectionChanged();
    void featuresExpandedChanged();
    void pinnedChanged();
    void dropTargetedChanged();
    void meetingPromptChanged();
    void meetingPromptContentHeightChanged();
    void mcpPromptChanged();
    void mcpPromptContentHeightChanged();
    void reminderAlertChanged();
    void reminderAlertContentHeightChanged();
    void approvalRequestChanged();
    void approvalContentHeightChanged();
    void updateBlockedChanged();
    void updateBlockedContentHeightChanged();
    void updateNoticeChanged();
    void offlineNoticeChanged();
    void offlineNoticeContentHeightChanged();
    void onboardingStepChanged();
    void onboardingContentHeightChanged();
    void onboardingTalkDoneChanged();
    void onboardingHeldModifiersChanged();
    void onboardingSealFlyingChanged();
    void onboardingPracticeTextChanged();
    void listeningFromMenuChanged();
    void dictationLimitBadgeChanged();
    void runTokenTotalChanged();
    void chatMessagesChanged();
    void chatPendingAttachmentsChanged();
    void chatDraftChanged();
    void chatHistoryOpenChanged();
    void chatSessionsChanged();
    void chatContentHeightChanged();
    void streamingMessageIDChanged();
    void taskDraftChanged();
    void reminderDraftChanged();
    void mcpAddOpenChanged();
    void mcpConfigDraftChanged();
    void mcpClientIDDraftsChanged();
    void memoryManagingChanged();
    void memoryAskDraftChanged();
    void memoryAddDraftChanged();
    void supportReportDraftChanged();
    void supportEmailDraftChanged();
    void dockSizeDeltaChanged();
    void dockResizingChanged();
    void dockSnapWidthChanged();
    void dockSnapHeightChanged();
    void permissionsChanged();
    void showsPendingAttachmentsChanged();

private:
    // The ten places the island can show, in the order the rules list them.
    enum class Page { settings, chat, tasks, reminders, meetings, connections, features, clipboard, shortcuts, menu };

    bool pageOpen(Page page) const;
    void setPageOpen(Page page, bool open);
    bool tourRuns() const { return m_onboardingStep.has_value(); }
    // The common start of every opener: leaves nothing open but the page itself.
    void clearForOpener(Page own);
    void cancelHideTimer();
    void cancelCollapseTimer();
    void startCollapseTimer(Clock::Duration delay);
    void collapse();
    void syncAndSaveSession();
    void applyExtractedText(const QUuid& attachmentID, const QString& text);
    void setChatMessages(std::vector<ChatMessage> messages);
    void setStreamingMessageID(const QUuid& id);
    void replaceActiveSession(ChatSession session);

    SettingsStore& m_settings;

    Phase m_phase{Phase::idle};
    QString m_title;
    QString m_detail;
    double m_level{0};
    bool m_visible{false};
    bool m_menuOpen{false};
    bool m_shortcutsOpen{false};
    bool m_settingsOpen{false};
    bool m_settingsDirty{false};
    bool m_settingsExitPrompt{false};
    bool m_apiKeyPrompt{false};
    bool m_chatOpen{false};
    bool m_voiceChatActive{false};
    bool m_tasksOpen{false};
    QUuid m_taskDetailID;
    bool m_remindersOpen{false};
    bool m_meetingsOpen{false};
    QUuid m_meetingDetailID;
    bool m_connectionsOpen{false};
    bool m_featuresOpen{false};
    bool m_clipboardOpen{false};
    int m_clipboardSelection{0};
    QStringList m_featuresExpanded;
    bool m_pinned{false};
    bool m_dropTargeted{false};
    std::optional<MeetingDetector::Detection> m_meetingPrompt;
    double m_meetingPromptContentHeight{0};
    std::optional<MCPConnectionPrompt> m_mcpPrompt;
    double m_mcpPromptContentHeight{0};
    std::optional<Reminder> m_reminderAlert;
    double m_reminderAlertContentHeight{0};
    std::optional<ApprovalRequest> m_approvalRequest;
    double m_approvalContentHeight{0};
    bool m_updateBlocked{false};
    double m_updateBlockedContentHeight{0};
    bool m_updateNotice{false};
    bool m_offlineNotice{false};
    double m_offlineNoticeContentHeight{0};
    std::optional<int> m_onboardingStep;
    double m_onboardingContentHeight{0};
    bool m_onboardingTalkDone{false};
    HeldModifiers m_onboardingHeldModifiers;
    bool m_onboardingSealFlying{false};
    QString m_onboardingPracticeText;
    bool m_listeningFromMenu{false};
    bool m_dictationLimitBadge{false};
    qint64 m_runTokenTotal{0};
    std::vector<ChatMessage> m_chatMessages;
    std::vector<ChatAttachment> m_chatPendingAttachments;
    QString m_chatDraft;
    bool m_chatHistoryOpen{false};
    std::vector<ChatSessionSummary> m_chatSessions;
    double m_chatContentHeight{0};
    QUuid m_streamingMessageID;
    QString m_taskDraft;
    QString m_reminderDraft;
    bool m_mcpAddOpen{false};
    QString m_mcpConfigDraft;
    QMap<QString, QString> m_mcpClientIDDrafts;
    bool m_memoryManaging{false};
    QString m_memoryAskDraft;
    QString m_memoryAddDraft;
    QString m_supportReportDraft;
    QString m_supportEmailDraft;
    QSizeF m_dockSizeDelta;
    bool m_dockResizing{false};
    bool m_dockSnapWidth{false};
    bool m_dockSnapHeight{false};
    PermissionStatus m_permissions;

    ChatSession m_activeSession;
    bool m_historyReturnsToChat = false;
    RestorePanel m_restorePanel = RestorePanel::menu;
    bool m_mouseInsideNotch = false;
    std::unique_ptr<ClockTimer> m_hideTask;
    std::unique_ptr<ClockTimer> m_collapseTask;
    // A timer's callback only queues its work; the generation tells the queued work whether
    // the timer was cancelled or replaced meanwhile.
    quint64 m_hideGeneration = 0;
    quint64 m_collapseGeneration = 0;
};

} // namespace vorlex
