#include "tasks/TaskNotifications.h"

#include "foundation/Executor.h"
#include "foundation/Job.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/UuidSource.h"

#include <QtCore/QPointer>

namespace vorlex {

namespace {

QString text(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

std::optional<QUuid> idIn(const TaskNotifications::UserInfo& userInfo, const QString& key)
{
    const auto found = userInfo.find(key);
    return found == userInfo.end() ? std::nullopt : UuidSource::parse(*found);
}

} // namespace

TaskNotifications::TaskNotifications(QDBusConnection sessionBus, QDBusConnection systemBus, QObject* parent)
    : QObject(parent), m_desktop(std::move(sessionBus)), m_scheduler(std::move(systemBus))
{
    connect(&m_desktop, &DesktopNotifications::actionInvoked, this, &TaskNotifications::onActionInvoked);
    connect(&m_scheduler, &NotificationScheduler::due, this, &TaskNotifications::onDue);
}

TaskNotifications::~TaskNotifications() { m_lifetime.cancel(); }

void TaskNotifications::configure(Routes routes)
{
    m_routes = std::move(routes);
    const QString complete = text("reminders.action.complete");
    m_categories = {
        {reminderCategory,
         {QStringLiteral("REMINDER_COMPLETE"), complete, QStringLiteral("REMINDER_SNOOZE"), text("reminders.action.snooze")}},
        {reminderResultCategory,
         {QStringLiteral("REMINDER_OPEN"), text("reminders.action.open"), QStringLiteral("REMINDER_COMPLETE"), complete}},
    };
    requestPermissionOnce();
}

QCoro::Task<bool> TaskNotifications::serviceAvailable() { return m_desktop.serviceAvailable(m_lifetime.token()); }

void TaskNotifications::requestPermissionOnce()
{
    if (m_permissionAsked)
        return;
    m_permissionAsked = true;
    Job::start(m_lifetime.token(), [this](CancelToken token) -> QCoro::Task<void> {
        logNotificationPermission(co_await m_desktop.serviceAvailable(token));
    });
}

void TaskNotifications::logNotificationPermission(bool granted, const QString& error)
{
    if (!error.isEmpty())
        logError(QStringLiteral("Bildirim izni istenemedi: ") + error);
    else
        logInfo(QStringLiteral("Bildirim izni: ") + (granted ? QStringLiteral("verildi") : QStringLiteral("verilmedi")));
}

QStringList TaskNotifications::actionsFor(const QString& category) const
{
    // The click on the notification needs no label of its own.
    return QStringList{DesktopNotifications::defaultActionKey, QString()} + m_categories.value(category);
}

QCoro::Task<void> TaskNotifications::postNotification(QString title, QString body, UserInfo userInfo, bool sound)
{
    const CancelToken token = m_lifetime.token();
    if (const bool available = co_await m_desktop.serviceAvailable(token); !available) {
        logInfo(QStringLiteral("Bildirim (paketsiz mod): ") + title + QStringLiteral(" — ") + body);
        co_return;
    }
    DesktopNotifications::Notification notification{
        {UuidSource::text(UuidSource::next()), QString(), std::move(userInfo)}, title, body, actionsFor({}), sound};
    const DesktopNotifications::Posted posted = co_await m_desktop.notify(std::move(notification), token);
    if (posted.ok())
        logInfo(QStringLiteral("Bildirim gönderildi: ") + title);
    else
        logError(QStringLiteral("Bildirim eklenemedi: ") + posted.error);
}

QCoro::Task<void> TaskNotifications::scheduleReminderNotification(QString title, QString body, UserInfo userInfo,
                                                                  DateComponents components, bool repeats,
                                                                  QString identifier)
{
    // Our own scheduler holds it, so it is armed whether or not a service runs now: the one
    // that runs when it comes due shows it.
    const QString failure = m_scheduler.schedule(
        {std::move(identifier), std::move(title), std::move(body), reminderCategory, std::move(userInfo), components, repeats});
    if (!failure.isEmpty())
        logError(QStringLiteral("Hatırlatıcı bildirimi kurulamadı: ") + failure);
    co_return;
}

QCoro::Task<void> TaskNotifications::postReminderNotification(QString title, QString body, QString category,
                                                              UserInfo userInfo)
{
    DesktopNotifications::Notification notification{
        {UuidSource::text(UuidSource::next()), category, std::move(userInfo)}, std::move(title), std::move(body), {}, false};
    co_await showReminder(std::move(notification), QStringLiteral("Hatırlatıcı bildirimi gönderilemedi: "),
                          m_lifetime.token());
}

QCoro::Task<void> TaskNotifications::showReminder(DesktopNotifications::Notification notification, QString failureLine,
                                                  CancelToken token)
{
    if (const bool available = co_await m_desktop.serviceAvailable(token); !available) {
        logInfo(QStringLiteral("Hatırlatıcı bildirimi (paketsiz mod): ") + notification.title + QStringLiteral(" — ") +
                notification.body);
        co_return;
    }
    notification.actions = actionsFor(notification.record.category);
    const DesktopNotifications::Posted posted = co_await m_desktop.notify(std::move(notification), token);
    if (!posted.ok())
        logError(failureLine + posted.error);
}

void TaskNotifications::onDue(const NotificationScheduler::Request& request)
{
    DesktopNotifications::Notification notification{
        {request.identifier, request.category, request.userInfo}, request.title, request.body, {}, false};
    Job::start(m_lifetime.token(), [this, notification](CancelToken token) -> QCoro::Task<void> {
        co_await showReminder(notification, QStringLiteral("Hatırlatıcı bildirimi gönderilemedi: "), token);
    });
}

void TaskNotifications::removePendingNotifications(const QStringList& identifiers) { m_scheduler.remove(identifiers); }

void TaskNotifications::removeDeliveredNotifications(const QStringList& identifiers)
{
    for (const uint id : m_desktop.shownWith(identifiers))
        Job::start(m_lifetime.token(), [this, id](CancelToken token) -> QCoro::Task<void> {
            if (const QString failure = co_await m_desktop.close(id, token); !failure.isEmpty())
                logError(QStringLiteral("Bildirim kapatılamadı: ") + failure);
        });
}

QString TaskNotifications::statusTextKey(Authorization status)
{
    switch (status) {
    case Authorization::notDetermined:
        return QStringLiteral("tasks.notify.notDetermined");
    case Authorization::denied:
        return QStringLiteral("tasks.notify.denied");
    case Authorization::authorized:
        return QStringLiteral("tasks.notify.authorized");
    case Authorization::provisional:
        return QStringLiteral("tasks.notify.provisional");
    case Authorization::ephemeral:
        break;
    }
    return QStringLiteral("tasks.notify.unknown");
}

QCoro::Task<QString> TaskNotifications::notificationStatusText()
{
    const bool available = co_await m_desktop.serviceAvailable(m_lifetime.token());
    co_return Localization::shared().string(available ? statusTextKey(Authorization::authorized)
                                                      : QStringLiteral("tasks.notify.unbundled"));
}

void TaskNotifications::onActionInvoked(const DesktopNotifications::Record& record, const QString& key)
{
    routeNotificationResponse(key == DesktopNotifications::defaultActionKey ? defaultActionIdentifier : key,
                              record.userInfo);
}

void TaskNotifications::routeNotificationResponse(const QString& action, const UserInfo& userInfo)
{
    const std::optional<QUuid> reminder = idIn(userInfo, reminderIDKey);
    const std::optional<QUuid> task = idIn(userInfo, taskIDKey);
    std::function<void()> route;
    if (reminder && action != defaultActionIdentifier) {
        if (m_routes.reminderResponse)
            route = [fn = m_routes.reminderResponse, id = *reminder, action] { fn(id, action); };
    } else if (task) {
        if (m_routes.taskTap)
            route = [fn = m_routes.taskTap, id = *task] { fn(id); };
    } else if (reminder) {
        if (m_routes.reminderResponse)
            route = [fn = m_routes.reminderResponse, id = *reminder] { fn(id, defaultActionIdentifier); };
    } else {
        route = m_routes.plainTap;
    }
    if (route)
        postTo(this, std::move(route));
}

} // namespace vorlex
