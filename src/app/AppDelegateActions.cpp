// What the island's pages, the checklist and the agent's tools call back into the application.
// Everything but the four callbacks that need no application holds the delegate weakly and
// does nothing once it is gone.
#include "app/AppDelegate.h"

#include "agent/Agent.h"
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
#include "meetings/MeetingCenter.h"
#include "meetings/MeetingDetector.h"
#include "recall/ClipboardItem.h"
#include "recall/ClipboardStore.h"
#include "reminders/ReminderCenter.h"
#include "reminders/ReminderTaskDetector.h"
#include "state/AppState.h"
#include "state/chats/ChatStore.h"
#include "tasks/TaskCenter.h"
#include "voice/Speaker.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>

#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

namespace vorlex {
namespace {

QString actionText(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

const char* const kClipboardUnavailable = "Clipboard history is unavailable right now.";

// "5 minutes ago", "in 2 hours": the largest whole unit, full unit names, in English.
QString relativeDateText(const QDateTime& date, const QDateTime& now)
{
    const double seconds = double(now.secsTo(date));
    struct Step {
        double seconds;
        UDateRelativeUnit unit;
    };
    const Step steps[] = {{365.0 * 86400, UDAT_RELATIVE_YEARS}, {30.0 * 86400, UDAT_RELATIVE_MONTHS},
                          {7.0 * 86400, UDAT_RELATIVE_WEEKS},   {86400, UDAT_RELATIVE_DAYS},
                          {3600, UDAT_RELATIVE_HOURS},          {60, UDAT_RELATIVE_MINUTES}};
    double amount = std::abs(seconds);
    UDateRelativeUnit unit = UDAT_RELATIVE_SECONDS;
    for (const Step& step : steps) {
        if (std::abs(seconds) >= step.seconds) {
            amount = std::floor(std::abs(seconds) / step.seconds);
            unit = step.unit;
            break;
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icu::Locale("en_US"), nullptr, UDAT_STYLE_LONG,
                                             UDISPCTX_CAPITALIZATION_NONE, status);
    icu::UnicodeString text;
    formatter.format(amount, seconds < 0 ? UDAT_DIRECTION_LAST : UDAT_DIRECTION_NEXT, unit, text, status);
    if (U_FAILURE(status))
        return date.toString(Qt::ISODate);
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text.getBuffer()), text.length());
}

const char* kindWord(ClipboardItem::Kind kind)
{
    switch (kind) {
    case ClipboardItem::Kind::image: return "image";
    case ClipboardItem::Kind::file: return "file";
    case ClipboardItem::Kind::text: return "text";
    }
    return "text";
}

QString noEntryText(int position, size_t count)
{
    return QStringLiteral("There is no entry at position %1; the history has %2.").arg(position).arg(count);
}

} // namespace

void AppDelegate::openIslandPage(const QString& logLine, const std::function<void(AppState&)>& open)
{
    logInfo(logLine);
    open(*state);
    focusIsland();
}

void AppDelegate::refreshPermissionsNow()
{
    lastPermissionRefresh = Clock::shared().now();
    const QPointer<AppDelegate> self(this);
    Job::start([self](CancelToken) -> QCoro::Task<void> {
        if (!self)
            co_return;
        const PermissionStatus fresh = co_await Permissions::snapshot();
        if (!self || fresh == self->state->permissions())
            co_return;
        const bool granted = !self->state->permissions().accessibility && fresh.accessibility;
        self->state->setPermissions(fresh);
        if (!granted)
            co_return;
        logInfo(QStringLiteral("Erişilebilirlik izni verildi — kısayol dinleyicisi yenilendi."));
        self->restartHotkeys(true);
        self->state->showNotice(actionText("status.ready"), actionText("status.ready.detail"));
    });
}

ToolOutcome AppDelegate::clipboardHistoryForAgent(std::optional<int> position, std::optional<int> limit)
{
    const std::vector<ClipboardItem>& items = clipboardStore->items;
    if (items.empty())
        return ToolOutcome::text(QStringLiteral("The clipboard history is empty."));
    if (!position) {
        const size_t n = std::min(size_t(std::max(limit.value_or(int(items.size())), 1)), items.size());
        const QDateTime now = Clock::shared().now();
        QStringList lines;
        for (size_t i = 0; i < n; ++i) {
            const ClipboardItem& item = items[i];
            lines.push_back(QStringLiteral("%1. [%2] %3 — %4, %5")
                                .arg(i + 1)
                                .arg(QString::fromLatin1(kindWord(item.kind)), item.summary(),
                                     item.sourceApp.value_or(QStringLiteral("unknown app")),
                                     relativeDateText(item.date, now)));
        }
        return ToolOutcome::text(lines.join(QLatin1Char('\n')));
    }
    const int p = *position;
    if (p < 1 || size_t(p) > items.size())
        return ToolOutcome::failure(noEntryText(p, items.size()));
    const ClipboardItem& item = items[size_t(p - 1)];
    if (item.kind != ClipboardItem::Kind::image)
        return ToolOutcome::text(item.text.value_or(QString()));
    const std::optional<QByteArray> jpeg = item.jpegData(1568, 0.6);
    if (!jpeg)
        return ToolOutcome::failure(QStringLiteral("That image could not be read."));
    return ToolOutcome::image(QString::fromLatin1(jpeg->toBase64()), QStringLiteral("image/jpeg"),
                              QStringLiteral("Clipboard entry %1: %2, copied from %3.")
                                  .arg(p)
                                  .arg(item.summary(), item.sourceApp.value_or(QStringLiteral("an unknown app"))));
}

ToolOutcome AppDelegate::pasteClipboardForAgent(int position)
{
    const std::vector<ClipboardItem>& items = clipboardStore->items;
    if (position < 1 || size_t(position) > items.size())
        return ToolOutcome::failure(noEntryText(position, items.size()));
    pasteClipboardItem(items[size_t(position - 1)].id);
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
        if (!self)
            return;
        logInfo(QStringLiteral("Sohbetten göreve devir: \"%1\"").arg(title.value_or(prompt.left(80))));
        if (self->taskCenter)
            self->taskCenter->createTask(prompt, title);
    };
    target.onCreateReminder = [self](ReminderDraft draft) {
        return self && self->reminderCenter ? self->reminderCenter->createForAgent(draft)
                                            : actionText("error.reminderUnavailable");
    };
    target.onListReminders = [self] {
        return self && self->reminderCenter ? self->reminderCenter->listForAgent() : actionText("error.reminderUnavailable");
    };
    target.onCancelReminder = [self](QUuid id) { return self && self->reminderCenter && self->reminderCenter->cancelForAgent(id); };
    target.onSearchMeetings = [self](JSONValue input) {
        return self && self->meetingCenter ? self->meetingCenter->searchMeetingsToolText(input)
                                           : actionText("error.meetingsUnavailable");
    };
    target.hasMeetings = [self] { return self && self->meetingCenter && self->meetingCenter->store().count() > 0; };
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
        d.state->openSettings();
        d.focusIsland();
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
    actions.quit = [] { QCoreApplication::quit(); };
    actions.openPermission = [](Permissions::SettingsPane pane) {
        if (pane == Permissions::SettingsPane::accessibility)
            Job::start([](CancelToken) -> QCoro::Task<void> { co_await Permissions::requestAccessibility(); });
        Permissions::openSettingsPane(pane);
    };
    actions.openTasks = weak([](AppDelegate& d) {
        d.openIslandPage(QStringLiteral("Görevler paneli açılıyor."), [](AppState& state) { state.openTasks(); });
    });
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
        if (d.taskCenter)
            d.taskCenter->resolveApproval(id, allowed);
    });
    actions.resolveMCPPrompt = weak([](AppDelegate& d, bool accepted) {
        const std::optional<MCPConnectionPrompt> prompt = d.state->mcpPrompt();
        if (!prompt)
            return;
        // Refused, the server keeps its read-only tools.
        if (accepted)
            MCPRegistry::shared().allowTools(prompt->server, true);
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
            if (center.isRecording)
                co_await center.stopRecording();
            else
                co_await center.startRecording();
        });
    });
    actions.devToggleMeetingRecording = toggleRecording;
    actions.pasteClipboardItem = weak([](AppDelegate& d, const QUuid& id) { d.pasteClipboardItem(id); });
    actions.deleteClipboardItem = weak([](AppDelegate& d, const QUuid& id) { d.clipboardStore->remove(id); });
    actions.clearClipboard = weak([](AppDelegate& d) { d.clipboardStore->removeAll(); });
    const auto openMeetings = [](AppDelegate& d) {
        d.openIslandPage(QStringLiteral("Toplantılar paneli açılıyor."), [](AppState& state) { state.openMeetings(); });
    };
    actions.openMeetings = weak(openMeetings);
    actions.openConnections = weak([](AppDelegate& d) {
        d.openIslandPage(QStringLiteral("Bağlantılar paneli açılıyor."), [](AppState& state) { state.openConnections(); });
    });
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
            d.meetingCenter->store().remove(id);
    });
    actions.refreshMeetingDetection = weak([](AppDelegate& d) {
        if (d.meetingCenter)
            d.meetingCenter->startDetection();
    });
    actions.startMeetingFromPrompt = weak([openMeetings](AppDelegate& d) {
        d.dismissMeetingPromptTask.cancel();
        d.state->setMeetingPrompt(std::nullopt);
        d.islandWork = Job::start([self = QPointer<AppDelegate>(&d), openMeetings](CancelToken) -> QCoro::Task<void> {
            if (self && self->meetingCenter)
                co_await self->meetingCenter->startRecording();
            if (self)
                openMeetings(*self);
        });
    });
    actions.dismissMeetingPrompt = weak([](AppDelegate& d) {
        d.dismissMeetingPromptTask.cancel();
        if (const std::optional<MeetingDetector::Detection> prompt = d.state->meetingPrompt(); prompt && d.meetingCenter)
            d.meetingCenter->declineMeeting(*prompt);
        d.state->setMeetingPrompt(std::nullopt);
    });
    actions.openReminders = weak([](AppDelegate& d) {
        d.openIslandPage(QStringLiteral("Hatırlatıcılar paneli açılıyor."), [](AppState& state) { state.openReminders(); });
    });
    actions.createReminder = weak([](AppDelegate& d, const QString& title, const QDateTime& fireDate,
                                     const ReminderRepeat& repeatRule, const std::optional<QString>& taskPrompt) {
        if (!d.reminderCenter)
            return;
        const Reminder reminder = d.reminderCenter->add(ReminderDraft{title, fireDate, std::nullopt, repeatRule, taskPrompt});
        if (taskPrompt)
            return;
        d.islandWork = Job::start([self = QPointer<AppDelegate>(&d), title, id = reminder.id](CancelToken) -> QCoro::Task<void> {
            const std::optional<QString> prompt = co_await ReminderTaskDetector::detect(title);
            if (self && prompt && self->reminderCenter)
                self->reminderCenter->applyDetectedTask(id, *prompt);
        });
    });
    actions.completeReminder = weak([](AppDelegate& d, const QUuid& id) {
        if (d.reminderCenter)
            d.reminderCenter->completeReminder(id);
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
    actions.refreshPermissions = weak([](AppDelegate& d) { d.refreshPermissionsNow(); });
    actions.focusPanel = weak([](AppDelegate& d) { d.focusIsland(); });
    actions.restartOnboarding = weak([](AppDelegate& d) { d.openOnboardingTour(0); });
    actions.finishOnboarding = weak([](AppDelegate& d, const QRectF& sealRect) {
        if (!d.checklist) {
            d.state->completeOnboarding();
            return;
        }
        d.checklist->completeTour(sealRect.isEmpty() ? std::nullopt : std::optional<QRectF>(sealRect),
                                  [self = QPointer<AppDelegate>(&d)] {
                                      if (self)
                                          self->state->completeOnboarding();
                                  });
    });
    actions.showChecklist = weak([](AppDelegate& d) {
        if (d.checklist)
            d.checklist->reopen();
    });
    actions.checkForUpdates = weak([](AppDelegate& d) {
        d.focusIsland();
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
        d.state->openSettings();
        d.focusIsland();
    });
    actions.openConnections = weak([](AppDelegate& d) {
        d.openIslandPage(QStringLiteral("Bağlantılar paneli açılıyor."), [](AppState& state) { state.openConnections(); });
    });
    actions.openReminders = weak([](AppDelegate& d) {
        d.openIslandPage(QStringLiteral("Hatırlatıcılar paneli açılıyor."), [](AppState& state) { state.openReminders(); });
    });
    actions.openTasks = weak([](AppDelegate& d) {
        d.openIslandPage(QStringLiteral("Görevler paneli açılıyor."), [](AppState& state) { state.openTasks(); });
    });
    actions.openMeetings = weak([](AppDelegate& d) {
        d.openIslandPage(QStringLiteral("Toplantılar paneli açılıyor."), [](AppState& state) { state.openMeetings(); });
    });
    actions.openFeatures = weak([](AppDelegate& d) {
        d.state->openFeatures();
        d.focusIsland();
    });
    actions.openClipboard = weak([](AppDelegate& d) {
        d.state->openClipboard();
        if (d.notch)
            d.notch->showPanel();
    });
    actions.openVoiceDownload = [] {
        Permissions::openSettingsPane(Permissions::SettingsPane::spokenContent);
        SettingsCoach::start();
    };
    actions.requestScreenRecording = [] { Permissions::openSettingsPane(Permissions::SettingsPane::screenRecording); };
    return actions;
}

} // namespace vorlex
