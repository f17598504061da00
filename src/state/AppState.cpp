#include "state/AppState.h"

#include "foundation/AppError.h"
#include "foundation/Executor.h"
#include "foundation/JSONValue.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/SettingsStore.h"
#include "foundation/UuidSource.h"
#include "llm/AttachmentTextExtractor.h"
#include "state/chats/ChatStore.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QThreadPool>

#include <algorithm>
#include <cmath>

namespace vorlex {
namespace {

using namespace std::chrono_literals;

AppState* g_shared = nullptr;

const QString kOnboardingStep = QStringLiteral("onboardingStep");
const QString kOnboardingCompleted = QStringLiteral("onboardingCompleted");
const QString kDockWidthDelta = QStringLiteral("dockWidthDelta");
const QString kDockHeightDelta = QStringLiteral("dockHeightDelta");

constexpr int kMaxPendingAttachments = 6;
// Below this many points an axis of the dragged size snaps back to 0.
constexpr double kDockSnap = 18;

AppState::TextExtractor defaultExtractor()
{
    return [](const ChatAttachment& attachment) { return AttachmentTextExtractor::text(attachment); };
}

AppState::TextExtractor& textExtractor()
{
    static AppState::TextExtractor extractor = defaultExtractor();
    return extractor;
}

QString uuidText(const QUuid& id) { return id.isNull() ? QString() : UuidSource::text(id); }

QString kindText(ChatAttachment::Kind kind)
{
    switch (kind) {
    case ChatAttachment::Kind::image: return QStringLiteral("image");
    case ChatAttachment::Kind::pdf: return QStringLiteral("pdf");
    case ChatAttachment::Kind::text: return QStringLiteral("text");
    case ChatAttachment::Kind::other: break;
    }
    return QStringLiteral("other");
}

QVariantMap attachmentMap(const ChatAttachment& attachment)
{
    return {{QStringLiteral("id"), uuidText(attachment.id)},
            {QStringLiteral("fileName"), attachment.fileName},
            {QStringLiteral("path"), attachment.path},
            {QStringLiteral("kind"), kindText(attachment.kind())},
            {QStringLiteral("hasText"), attachment.extractedText.has_value()}};
}

QVariantList attachmentList(const std::vector<ChatAttachment>& attachments)
{
    QVariantList list;
    list.reserve(qsizetype(attachments.size()));
    for (const ChatAttachment& attachment : attachments)
        list.append(attachmentMap(attachment));
    return list;
}

QVariant optionalText(const std::optional<QString>& text) { return text ? QVariant(*text) : QVariant(); }

} // namespace

AppState::AppState(QObject* parent) : AppState(SettingsStore::shared(), parent) {}

AppState::AppState(SettingsStore& settings, QObject* parent) : QObject(parent), m_settings(settings)
{
    m_dockSizeDelta = QSizeF(settings.real(kDockWidthDelta), settings.real(kDockHeightDelta));
    m_activeSession = ChatStore::loadLatest();
    m_chatMessages = m_activeSession.messages;
    connect(this, &AppState::chatHistoryOpenChanged, this, &AppState::showsPendingAttachmentsChanged);
    connect(this, &AppState::chatPendingAttachmentsChanged, this, &AppState::showsPendingAttachmentsChanged);
    g_shared = this;
}

AppState::~AppState()
{
    if (g_shared == this)
        g_shared = nullptr;
}

AppState* AppState::shared() { return g_shared; }

void AppState::setTextExtractor(TextExtractor extractor)
{
    textExtractor() = extractor ? std::move(extractor) : defaultExtractor();
}

// Values for QML.

QVariant AppState::meetingPromptValue() const
{
    if (!m_meetingPrompt)
        return {};
    const MeetingDetector::Detection& d = *m_meetingPrompt;
    const std::string_view source = meetingSourceText(d.source);
    return QVariantMap{{QStringLiteral("source"), QString::fromLatin1(source.data(), qsizetype(source.size()))},
                       {QStringLiteral("bundleID"), d.bundleID},
                       {QStringLiteral("title"), d.title},
                       {QStringLiteral("identity"), d.identity}};
}

QVariant AppState::mcpPromptValue() const
{
    if (!m_mcpPrompt)
        return {};
    return QVariantMap{{QStringLiteral("server"), m_mcpPrompt->server},
                       {QStringLiteral("displayName"), m_mcpPrompt->displayName},
                       {QStringLiteral("toolCount"), qint64(m_mcpPrompt->toolCount)},
                       {QStringLiteral("openCount"), qint64(m_mcpPrompt->openCount)},
                       {QStringLiteral("closedTools"), m_mcpPrompt->closedTools}};
}

QVariant AppState::reminderAlertValue() const
{
    if (!m_reminderAlert)
        return {};
    const Reminder& r = *m_reminderAlert;
    return QVariantMap{{QStringLiteral("id"), uuidText(r.id)},
                       {QStringLiteral("title"), r.title},
                       {QStringLiteral("note"), optionalText(r.note)},
                       {QStringLiteral("fireDate"), r.fireDate},
                       {QStringLiteral("repeatRule"), r.repeatRule.rawValue()},
                       {QStringLiteral("taskPrompt"), optionalText(r.taskPrompt)}};
}

QVariant AppState::approvalRequestValue() const
{
    if (!m_approvalRequest)
        return {};
    return QVariantMap{{QStringLiteral("taskID"), uuidText(m_approvalRequest->taskID)},
                       {QStringLiteral("taskTitle"), m_approvalRequest->taskTitle},
                       {QStringLiteral("command"), m_approvalRequest->command}};
}

QVariant AppState::onboardingStepValue() const { return m_onboardingStep ? QVariant(*m_onboardingStep) : QVariant(); }

QVariantMap AppState::onboardingHeldModifiersValue() const
{
    return {{QStringLiteral("control"), m_onboardingHeldModifiers.control},
            {QStringLiteral("option"), m_onboardingHeldModifiers.option},
            {QStringLiteral("fn"), m_onboardingHeldModifiers.fn}};
}

QVariantList AppState::chatMessagesValue() const
{
    QVariantList list;
    list.reserve(qsizetype(m_chatMessages.size()));
    for (const ChatMessage& message : m_chatMessages) {
        const std::string_view role = ChatMessage::roleText(message.role);
        list.append(QVariantMap{
            {QStringLiteral("id"), uuidText(message.id)},
            {QStringLiteral("role"), QString::fromLatin1(role.data(), qsizetype(role.size()))},
            {QStringLiteral("text"), message.text},
            {QStringLiteral("isError"), message.isError},
            {QStringLiteral("attachments"), attachmentList(message.attachments)},
            {QStringLiteral("tokenTotal"), message.tokenTotal ? QVariant(qint64(*message.tokenTotal)) : QVariant()}});
    }
    return list;
}

QVariantList AppState::chatPendingAttachmentsValue() const { return attachmentList(m_chatPendingAttachments); }

QVariantList AppState::chatSessionsValue() const
{
    QVariantList list;
    list.reserve(qsizetype(m_chatSessions.size()));
    for (const ChatSessionSummary& row : m_chatSessions)
        list.append(QVariantMap{{QStringLiteral("id"), uuidText(row.id)},
                                {QStringLiteral("title"), row.title},
                                {QStringLiteral("updatedAt"), row.updatedAt},
                                {QStringLiteral("messageCount"), qint64(row.messageCount)}});
    return list;
}

QVariantMap AppState::mcpClientIDDraftsValue() const
{
    QVariantMap map;
    for (auto it = m_mcpClientIDDrafts.cbegin(); it != m_mcpClientIDDrafts.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

QVariantMap AppState::permissionsValue() const
{
    return {{QStringLiteral("accessibility"), m_permissions.accessibility},
            {QStringLiteral("microphone"), m_permissions.microphone},
            {QStringLiteral("speech"), m_permissions.speech},
            {QStringLiteral("screenRecording"), m_permissions.screenRecording}};
}

// Plain writers.

void AppState::setPhase(Phase value)
{
    if (m_phase == value)
        return;
    m_phase = value;
    Q_EMIT phaseChanged();
}

void AppState::setTitle(const QString& value)
{
    if (m_title == value)
        return;
    m_title = value;
    Q_EMIT titleChanged();
}

void AppState::setDetail(const QString& value)
{
    if (m_detail == value)
        return;
    m_detail = value;
    Q_EMIT detailChanged();
}

void AppState::setLevel(double value)
{
    if (m_level == value)
        return;
    m_level = value;
    Q_EMIT levelChanged();
}

void AppState::setVisible(bool value)
{
    if (m_visible == value)
        return;
    m_visible = value;
    Q_EMIT visibleChanged();
}

void AppState::setMenuOpen(bool value)
{
    if (m_menuOpen == value)
        return;
    m_menuOpen = value;
    Q_EMIT menuOpenChanged();
}

void AppState::setShortcutsOpen(bool value)
{
    if (m_shortcutsOpen == value)
        return;
    m_shortcutsOpen = value;
    Q_EMIT shortcutsOpenChanged();
}

void AppState::setSettingsDirty(bool value)
{
    if (m_settingsDirty == value)
        return;
    m_settingsDirty = value;
    Q_EMIT settingsDirtyChanged();
}

void AppState::setSettingsExitPrompt(bool value)
{
    if (m_settingsExitPrompt == value)
        return;
    m_settingsExitPrompt = value;
    Q_EMIT settingsExitPromptChanged();
}

void AppState::setApiKeyPrompt(bool value)
{
    if (m_apiKeyPrompt == value)
        return;
    m_apiKeyPrompt = value;
    Q_EMIT apiKeyPromptChanged();
}

void AppState::setChatOpen(bool value)
{
    if (m_chatOpen == value)
        return;
    m_chatOpen = value;
    Q_EMIT chatOpenChanged();
}

void AppState::setVoiceChatActive(bool value)
{
    if (m_voiceChatActive == value)
        return;
    m_voiceChatActive = value;
    Q_EMIT voiceChatActiveChanged();
}

void AppState::setTasksOpen(bool value)
{
    if (m_tasksOpen == value)
        return;
    m_tasksOpen = value;
    Q_EMIT tasksOpenChanged();
}

void AppState::setTaskDetailID(const QUuid& value)
{
    if (m_taskDetailID == value)
        return;
    m_taskDetailID = value;
    Q_EMIT taskDetailIDChanged();
}

void AppState::setRemindersOpen(bool value)
{
    if (m_remindersOpen == value)
        return;
    m_remindersOpen = value;
    Q_EMIT remindersOpenChanged();
}

void AppState::setMeetingsOpen(bool value)
{
    if (m_meetingsOpen == value)
        return;
    m_meetingsOpen = value;
    Q_EMIT meetingsOpenChanged();
}

void AppState::setMeetingDetailID(const QUuid& value)
{
    if (m_meetingDetailID == value)
        return;
    m_meetingDetailID = value;
    Q_EMIT meetingDetailIDChanged();
}

void AppState::setConnectionsOpen(bool value)
{
    if (m_connectionsOpen == value)
        return;
    m_connectionsOpen = value;
    Q_EMIT connectionsOpenChanged();
}

void AppState::setFeaturesOpen(bool value)
{
    if (m_featuresOpen == value)
        return;
    m_featuresOpen = value;
    Q_EMIT featuresOpenChanged();
}

void AppState::setClipboardOpen(bool value)
{
    if (m_clipboardOpen == value)
        return;
    m_clipboardOpen = value;
    Q_EMIT clipboardOpenChanged();
}

void AppState::setClipboardSelection(int value)
{
    if (m_clipboardSelection == value)
        return;
    m_clipboardSelection = value;
    Q_EMIT clipboardSelectionChanged();
}

void AppState::setFeaturesExpanded(const QStringList& value)
{
    if (m_featuresExpanded == value)
        return;
    m_featuresExpanded = value;
    Q_EMIT featuresExpandedChanged();
}

void AppState::setPinned(bool value)
{
    if (m_pinned == value)
        return;
    m_pinned = value;
    Q_EMIT pinnedChanged();
}

void AppState::setDropTargeted(bool value)
{
    if (m_dropTargeted == value)
        return;
    m_dropTargeted = value;
    Q_EMIT dropTargetedChanged();
}

void AppState::setMeetingPromptContentHeight(double value)
{
    if (m_meetingPromptContentHeight == value)
        return;
    m_meetingPromptContentHeight = value;
    Q_EMIT meetingPromptContentHeightChanged();
}

void AppState::setMcpPromptContentHeight(double value)
{
    if (m_mcpPromptContentHeight == value)
        return;
    m_mcpPromptContentHeight = value;
    Q_EMIT mcpPromptContentHeightChanged();
}

void AppState::setReminderAlertContentHeight(double value)
{
    if (m_reminderAlertContentHeight == value)
        return;
    m_reminderAlertContentHeight = value;
    Q_EMIT reminderAlertContentHeightChanged();
}

void AppState::setApprovalContentHeight(double value)
{
    if (m_approvalContentHeight == value)
        return;
    m_approvalContentHeight = value;
    Q_EMIT approvalContentHeightChanged();
}

void AppState::setUpdateBlockedContentHeight(double value)
{
    if (m_updateBlockedContentHeight == value)
        return;
    m_updateBlockedContentHeight = value;
    Q_EMIT updateBlockedContentHeightChanged();
}

void AppState::setUpdateNotice(bool value)
{
    if (m_updateNotice == value)
        return;
    m_updateNotice = value;
    Q_EMIT updateNoticeChanged();
}

void AppState::setOfflineNoticeContentHeight(double value)
{
    if (m_offlineNoticeContentHeight == value)
        return;
    m_offlineNoticeContentHeight = value;
    Q_EMIT offlineNoticeContentHeightChanged();
}

void AppState::setOnboardingContentHeight(double value)
{
    if (m_onboardingContentHeight == value)
        return;
    m_onboardingContentHeight = value;
    Q_EMIT onboardingContentHeightChanged();
}

void AppState::setOnboardingTalkDone(bool value)
{
    if (m_onboardingTalkDone == value)
        return;
    m_onboardingTalkDone = value;
    Q_EMIT onboardingTalkDoneChanged();
}

void AppState::setOnboardingSealFlying(bool value)
{
    if (m_onboardingSealFlying == value)
        return;
    m_onboardingSealFlying = value;
    Q_EMIT onboardingSealFlyingChanged();
}

void AppState::setOnboardingPracticeText(const QString& value)
{
    if (m_onboardingPracticeText == value)
        return;
    m_onboardingPracticeText = value;
    Q_EMIT onboardingPracticeTextChanged();
}

void AppState::setListeningFromMenu(bool value)
{
    if (m_listeningFromMenu == value)
        return;
    m_listeningFromMenu = value;
    Q_EMIT listeningFromMenuChanged();
}

void AppState::setDictationLimitBadge(bool value)
{
    if (m_dictationLimitBadge == value)
        return;
    m_dictationLimitBadge = value;
    Q_EMIT dictationLimitBadgeChanged();
}

void AppState::setRunTokenTotal(qint64 value)
{
    if (m_runTokenTotal == value)
        return;
    m_runTokenTotal = value;
    Q_EMIT runTokenTotalChanged();
}

void AppState::setChatDraft(const QString& value)
{
    if (m_chatDraft == value)
        return;
    m_chatDraft = value;
    Q_EMIT chatDraftChanged();
}

void AppState::setChatHistoryOpen(bool value)
{
    if (m_chatHistoryOpen == value)
        return;
    m_chatHistoryOpen = value;
    Q_EMIT chatHistoryOpenChanged();
}

void AppState::setChatContentHeight(double value)
{
    if (m_chatContentHeight == value)
        return;
    m_chatContentHeight = value;
    Q_EMIT chatContentHeightChanged();
}

void AppState::setTaskDraft(const QString& value)
{
    if (m_taskDraft == value)
        return;
    m_taskDraft = value;
    Q_EMIT taskDraftChanged();
}

void AppState::setReminderDraft(const QString& value)
{
    if (m_reminderDraft == value)
        return;
    m_reminderDraft = value;
    Q_EMIT reminderDraftChanged();
}

void AppState::setMcpAddOpen(bool value)
{
    if (m_mcpAddOpen == value)
        return;
    m_mcpAddOpen = value;
    Q_EMIT mcpAddOpenChanged();
}

void AppState::setMcpConfigDraft(const QString& value)
{
    if (m_mcpConfigDraft == value)
        return;
    m_mcpConfigDraft = value;
    Q_EMIT mcpConfigDraftChanged();
}

void AppState::setMemoryManaging(bool value)
{
    if (m_memoryManaging == value)
        return;
    m_memoryManaging = value;
    Q_EMIT memoryManagingChanged();
}

void AppState::setMemoryAskDraft(const QString& value)
{
    if (m_memoryAskDraft == value)
        return;
    m_memoryAskDraft = value;
    Q_EMIT memoryAskDraftChanged();
}

void AppState::setMemoryAddDraft(const QString& value)
{
    if (m_memoryAddDraft == value)
        return;
    m_memoryAddDraft = value;
    Q_EMIT memoryAddDraftChanged();
}

void AppState::setSupportReportDraft(const QString& value)
{
    if (m_supportReportDraft == value)
        return;
    m_supportReportDraft = value;
    Q_EMIT supportReportDraftChanged();
}

void AppState::setSupportEmailDraft(const QString& value)
{
    if (m_supportEmailDraft == value)
        return;
    m_supportEmailDraft = value;
    Q_EMIT supportEmailDraftChanged();
}

void AppState::setDockSizeDelta(const QSizeF& value)
{
    if (m_dockSizeDelta == value)
        return;
    m_dockSizeDelta = value;
    Q_EMIT dockSizeDeltaChanged();
}

void AppState::setDockResizing(bool value)
{
    if (m_dockResizing == value)
        return;
    m_dockResizing = value;
    Q_EMIT dockResizingChanged();
}

void AppState::setDockSnapWidth(bool value)
{
    if (m_dockSnapWidth == value)
        return;
    m_dockSnapWidth = value;
    Q_EMIT dockSnapWidthChanged();
}

void AppState::setDockSnapHeight(bool value)
{
    if (m_dockSnapHeight == value)
        return;
    m_dockSnapHeight = value;
    Q_EMIT dockSnapHeightChanged();
}

void AppState::setSettingsOpen(bool open)
{
    if (m_settingsOpen != open) {
        m_settingsOpen = open;
        Q_EMIT settingsOpenChanged();
    }
    if (!open)
        setSettingsExitPrompt(false);
}

void AppState::setMeetingPrompt(std::optional<MeetingDetector::Detection> prompt)
{
    if (m_meetingPrompt != prompt) {
        m_meetingPrompt = std::move(prompt);
        Q_EMIT meetingPromptChanged();
    }
    if (!m_meetingPrompt)
        setMeetingPromptContentHeight(0);
}

void AppState::setMcpPrompt(std::optional<MCPConnectionPrompt> prompt)
{
    if (m_mcpPrompt != prompt) {
        m_mcpPrompt = std::move(prompt);
        Q_EMIT mcpPromptChanged();
    }
    if (!m_mcpPrompt)
        setMcpPromptContentHeight(0);
}

void AppState::setReminderAlert(std::optional<Reminder> alert)
{
    if (m_reminderAlert != alert) {
        m_reminderAlert = std::move(alert);
        Q_EMIT reminderAlertChanged();
    }
    if (!m_reminderAlert)
        setReminderAlertContentHeight(0);
}

void AppState::setApprovalRequest(std::optional<ApprovalRequest> request)
{
    if (m_approvalRequest != request) {
        m_approvalRequest = std::move(request);
        Q_EMIT approvalRequestChanged();
    }
    if (!m_approvalRequest)
        setApprovalContentHeight(0);
}

void AppState::setUpdateBlocked(bool blocked)
{
    if (m_updateBlocked != blocked) {
        m_updateBlocked = blocked;
        Q_EMIT updateBlockedChanged();
    }
    if (!blocked)
        setUpdateBlockedContentHeight(0);
}

void AppState::setOfflineNotice(bool notice)
{
    if (m_offlineNotice != notice) {
        m_offlineNotice = notice;
        Q_EMIT offlineNoticeChanged();
    }
    if (!notice)
        setOfflineNoticeContentHeight(0);
}

void AppState::setOnboardingStep(std::optional<int> step)
{
    if (m_onboardingStep != step) {
        m_onboardingStep = step;
        Q_EMIT onboardingStepChanged();
    }
    if (!step)
        setOnboardingContentHeight(0);
}

void AppState::setOnboardingHeldModifiers(const HeldModifiers& held)
{
    if (m_onboardingHeldModifiers == held)
        return;
    m_onboardingHeldModifiers = held;
    Q_EMIT onboardingHeldModifiersChanged();
}

void AppState::setPermissions(const PermissionStatus& permissions)
{
    if (m_permissions == permissions)
        return;
    m_permissions = permissions;
    Q_EMIT permissionsChanged();
}

void AppState::setMcpClientIDDrafts(const QMap<QString, QString>& drafts)
{
    if (m_mcpClientIDDrafts == drafts)
        return;
    m_mcpClientIDDrafts = drafts;
    Q_EMIT mcpClientIDDraftsChanged();
}

void AppState::setMcpClientIDDraft(const QString& server, const QString& draft)
{
    QMap<QString, QString> drafts = m_mcpClientIDDrafts;
    drafts.insert(server, draft);
    setMcpClientIDDrafts(drafts);
}

void AppState::setChatMessages(std::vector<ChatMessage> messages)
{
    if (m_chatMessages == messages)
        return;
    m_chatMessages = std::move(messages);
    Q_EMIT chatMessagesChanged();
}

void AppState::setChatPendingAttachments(std::vector<ChatAttachment> attachments)
{
    if (m_chatPendingAttachments == attachments)
        return;
    m_chatPendingAttachments = std::move(attachments);
    Q_EMIT chatPendingAttachmentsChanged();
}

void AppState::setChatSessions(std::vector<ChatSessionSummary> sessions)
{
    if (m_chatSessions == sessions)
        return;
    m_chatSessions = std::move(sessions);
    Q_EMIT chatSessionsChanged();
}

void AppState::setStreamingMessageID(const QUuid& id)
{
    if (m_streamingMessageID == id)
        return;
    m_streamingMessageID = id;
    Q_EMIT streamingMessageIDChanged();
}

// Timers. A timer's callback runs inside the timer object, which the work it triggers
// destroys; so it only queues that work on this object (dropped when the object is gone), and
// the generation tells the queued work whether the timer was cancelled or replaced meanwhile.

void AppState::cancelHideTimer()
{
    m_hideTask.reset();
    ++m_hideGeneration;
}

void AppState::cancelCollapseTimer()
{
    m_collapseTask.reset();
    ++m_collapseGeneration;
}

void AppState::scheduleHide(Clock::Duration delay)
{
    cancelHideTimer();
    m_hideTask = Clock::shared().schedule(delay, [this, generation = m_hideGeneration] {
        postTo(this, [this, generation] {
            if (generation == m_hideGeneration)
                hide();
        });
    });
}

// Status line.

void AppState::setStatus(std::optional<Phase> phase, std::optional<QString> title, std::optional<QString> detail)
{
    if (phase)
        setPhase(*phase);
    if (title)
        setTitle(*title);
    if (detail)
        setDetail(*detail);
    setVisible(true);
}

void AppState::beginInteraction(Phase phase, const QString& title, const QString& detail)
{
    cancelHideTimer();
    setMenuOpen(false);
    if (m_settingsOpen) {
        setSettingsOpen(false);
        setPinned(false);
    }
    for (Page page : {Page::tasks, Page::reminders, Page::connections, Page::features, Page::shortcuts, Page::clipboard}) {
        if (pageOpen(page)) {
            setPageOpen(page, false);
            setPinned(false);
        }
    }
    if (m_meetingsOpen) {
        setMeetingsOpen(false);
        setMeetingDetailID({});
        setPinned(false);
    }
    setApprovalRequest(std::nullopt);
    setReminderAlert(std::nullopt);
    if (m_chatHistoryOpen) {
        setChatHistoryOpen(false);
        setChatContentHeight(0);
        if (!m_historyReturnsToChat) {
            setChatOpen(false);
            setPinned(false);
            m_restorePanel = RestorePanel::menu;
        }
    }
    setPhase(phase);
    setTitle(title);
    setDetail(detail);
    setLevel(0);
    setVisible(true);
}

void AppState::showFailure(const QString& detail)
{
    cancelHideTimer();
    setPhase(Phase::failure);
    setTitle(Localization::shared().string(QStringLiteral("status.problem")));
    setDetail(detail);
    setLevel(0);
    setVisible(true);
    scheduleHide(6s);
}

void AppState::showSuccess(bool quick)
{
    cancelHideTimer();
    setPhase(Phase::success);
    setTitle(Localization::shared().string(QStringLiteral("status.ok")));
    setDetail(QString());
    setLevel(0);
    setVisible(true);
    m_restorePanel = RestorePanel::chat;
    scheduleHide(quick ? 2s : 5s);
}

void AppState::showNotice(const QString& title, const QString& detail)
{
    cancelHideTimer();
    setPhase(Phase::notice);
    setTitle(title);
    setDetail(detail);
    setLevel(0);
    setVisible(true);
    scheduleHide(2s);
}

void AppState::showTaskStrip(const QString& text)
{
    if (m_phase == Phase::task) {
        setTitle(text);
        return;
    }
    if (m_phase != Phase::idle || m_visible)
        return;
    cancelHideTimer();
    setPhase(Phase::task);
    setTitle(text);
    setDetail(QString());
    setLevel(0);
    setVisible(true);
}

void AppState::hide()
{
    cancelHideTimer();
    setPhase(Phase::idle);
    setTitle(QString());
    setDetail(QString());
    setLevel(0);
    setVisible(false);
}

// Pages.

bool AppState::pageOpen(Page page) const
{
    switch (page) {
    case Page::settings: return m_settingsOpen;
    case Page::chat: return m_chatOpen;
    case Page::tasks: return m_tasksOpen;
    case Page::reminders: return m_remindersOpen;
    case Page::meetings: return m_meetingsOpen;
    case Page::connections: return m_connectionsOpen;
    case Page::features: return m_featuresOpen;
    case Page::clipboard: return m_clipboardOpen;
    case Page::shortcuts: return m_shortcutsOpen;
    case Page::menu: return m_menuOpen;
    }
    return false;
}

void AppState::setPageOpen(Page page, bool open)
{
    switch (page) {
    case Page::settings: setSettingsOpen(open); break;
    case Page::chat: setChatOpen(open); break;
    case Page::tasks: setTasksOpen(open); break;
    case Page::reminders: setRemindersOpen(open); break;
    case Page::meetings: setMeetingsOpen(open); break;
    case Page::connections: setConnectionsOpen(open); break;
    case Page::features: setFeaturesOpen(open); break;
    case Page::clipboard: setClipboardOpen(open); break;
    case Page::shortcuts: setShortcutsOpen(open); break;
    case Page::menu: setMenuOpen(open); break;
    }
}

bool AppState::anyPageOpen() const
{
    return m_settingsOpen || m_chatOpen || m_tasksOpen || m_remindersOpen || m_meetingsOpen || m_connectionsOpen
        || m_featuresOpen || m_clipboardOpen || m_shortcutsOpen;
}

bool AppState::blockingCardShows() const
{
    return m_approvalRequest || tourRuns() || m_reminderAlert || m_meetingPrompt || m_mcpPrompt || m_updateBlocked;
}

void AppState::clearForOpener(Page own)
{
    cancelCollapseTimer();
    if (own != Page::menu)
        setMenuOpen(false);
    if (own != Page::settings)
        setSettingsOpen(false);
    for (Page page : {Page::chat, Page::tasks, Page::reminders, Page::meetings, Page::connections, Page::features,
                      Page::clipboard, Page::shortcuts})
        if (page != own)
            setPageOpen(page, false);
    setChatHistoryOpen(false);
    setPinned(false);
}

void AppState::openMenu()
{
    clearForOpener(Page::menu);
    m_restorePanel = RestorePanel::menu;
    setMenuOpen(true);
}

void AppState::closeMenu()
{
    cancelCollapseTimer();
    setMenuOpen(false);
}

void AppState::openSettings()
{
    if (tourRuns())
        return;
    clearForOpener(Page::settings);
    setSettingsOpen(true);
}

void AppState::openChat()
{
    if (tourRuns())
        return;
    clearForOpener(Page::chat);
    setChatContentHeight(0);
    setChatOpen(true);
}

void AppState::openTasks()
{
    if (tourRuns())
        return;
    clearForOpener(Page::tasks);
    setTaskDetailID({});
    setTasksOpen(true);
}

void AppState::openReminders()
{
    if (tourRuns())
        return;
    clearForOpener(Page::reminders);
    setRemindersOpen(true);
}

void AppState::openMeetings()
{
    if (tourRuns())
        return;
    clearForOpener(Page::meetings);
    setMeetingDetailID({});
    setMeetingsOpen(true);
}

void AppState::openConnections()
{
    if (tourRuns())
        return;
    clearForOpener(Page::connections);
    setConnectionsOpen(true);
}

void AppState::openFeatures()
{
    if (tourRuns())
        return;
    clearForOpener(Page::features);
    setFeaturesOpen(true);
}

void AppState::openClipboard()
{
    if (tourRuns())
        return;
    clearForOpener(Page::clipboard);
    setClipboardSelection(0);
    setClipboardOpen(true);
}

void AppState::openShortcuts()
{
    if (tourRuns())
        return;
    clearForOpener(Page::shortcuts);
    setShortcutsOpen(true);
}

// Hover.

void AppState::setMouseInsideNotch(bool inside)
{
    m_mouseInsideNotch = inside;
    if (blockingCardShows())
        return;
    cancelCollapseTimer();
    if (inside) {
        if (anyPageOpen())
            return;
        if (m_visible) {
            if (m_phase == Phase::task)
                setTasksOpen(true);
            else if (m_phase == Phase::success || m_phase == Phase::speaking || m_phase == Phase::thinking
                     || m_phase == Phase::acting || (m_phase == Phase::listening && m_voiceChatActive))
                setChatOpen(true);
            return;
        }
        switch (m_restorePanel) {
        case RestorePanel::menu: setMenuOpen(true); break;
        case RestorePanel::settings: setSettingsOpen(true); break;
        case RestorePanel::chat: setChatOpen(true); break;
        case RestorePanel::tasks: setTasksOpen(true); break;
        case RestorePanel::reminders: setRemindersOpen(true); break;
        case RestorePanel::meetings: setMeetingsOpen(true); break;
        case RestorePanel::connections: setConnectionsOpen(true); break;
        case RestorePanel::features: setFeaturesOpen(true); break;
        case RestorePanel::shortcuts: setShortcutsOpen(true); break;
        }
        return;
    }
    if (m_pinned)
        return;
    // An island that shows only the menu or the status line collapses faster.
    startCollapseTimer(anyPageOpen() ? 500ms : 250ms);
}

void AppState::startCollapseTimer(Clock::Duration delay)
{
    cancelCollapseTimer();
    m_collapseTask = Clock::shared().schedule(delay, [this, generation = m_collapseGeneration] {
        postTo(this, [this, generation] {
            if (generation != m_collapseGeneration)
                return;
            m_collapseTask.reset();
            collapse();
        });
    });
}

void AppState::collapse()
{
    const std::pair<Page, RestorePanel> order[] = {
        {Page::settings, RestorePanel::settings},       {Page::chat, RestorePanel::chat},
        {Page::tasks, RestorePanel::tasks},             {Page::reminders, RestorePanel::reminders},
        {Page::meetings, RestorePanel::meetings},       {Page::connections, RestorePanel::connections},
        {Page::features, RestorePanel::features},       {Page::shortcuts, RestorePanel::shortcuts},
        {Page::menu, RestorePanel::menu},
    };
    for (const auto& [page, panel] : order) {
        if (pageOpen(page)) {
            m_restorePanel = panel;
            break;
        }
    }
    setMenuOpen(false);
    setSettingsOpen(false);
    for (Page page : {Page::chat, Page::tasks, Page::reminders, Page::meetings, Page::connections, Page::features,
                      Page::shortcuts, Page::clipboard})
        setPageOpen(page, false);
}

// Back and leave.

void AppState::goBack()
{
    if (m_chatOpen && m_chatHistoryOpen) {
        setChatHistoryOpen(false);
        setChatContentHeight(0);
        if (!m_historyReturnsToChat)
            openMenu();
        return;
    }
    if (m_tasksOpen && !m_taskDetailID.isNull()) {
        setTaskDetailID({});
        return;
    }
    if (m_meetingsOpen && !m_meetingDetailID.isNull()) {
        setMeetingDetailID({});
        return;
    }
    if (requestLeaveSettings())
        openMenu();
}

bool AppState::requestLeaveSettings()
{
    if (m_settingsOpen && m_settingsDirty && !m_settingsExitPrompt) {
        setSettingsExitPrompt(true);
        return false;
    }
    setSettingsExitPrompt(false);
    return true;
}

bool AppState::isNotchFree() const
{
    if (tourRuns() || m_approvalRequest || m_reminderAlert || m_meetingPrompt || m_mcpPrompt || m_updateBlocked)
        return false;
    switch (m_phase) {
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

// Tour.

void AppState::startOnboarding(int step)
{
    cancelCollapseTimer();
    setMenuOpen(false);
    setSettingsOpen(false);
    for (Page page : {Page::chat, Page::tasks, Page::reminders, Page::meetings, Page::connections, Page::features,
                      Page::clipboard, Page::shortcuts})
        setPageOpen(page, false);
    setChatHistoryOpen(false);
    setPinned(false);
    m_restorePanel = RestorePanel::menu;
    setOnboardingTalkDone(false);
    setOnboardingSealFlying(false);
    setOnboardingHeldModifiers({});
    setOnboardingPracticeText(QString());
    setOnboardingStep(step);
    m_settings.set(kOnboardingStep, JSONValue(step));
}

void AppState::completeOnboarding()
{
    setOnboardingStep(std::nullopt);
    m_settings.set(kOnboardingCompleted, JSONValue(true));
    m_settings.set(kOnboardingStep, JSONValue(0));
    hide();
    openMenu();
}

std::optional<OnboardingStep> AppState::currentOnboardingStep() const
{
    if (!m_onboardingStep)
        return std::nullopt;
    // 1 was the permissions step of an earlier tour that a stored value may still name.
    if (*m_onboardingStep == 1)
        return OnboardingStep::permissions;
    return onboardingStepFrom(*m_onboardingStep).value_or(OnboardingStep::welcome);
}

// Dock size.

void AppState::beginDockResize()
{
    QSizeF delta = m_dockSizeDelta;
    if (m_menuOpen) {
        delta.setHeight(std::max(delta.height(), 0.0));
    } else if (m_chatOpen) {
        // The chat may be shorter than its page: the drag may shrink the island down to the
        // content, never below it.
        const double content = m_chatContentHeight;
        const double floor = content <= 0 ? 0 : 24 - std::min(content, 370.0);
        delta.setHeight(std::max(delta.height(), floor));
    }
    setDockSizeDelta(delta);
    setDockResizing(true);
}

void AppState::endDockResize()
{
    setDockResizing(false);
    setDockSnapWidth(false);
    setDockSnapHeight(false);
    QSizeF delta = m_dockSizeDelta;
    if (std::fabs(delta.width()) < kDockSnap)
        delta.setWidth(0);
    if (std::fabs(delta.height()) < kDockSnap)
        delta.setHeight(0);
    setDockSizeDelta(delta);
    m_settings.set(kDockWidthDelta, JSONValue(delta.width()));
    m_settings.set(kDockHeightDelta, JSONValue(delta.height()));
    logInfo(QStringLiteral("Dock boyutu kaydedildi: %1×%2 fark.")
                .arg(qint64(std::trunc(delta.width())))
                .arg(qint64(std::trunc(delta.height()))));
}

// The active chat.

void AppState::syncAndSaveSession()
{
    m_activeSession.messages = m_chatMessages;
    m_activeSession.updatedAt = Clock::shared().now();
    m_activeSession.deriveTitle();
    ChatStore::save(m_activeSession);
}

void AppState::appendChatMessage(ChatMessage message)
{
    m_chatMessages.push_back(std::move(message));
    Q_EMIT chatMessagesChanged();
    syncAndSaveSession();
}

void AppState::appendStreamingDelta(const QString& text)
{
    if (text.isEmpty())
        return;
    if (!m_streamingMessageID.isNull()) {
        const auto it = std::find_if(m_chatMessages.begin(), m_chatMessages.end(),
                                     [&](const ChatMessage& message) { return message.id == m_streamingMessageID; });
        if (it != m_chatMessages.end()) {
            if (it->text != text) {
                it->text = text;
                Q_EMIT chatMessagesChanged();
            }
            return;
        }
    }
    ChatMessage message = ChatMessage::make(ChatMessage::Role::assistant, text);
    setStreamingMessageID(message.id);
    m_chatMessages.push_back(std::move(message));
    Q_EMIT chatMessagesChanged();
}

void AppState::finishStreamingMessage()
{
    if (m_streamingMessageID.isNull())
        return;
    setStreamingMessageID({});
    syncAndSaveSession();
}

void AppState::discardStreamingMessage()
{
    if (!m_streamingMessageID.isNull()) {
        const QUuid id = m_streamingMessageID;
        const auto removed = std::erase_if(m_chatMessages, [&](const ChatMessage& message) { return message.id == id; });
        if (removed > 0)
            Q_EMIT chatMessagesChanged();
    }
    setStreamingMessageID({});
}

void AppState::replaceActiveSession(ChatSession session)
{
    m_activeSession = std::move(session);
    setChatMessages(m_activeSession.messages);
    setChatPendingAttachments({});
}

void AppState::newChatSession()
{
    setChatHistoryOpen(false);
    setChatContentHeight(0);
    if (m_chatMessages.empty())
        return;
    replaceActiveSession(ChatSession::fresh());
    logInfo(QStringLiteral("Yeni sohbet oturumu açıldı."));
}

void AppState::openChatSession(const QUuid& id)
{
    setChatHistoryOpen(false);
    setChatContentHeight(0);
    if (id == m_activeSession.id)
        return;
    const QString path = ChatStore::fileFor(id);
    QFile file(path);
    // Deleted or unreadable since the list was made: the current chat stays, without a word.
    if (!file.open(QIODevice::ReadOnly))
        return;
    ChatSession session;
    try {
        session = ChatSession::decode(file.readAll());
    } catch (const AppError& error) {
        logError(QStringLiteral("Sohbet dosyası okunamadı (%1): %2")
                     .arg(QFileInfo(path).fileName(), error.localizedDescription()));
        return;
    }
    const QString title = session.title.isEmpty() ? Localization::shared().string(QStringLiteral("chat.untitled"))
                                                  : session.title;
    replaceActiveSession(std::move(session));
    logInfo(QStringLiteral("Geçmiş oturum açıldı: ") + title);
}

void AppState::deleteChatSession(const QUuid& id)
{
    ChatStore::remove(id);
    std::vector<ChatSessionSummary> rows = m_chatSessions;
    std::erase_if(rows, [&](const ChatSessionSummary& row) { return row.id == id; });
    setChatSessions(std::move(rows));
    if (id == m_activeSession.id)
        replaceActiveSession(ChatSession::fresh());
    logInfo(QStringLiteral("Sohbet oturumu silindi."));
}

bool AppState::showsPendingAttachments() const { return !m_chatHistoryOpen && !m_chatPendingAttachments.empty(); }

void AppState::addAttachment(const QUrl& url)
{
    if (m_chatPendingAttachments.size() >= size_t(kMaxPendingAttachments))
        return;
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    if (path.isEmpty())
        return;
    for (const ChatAttachment& pending : m_chatPendingAttachments)
        if (pending.path == path)
            return;
    ChatAttachment attachment;
    attachment.id = UuidSource::next();
    attachment.fileName = QFileInfo(path).fileName();
    attachment.path = path;
    m_chatPendingAttachments.push_back(attachment);
    Q_EMIT chatPendingAttachmentsChanged();

    // Reading a PDF or recognising an image's text may take seconds: off the main thread, one
    // task per file; the result applies only while the file is still pending.
    QPointer<AppState> self(this);
    QObject* main = mainThreadContext();
    QThreadPool::globalInstance()->start([self, main, attachment, extract = textExtractor()] {
        const std::optional<QString> text = extract(attachment);
        if (!text)
            return;
        postTo(main, [self, id = attachment.id, text = *text] {
            if (self)
                self->applyExtractedText(id, text);
        });
    });
}

void AppState::applyExtractedText(const QUuid& attachmentID, const QString& text)
{
    for (ChatAttachment& pending : m_chatPendingAttachments) {
        if (pending.id == attachmentID) {
            pending.extractedText = text;
            Q_EMIT chatPendingAttachmentsChanged();
            return;
        }
    }
}

void AppState::removeAttachment(const QUuid& id)
{
    std::vector<ChatAttachment> pending = m_chatPendingAttachments;
    std::erase_if(pending, [&](const ChatAttachment& attachment) { return attachment.id == id; });
    setChatPendingAttachments(std::move(pending));
}

} // namespace vorlex
