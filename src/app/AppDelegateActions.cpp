// What the island's pages, the checklist and the agent's tools call back into the application.
// Everything but the four callbacks that need no application holds the delegate weakly and
// does nothing once it is gone.
#include "app/AppDelegate.h"

#include "agent/Agent.h"
#include "app/AccessibilityPrompt.h"
#include "app/Updater.h"
#include "foundation/AppSettings.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/Permissions.h"
#include "foundation/SettingsStore.h"
#include "guides/ChecklistCenter.h"
#include "guides/SettingsCoach.h"
#include "mcp/MCPConnectionPrompt.h"
#include "mcp/MCPRegistry.h"
#include "mcp/views/MCPConnectedCard.h"
#include "meetings/MeetingCenter.h"
#include "meetings/MeetingDetector.h"
#include "recall/clipboard/ClipboardItem.h"
#include "recall/clipboard/ClipboardStore.h"
#include "reminders/center/ReminderCenter.h"
#include "reminders/center/ReminderTaskDetector.h"
#include "state/AppState.h"
#include "state/chats/ChatStore.h"
#include "tasks/TaskCenter.h"
#include "voice/Speaker.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>


namespace vorlex {
namespace {

QString actionText(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

const char* const kClipboardUnavailable = "Clipboard history is unavailable right now.";

} // namespace

ToolOutcome AppDelegate::pasteClipboardForAgent(int position)
{
    if (std::optional<ToolOutcome> failure = clipboardPositionFailure(position))
        return *failure;
    if (!pasteClipboardItem(clipboardStore->items()[size_t(position - 1)].id))
        return ToolOutcome::failure(Localization::shared().string(QStringLiteral("clipboard.error.write")));
    return ToolOutcome::text(QStringLiteral("Entry %1 was pasted where the cursor is.").arg(position));
}

void AppDelegate::installAgentCallbacks()
{
    Agent& target = *agent;
    const QPointer<AppDelegate> self(this);
    target.onClipboardHistory = [self](std::optional<int> position, std::optional<int> limit) {
        return self ? self->clipboardHistoryForAgent(position, limit)
                    : ToolOutcome::failure(QString::fromLatin1(kClipboardUnavailable));
    };
    target.onPasteClipboard = [self](int position) {
        return self ? self->pasteClipboardForAgent(position) : ToolOutcome::failure(QString::fromLatin1(kClipboardUnavailable));
    };
    target.onStartTask = [self](QString prompt, std::optional<QString> title) {
        if (self)
            self->startTaskFromChat(prompt, title);
    };
    target.onCreateReminder = [self](ReminderDraft draft) {
        return self ? self->createReminderForAgent(draft) : actionText("error.reminderUnavailable");
    };
    target.onListReminders = [self] { return self ? self->listRemindersForAgent() : actionText("error.reminderUnavailable"); };
    target.onCancelReminder = [self](QUuid id) { return self && self->cancelReminderForAgent(id); };
    target.onSearchMeetings = [self](JSONValue input) {
        return self ? self->searchMeetingsForAgent(input) : actionText("error.meetingsUnavailable");
    };
    target.hasMeetings = [self] { return self && self->hasMeetingsForAgent(); };
}

NotchActions AppDelegate::makeNotchActions()
{
    const QPointer<AppDelegate> self(this);
    // Runs body with the delegate while it lives.
    const auto weak = [self](auto body) {
        return [self, body](auto&&... arguments) {
            if (self)
                body(*self, std::forward<decltype(arguments)>(arguments)...);
        };
    };
    // A request or chat switch stops what runs: the request, its speech, its status line.
    const auto stopRequest = [](AppDelegate& d) {
        d.runTask.cancel();
        d.runTask = Job();
        d.speaker->stop();
        d.state->hide();
    };

    NotchActions actions;
    actions.toggleListening = weak([](AppDelegate& d) { d.toggleListening(); });
    actions.stop = weak([](AppDelegate& d) { d.cancelEverything(); });
    actions.openSettings = weak([](AppDelegate& d) {
        d.openSettings();
    });
    actions.openChat = weak([](AppDelegate& d) { d.openTypingMode(); });
    actions.sendChat = weak([](AppDelegate& d, const QString& text) { d.submitTypedRequest(text); });
    actions.newChat = weak([stopRequest](AppDelegate& d) {
        stopRequest(d);
        d.state->newChatSession();
    });
    actions.openSession = weak([stopRequest](AppDelegate& d, const QUuid& id) {
        stopRequest(d);
        d.state->openChatSession(id);
    });
    actions.deleteSession = weak([stopRequest](AppDelegate& d, const QUuid& id) {
        if (id == d.state->activeSession().id)
            stopRequest(d);
        d.state->deleteChatSession(id);
    });
    actions.toggleHistory = weak([](AppDelegate& d) {
        AppState& state = *d.state;
        if (state.chatHistoryOpen()) {
            state.setChatHistoryOpen(false);
            state.setChatContentHeight(0);
            if (!state.historyReturnsToChat())
                state.openMenu();
            return;
        }
        state.setHistoryReturnsToChat(state.chatOpen());
        if (!state.chatOpen())
            d.openTypingMode();
        state.setChatHistoryOpen(true);
        state.setChatContentHeight(0);
        state.setChatSessions(ChatStore::recentSummaries(100));
    });
    // Through the delegate's quit, which stops the tools' processes before the program ends.
    actions.quit = weak([](AppDelegate& d) { d.quit(); });
    actions.openPermission = [](Permissions::SettingsPane pane) {
        // The user asks: a no given at start-up no longer holds.
        if (pane == Permissions::SettingsPane::accessibility) {
            AccessibilityPrompt::forgetDecline(AppSettings::shared().defaults());
            Job::start([](CancelToken) -> QCoro::Task<void> { co_await Permissions::requestAccessibility(); });
        }
        Permissions::openSettingsPane(pane);
    };
    actions.openTasks = weak([](AppDelegate& d) { d.openTasksPanel(); });
    actions.createTask = weak([](AppDelegate& d, const QString& prompt) {
        if (d.versionBlocked()) {
            d.refuseBlockedRequest();
            return;
        }
        if (!AppSettings::shared().providerIsReady()) {
            d.requestAPIKey();
            return;
        }
        logInfo(QStringLiteral("Yeni görev: \"%1\"").arg(prompt));
        if (d.taskCenter)
            d.taskCenter->createTask(prompt, std::nullopt);
    });
    actions.cancelTask = weak([](AppDelegate& d, const QUuid& id) {
        if (d.taskCenter)
            d.taskCenter->cancelTask(id);
    });
    actions.approveTask = weak([](AppDelegate& d, const QUuid& id, bool allowed) {
        // The card asks for the agent as well as for the tasks.
        if (d.agent && d.agent->resolveApproval(id, allowed))
            return;
        if (d.taskCenter)
            d.taskCenter->resolveApproval(id, allowed);
    });
    actions.resolveMCPPrompt = weak([](AppDelegate& d, bool accepted) {
        const std::optional<MCPConnectionPrompt> prompt = d.state->mcpPrompt();
        if (!prompt)
            return;
        // Refused, the server keeps its read-only tools.
        MCPConnectedCard::applyAnswer(MCPRegistry::shared(), *prompt, accepted);
        d.state->setMcpPrompt(std::nullopt);
    });
    actions.deleteTask = weak([](AppDelegate& d, const QUuid& id) {
        if (!d.taskCenter)
            return;
        d.taskCenter->cancelTask(id);
        d.taskCenter->store().remove(id);
    });
    actions.devTriggerApproval = weak([](AppDelegate& d) {
        if (d.taskCenter)
            d.taskCenter->startApprovalDrill();
    });
    const auto toggleRecording = weak([](AppDelegate& d) {
        d.islandWork = Job::start([self = QPointer<AppDelegate>(&d)](CancelToken) -> QCoro::Task<void> {
            if (!self || !self->meetingCenter)
                co_return;
            MeetingCenter& center = *self->meetingCenter;
            if (center.isRecording())
                co_await center.stopRecording();
            else
                co_await center.startRecording();
        });
    });
    actions.devToggleMeetingRecording = toggleRecording;
    actions.pasteClipboardItem = weak([](AppDelegate& d, const QUuid& id) { d.pasteClipboardItem(id); });
    actions.deleteClipboardItem = weak([](AppDelegate& d, const QUuid& id) { d.clipboardStore->remove(id); });
    actions.clearClipboard = weak([](AppDelegate& d) { d.clipboardStore->clear(); });
    actions.openMeetings = weak([](AppDelegate& d) { d.openMeetingsPanel(); });
    actions.openConnections = weak([](AppDelegate& d) { d.openConnectionsPanel(); });
    actions.toggleMeetingRecording = toggleRecording;
    actions.retryMeeting = weak([](AppDelegate& d, const QUuid& id) {
        d.islandWork = Job::start([self = QPointer<AppDelegate>(&d), id](CancelToken) -> QCoro::Task<void> {
            if (self && self->meetingCenter)
                co_await self->meetingCenter->transcribe(id);
        });
    });
    actions.summarizeMeeting = weak([](AppDelegate& d, const QUuid& id) {
        d.islandWork = Job::start([self = QPointer<AppDelegate>(&d), id](CancelToken) -> QCoro::Task<void> {
            if (self && self->meetingCenter)
                co_await self->meetingCenter->summarize(id);
        });
    });
    actions.createMeetingReminder = weak([](AppDelegate& d, const QUuid& meeting, const QUuid& item) {
        if (d.meetingCenter)
            d.meetingCenter->createReminder(meeting, item);
    });
    actions.deleteMeeting = weak([](AppDelegate& d, const QUuid& id) {
        if (d.meetingCenter)
            d.meetingCenter->store().deleteMeeting(id);
    });
    actions.refreshMeetingDetection = weak([](AppDelegate& d) {
        if (d.meetingCenter)
            d.meetingCenter->startDetection();
    });
    actions.startMeetingFromPrompt = weak([](AppDelegate& d) {
        d.dismissMeetingPromptTask.cancel();
        d.state->setMeetingPrompt(std::nullopt);
        d.islandWork = Job::start([self = QPointer<AppDelegate>(&d)](CancelToken) -> QCoro::Task<void> {
            if (self && self->meetingCenter)
                co_await self->meetingCenter->startRecording();
            if (self)
                self->openMeetingsPanel();
        });
    });
    actions.dismissMeetingPrompt = weak([](AppDelegate& d) {
        d.dismissMeetingPromptTask.cancel();
        if (const std::optional<MeetingDetector::Detection> prompt = d.state->meetingPrompt(); prompt && d.meetingCenter)
            d.meetingCenter->declineMeeting(*prompt);
        d.state->setMeetingPrompt(std::nullopt);
    });
    actions.openReminders = weak([](AppDelegate& d) { d.openRemindersPanel(); });
    actions.createReminder = weak([](AppDelegate& d, const QString& title, const QDateTime& fireDate,
                                     const ReminderRepeat& repeatRule, const std::optional<QString>& taskPrompt) {
        if (!d.reminderCenter)
            return;
        const Reminder reminder = d.reminderCenter->add(ReminderDraft{title, fireDate, std::nullopt, repeatRule, taskPrompt});
        if (taskPrompt)
            return;
        d.islandWork = Job::start([self = QPointer<AppDelegate>(&d), title, id = reminder.id](CancelToken) -> QCoro::Task<void> {
            const std::optional<QString> prompt = co_await ReminderTaskDetector::shared().detect(title);
            if (self && prompt && self->reminderCenter)
                self->reminderCenter->applyDetectedTask(id, *prompt);
        });
    });
    actions.completeReminder = weak([](AppDelegate& d, const QUuid& id) {
        if (d.reminderCenter)
            d.reminderCenter->markCompleted(id);
    });
    actions.snoozeReminder = weak([](AppDelegate& d, const QUuid& id) {
        if (d.reminderCenter)
            d.reminderCenter->snooze(id, 15);
    });
    actions.deleteReminder = weak([](AppDelegate& d, const QUuid& id) {
        if (d.reminderCenter)
            d.reminderCenter->deleteReminder(id);
    });
    actions.dismissReminderAlarm = weak([](AppDelegate& d, const QUuid& id) {
        if (d.reminderCenter)
            d.reminderCenter->complete(id);
    });
    actions.closeReminderAlarm = weak([](AppDelegate& d, const QUuid& id) {
        if (!d.reminderCenter)
            return;
        d.reminderCenter->dismissAlarm(id);
        d.reminderCenter->showNextAlarm();
    });
    actions.openReminderResult = weak([](AppDelegate& d, const QUuid& id) {
        if (d.reminderCenter)
            d.reminderCenter->openResult(id);
    });
    actions.refreshPermissions = weak([](AppDelegate& d) { d.refreshPermissionsIfStale(true); });
    actions.focusPanel = weak([](AppDelegate& d) { d.activateIsland(); });
    actions.restartOnboarding = weak([](AppDelegate& d) { d.openOnboardingTour(0); });
    actions.finishOnboarding = weak([](AppDelegate& d, const QRectF& sealRect) { d.finishOnboarding(sealRect); });
    actions.showChecklist = weak([](AppDelegate& d) {
        if (d.checklist)
            d.checklist->reopen();
    });
    actions.checkForUpdates = weak([](AppDelegate& d) {
        d.activateIsland();
        Updater::shared().checkForUpdates();
    });
    return actions;
}

ChecklistActions AppDelegate::makeChecklistActions()
{
    const QPointer<AppDelegate> self(this);
    const auto weak = [self](auto body) {
        return [self, body](auto&&... arguments) {
            if (self)
                body(*self, std::forward<decltype(arguments)>(arguments)...);
        };
    };
    ChecklistActions actions;
    actions.openSettings = weak([](AppDelegate& d, const QString& category) {
        AppSettings::shared().defaults().set(QStringLiteral("settingsCategory"), JSONValue(category));
        d.openSettings();
    });
    actions.openConnections = weak([](AppDelegate& d) { d.openConnectionsPanel(); });
    actions.openReminders = weak([](AppDelegate& d) { d.openRemindersPanel(); });
    actions.openTasks = weak([](AppDelegate& d) { d.openTasksPanel(); });
    actions.openMeetings = weak([](AppDelegate& d) { d.openMeetingsPanel(); });
    actions.openFeatures = weak([](AppDelegate& d) {
        d.state->openFeatures();
        d.activateIsland();
    });
    actions.openClipboard = weak([](AppDelegate& d) {
        d.state->openClipboard();
        if (d.notch)
            d.notch->showPanel();
    });
    actions.openVoiceDownload = [] {
        Permissions::openSettingsPane(Permissions::SettingsPane::spokenContent);
        SettingsCoach::shared().start();
    };
    actions.requestScreenRecording = [] { Permissions::openSettingsPane(Permissions::SettingsPane::screenRecording); };
    return actions;
}

void AppDelegate::finishOnboarding(const QRectF& sealRect)
{
    if (!checklist) {
        state->completeOnboarding();
        return;
    }
    checklist->completeTour(sealRect.isEmpty() ? std::nullopt : std::optional<QRectF>(sealRect),
                            [self = QPointer<AppDelegate>(this)] {
                                if (self)
                                    self->state->completeOnboarding();
                            });
}

} // namespace vorlex
