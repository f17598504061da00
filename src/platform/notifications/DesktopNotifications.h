#pragma once

#include "foundation/CancelToken.h"
#include "foundation/Clock.h"

#include <QCoro/QCoroTask>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>

#include <map>
#include <optional>

namespace vorlex {

// The desktop's notification service, org.freedesktop.Notifications on the session bus. Every
// call races its answer on the Clock, so a service that hangs costs a time-out and never the
// main loop, and a cancelled token ends the wait with CancelledError. The service keeps nothing of ours beside the text, so each shown notification's
// identifier, category and user info stay in a table here, keyed by the service's id, until the
// service says it closed. Main thread only.
class DesktopNotifications : public QObject {
    Q_OBJECT

public:
    using UserInfo = QMap<QString, QString>;

    // What one shown notification carries for us.
    struct Record {
        QString identifier;
        QString category;
        UserInfo userInfo;
    };

    struct Notification {
        Record record;
        QString title;
        QString body;
        // Action keys and their labels, in pairs, as the interface sends them; "default" is a
        // click on the notification itself.
        QStringList actions;
        bool sound = false;
    };

    // The service's id of a shown notification, or why it was not shown.
    struct Posted {
        uint id = 0;
        QString error;
        bool ok() const { return error.isEmpty(); }
    };

    struct ServerInformation {
        QString name;
        QString vendor;
        QString version;
        QString specVersion;
    };

    static inline const QString service = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString defaultActionKey = QStringLiteral("default");
    // How long a call may wait: a service that the bus starts first may need a moment.
    static constexpr Clock::Duration callTimeout = std::chrono::seconds(10);
    // Records kept at most; the oldest go first when a service never reports closing.
    static constexpr int maxRecords = 256;

    explicit DesktopNotifications(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    // True when the bus has an owner of the service's name, or can start one.
    QCoro::Task<bool> serviceAvailable(CancelToken token = {});
    // Shows it with app name "Vorlex", our icon and desktop entry, no expiry; a shown notification
    // with the same identifier is replaced in place.
    QCoro::Task<Posted> notify(Notification notification, CancelToken token = {});
    // Asks the service to close one; an empty text when it did, else why not.
    QCoro::Task<QString> close(uint id, CancelToken token = {});
    QCoro::Task<std::optional<ServerInformation>> serverInformation(CancelToken token = {});

    std::optional<Record> record(uint id) const;
    // The ids of shown notifications with one of these identifiers.
    QList<uint> shownWith(const QStringList& identifiers) const;

Q_SIGNALS:
    // The user clicked one of our notifications (action "default") or one of its buttons.
    void actionInvoked(const vorlex::DesktopNotifications::Record& record, const QString& action);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString& action);
    void onNotificationClosed(uint id, uint reason);
    void onServiceGone();

private:
    // One call raced on the Clock; throws CancelledError when the token was cancelled or this
    // object went while it waited, so no caller resumes into a dead one.
    QCoro::Task<std::optional<QDBusMessage>> send(QDBusMessage message, CancelToken token);

    QDBusConnection m_bus;
    std::map<uint, Record> m_records;
    // The order in which records came, oldest first, for the bound.
    QList<uint> m_order;
};

} // namespace vorlex
