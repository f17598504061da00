// The callbacks the delegate installs into the services, and the panel openers they share.
#include "app/AppDelegate.h"

#include "foundation/Clock.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/RelativeTime.h"
#include "mcp/MCPRegistry.h"
#include "meetings/MeetingCenter.h"
#include "recall/clipboard/ClipboardStore.h"
#include "reminders/center/ReminderCenter.h"
#include "state/AppState.h"
#include "tasks/TaskCenter.h"

#include <QtCore/QPointer>

namespace vorlex {
namespace {

constexpr int kJPEGLongSide = 1568;
constexpr double kJPEGQuality = 0.6;
constexpr int kHandOffTitleLength = 80;


QString kindWord(ClipboardItem::Kind kind)
{
    switch (kind) {
    case ClipboardItem::Kind::image: return QStringLiteral("image");
    case ClipboardItem::Kind::file: return QStringLiteral("file");
    case ClipboardItem::Kind::text: break;
    }
    return QStringLiteral("text");
}

} // namespace

void AppDelegate::openTasksPanel()
{
    logInfo(QStringLiteral("Görevler paneli açılıyor."));
    state->openTasks();
    activateIsland();
}

void AppDelegate::openRemindersPanel()
{
    logInfo(QStringLiteral("Hatırlatıcılar paneli açılıyor."));
    state->openReminders();
    activateIsland();
}

void AppDelegate::openMeetingsPanel()
{
    logInfo(QStringLiteral("Toplantılar paneli açılıyor."));
    state->openMeetings();
    activateIsland();
}

void AppDelegate::openConnectionsPanel()
{
    logInfo(QStringLiteral("Bağlantılar paneli açılıyor."));
    state->openConnections();
    activateIsland();
}

void AppDelegate::openTaskFromNotification(const QUuid& taskID)
{
    logInfo(QStringLiteral("Bildirimden görev sayfası açılıyor."));
    const bool known = taskCenter && taskCenter->store().task(taskID);
    state->openTasks(known ? taskID : QUuid());
    activateIsland();
}

ToolOutcome AppDelegate::clipboardHistoryForAgent(std::optional<int> position, std::optional<int> limit) const
{
    const std::vector<ClipboardItem>& items = clipboardStore->items();
    if (items.empty())
        return ToolOutcome::text(QStringLiteral("The clipboard history is empty."));
    if (!position) {
        const size_t wanted = size_t(std::max(1, limit.value_or(int(items.size()))));
        const QDateTime now = Clock::shared().now();
        QStringList lines;
        for (size_t i = 0; i < std::min(wanted, items.size()); ++i) {
            const ClipboardItem& item = items[i];
            lines.append(QStringLiteral("%1. [%2] %3 — %4, %5")
                             .arg(i + 1)
                             .arg(kindWord(item.kind), item.summary(),
                                  item.sourceApp.value_or(QStringLiteral("unknown app")),
                                  relativeTimeText(item.date, now, QStringLiteral("en-US"))));
        }
        return ToolOutcome::text(lines.join(QLatin1Char('\n')));
    }
    if (std::optional<ToolOutcome> failure = clipboardPositionFailure(*position))
        return *failure;
    const ClipboardItem& item = items[size_t(*position - 1)];
    if (item.kind != ClipboardItem::Kind::image)
        return ToolOutcome::text(item.text.value_or(QString()));
    const std::optional<QByteArray> jpeg = item.jpegData(kJPEGLongSide, kJPEGQuality);
    if (!jpeg)
        return ToolOutcome::failure(QStringLiteral("That image could not be read."));
    return ToolOutcome::image(QString::fromLatin1(jpeg->toBase64()), QStringLiteral("image/jpeg"),
                              QStringLiteral("Clipboard entry %1: %2, copied from %3.")
                                  .arg(*position)
                                  .arg(item.summary(), item.sourceApp.value_or(QStringLiteral("an unknown app"))));
}

std::optional<ToolOutcome> AppDelegate::clipboardPositionFailure(int position) const
{
    const qsizetype count = qsizetype(clipboardStore->items().size());
    if (position >= 1 && position <= count)
        return std::nullopt;
    return ToolOutcome::failure(
        QStringLiteral("There is no entry at position %1; the history has %2.").arg(position).arg(count));
}

void AppDelegate::startTaskFromChat(const QString& prompt, const std::optional<QString>& title)
{
    logInfo(QStringLiteral("Sohbetten göreve devir: \"%1\"").arg(title.value_or(prompt.left(kHandOffTitleLength))));
    if (taskCenter)
        taskCenter->createTask(prompt, title);
}

QString AppDelegate::createReminderForAgent(const ReminderDraft& draft)
{
    if (!reminderCenter)
        return Localization::shared().string(QStringLiteral("error.reminderUnavailable"));
    return reminderCenter->createForAgent(draft);
}

QString AppDelegate::listRemindersForAgent()
{
    if (!reminderCenter)
        return Localization::shared().string(QStringLiteral("error.reminderUnavailable"));
    return reminderCenter->listForAgent();
}

bool AppDelegate::cancelReminderForAgent(const QUuid& reminderID)
{
    return reminderCenter && reminderCenter->cancelForAgent(reminderID);
}

QString AppDelegate::searchMeetingsForAgent(const JSONValue& input)
{
    if (!meetingCenter)
        return Localization::shared().string(QStringLiteral("error.meetingsUnavailable"));
    return meetingCenter->searchMeetingsToolText(input);
}

bool AppDelegate::hasMeetingsForAgent() const { return meetingCenter && meetingCenter->store().count() > 0; }

bool AppDelegate::showMeetingPrompt(const MeetingDetector::Detection& detection)
{
    if (state->approvalRequest() || state->onboardingStep() || state->reminderAlert() || AppState::isBusy(state->phase()))
        return false;
    state->setMeetingPrompt(detection);
    // A newer card starts its 30 s again.
    dismissMeetingPromptTask.cancel();
    const QPointer<AppDelegate> self(this);
    dismissMeetingPromptTask = Job::start([self](CancelToken token) -> QCoro::Task<void> {
        co_await Clock::shared().sleep(meetingPromptLifetime, token);
        if (self)
            self->state->setMeetingPrompt(std::nullopt);
    });
    return true;
}

void AppDelegate::showMCPConnected(const MCPConnectionPrompt& prompt)
{
    // Dropped, not queued, while something else holds the island.
    if (state->approvalRequest() || state->onboardingStep())
        return;
    state->setMcpPrompt(prompt);
    activateIsland();
}

void AppDelegate::routeNotificationTap()
{
    lastNotificationRouteAt = Clock::shared().now();
    openTasksPanel();
}

void AppDelegate::routeTaskNotification(const QUuid& taskID)
{
    lastNotificationRouteAt = Clock::shared().now();
    openTaskFromNotification(taskID);
}

void AppDelegate::routeReminderResponse(const QUuid& reminderID, const QString& action)
{
    lastNotificationRouteAt = Clock::shared().now();
    const bool known = action == QLatin1String("REMINDER_COMPLETE") || action == QLatin1String("REMINDER_SNOOZE")
                       || action == QLatin1String("REMINDER_OPEN");
    if (!known) {
        openRemindersPanel();
        return;
    }
    if (!reminderCenter)
        return;
    if (action == QLatin1String("REMINDER_COMPLETE"))
        reminderCenter->complete(reminderID);
    else if (action == QLatin1String("REMINDER_SNOOZE"))
        reminderCenter->snooze(reminderID, 15);
    else
        reminderCenter->openResult(reminderID);
}

void AppDelegate::installReminderCallbacks()
{
    const QPointer<AppDelegate> self(this);
    reminderCenter->onTriggerTask = [self](const QString& prompt, const QString& title) -> std::optional<QUuid> {
        if (!self || !self->taskCenter)
            return std::nullopt;
        return self->taskCenter->createTask(prompt, title);
    };
    reminderCenter->onOpenTasksPanel = [self] {
        if (self)
            self->openTasksPanel();
    };
}

void AppDelegate::installMeetingCallbacks()
{
    const QPointer<AppDelegate> self(this);
    meetingCenter->onCreateReminder = [self](const ReminderDraft& draft) -> std::optional<QUuid> {
        if (!self || !self->reminderCenter)
            return std::nullopt;
        return self->reminderCenter->add(draft).id;
    };
    meetingCenter->onMeetingDetected = [self](const MeetingDetector::Detection& detection) {
        return self && self->showMeetingPrompt(detection);
    };
    // The snapshot the shell keeps fresh, so a check asks the system nothing.
    meetingCenter->permissions = [self] { return self ? self->state->permissions() : PermissionStatus{}; };
}

void AppDelegate::installMCPCallback()
{
    const QPointer<AppDelegate> self(this);
    MCPRegistry::shared().onConnected = [self](const MCPConnectionPrompt& prompt) {
        if (self)
            self->showMCPConnected(prompt);
    };
}

void AppDelegate::configureNotificationRoutes()
{
    const QPointer<AppDelegate> self(this);
    TaskCenter::NotificationRoutes routes;
    routes.plainTap = [self] {
        if (self)
            self->routeNotificationTap();
    };
    routes.taskTap = [self](const QUuid& taskID) {
        if (self)
            self->routeTaskNotification(taskID);
    };
    routes.reminderResponse = [self](const QUuid& reminderID, const QString& action) {
        if (self)
            self->routeReminderResponse(reminderID, action);
    };
    taskCenter->configureNotifications(std::move(routes));
}

} // namespace vorlex
