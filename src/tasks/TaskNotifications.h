#pragma once

#include "foundation/CancelToken.h"
#include "platform/notifications/DesktopNotifications.h"
#include "platform/notifications/NotificationScheduler.h"

#include <QCoro/QCoroTask>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

#include <functional>

namespace vorlex {

// Every user notification of the program passes through here: the task notifications (approval
// needed, finished, failed) for the task center and its run loop, and the reminders' own, shown
// at once or at a calendar time, over the desktop's notification service. The user's click on a
// notification or one of its buttons comes back through one of three routes that the
// application supplies. `TaskCenter`'s notification members forward here; one exists per
// process, owned by the task center. Main thread only.
//
// Without a notification service on the session bus nothing is shown: each sender writes its
// notification into the log instead. Nothing here reports a failure to its caller; failures are
// logged.
//
// For the reminders:
// - scheduleReminderNotification arms a request under the caller's identifier (a new one with a
//   pending identifier replaces it) and shows it with category "REMINDER" when its calendar
//   fields next match, in the time zone in force then; repeating requests stay armed.
// - postReminderNotification shows one at once under a fresh identifier, so two never replace
//   each other.
// - removePendingNotifications disarms requests by identifier; removeDeliveredNotifications
//   closes the shown ones with those identifiers.
// - Requests live in memory only: schedule them again at each start.
// - Answers on a notification with "reminderID" reach Routes::reminderResponse with the action's
//   identifier ("REMINDER_COMPLETE", "REMINDER_SNOOZE", "REMINDER_OPEN") or, for a plain click,
//   defaultActionIdentifier.
class TaskNotifications : public QObject {
    Q_OBJECT

public:
    using UserInfo = QMap<QString, QString>;
    using DateComponents = NotificationScheduler::DateComponents;

    // The application's answers to a click: a plain tap, a tap on a task's notification, an
    // answer to a reminder's (with the action's identifier). Each runs in a main-thread job of
    // its own; an empty one is skipped.
    struct Routes {
        std::function<void()> plainTap;
        std::function<void(const QUuid& taskID)> taskTap;
        std::function<void(const QUuid& reminderID, const QString& action)> reminderResponse;
    };

    // The action identifier of a click on the notification itself.
    static inline const QString defaultActionIdentifier = QStringLiteral("com.kestrova.vorlex.notification.default");
    static inline const QString reminderCategory = QStringLiteral("REMINDER");
    static inline const QString reminderResultCategory = QStringLiteral("REMINDER_RESULT");
    static inline const QString taskIDKey = QStringLiteral("taskID");
    static inline const QString reminderIDKey = QStringLiteral("reminderID");

    // How permission stands. The desktop's interface asks no consent per application, so a
    // reachable service counts as authorized and none as not determined; the other rows keep
    // their texts for the status map.
    enum class Authorization { notDetermined, denied, authorized, provisional, ephemeral };

    // sessionBus carries the notification service; systemBus the scheduler's resume and
    // time-zone signals.
    explicit TaskNotifications(QDBusConnection sessionBus = QDBusConnection::sessionBus(),
                               QDBusConnection systemBus = QDBusConnection::systemBus(), QObject* parent = nullptr);
    ~TaskNotifications() override;

    // Takes the routes, registers the two reminder categories with their buttons (titled in the
    // interface language of the moment) and asks for permission once.
    void configure(Routes routes);
    const Routes& routes() const { return m_routes; }

    // Whether a notification service is on the session bus (an owner of its name, or one the
    // bus can start); asked again at each post. Callers that log their own line without one ask
    // it first.
    QCoro::Task<bool> serviceAvailable();
    // The once-per-launch permission request: the first call checks for a service and logs the
    // answer; later calls do nothing.
    void requestPermissionOnce();
    bool permissionAsked() const { return m_permissionAsked; }
    // Logs the answer of the permission request.
    static void logNotificationPermission(bool granted, const QString& error = {});

    // A task notification, shown now with a click as its only action.
    QCoro::Task<void> postNotification(QString title, QString body, UserInfo userInfo, bool sound);
    QCoro::Task<void> scheduleReminderNotification(QString title, QString body, UserInfo userInfo,
                                                   DateComponents components, bool repeats, QString identifier);
    // category is "REMINDER" or "REMINDER_RESULT".
    QCoro::Task<void> postReminderNotification(QString title, QString body, QString category, UserInfo userInfo);
    void removePendingNotifications(const QStringList& identifiers);
    void removeDeliveredNotifications(const QStringList& identifiers);

    // The permission status, as a text for the user.
    QCoro::Task<QString> notificationStatusText();
    static QString statusTextKey(Authorization status);

    // Picks the route for an answer (action identifier, the notification's user info) and
    // starts it.
    void routeNotificationResponse(const QString& action, const UserInfo& userInfo);

    DesktopNotifications& desktop() { return m_desktop; }
    NotificationScheduler& scheduler() { return m_scheduler; }

private:
    // What the server is asked to show for a category: the click, then its buttons.
    QStringList actionsFor(const QString& category) const;
    // Shows a reminder, at once or come due; without a service only logs it.
    QCoro::Task<void> showReminder(DesktopNotifications::Notification notification, QString failureLine,
                                   CancelToken token);
    void onDue(const NotificationScheduler::Request& request);
    void onActionInvoked(const DesktopNotifications::Record& record, const QString& key);

    DesktopNotifications m_desktop;
    NotificationScheduler m_scheduler;
    Routes m_routes;
    QMap<QString, QStringList> m_categories;
    bool m_permissionAsked = false;
    CancelSource m_lifetime;
};

} // namespace vorlex
