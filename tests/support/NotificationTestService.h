#pragma once

#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVirtualObject>

#include <vector>

namespace vorlex::test {

// A desktop notification service (org.freedesktop.Notifications) on a bus connection of its
// own: it records every Notify with its arguments and answers with a fresh id, or with an error,
// or not at all; records CloseNotification and reports it closed; and sends ActionInvoked and
// NotificationClosed when the test says so, as a server does when the user clicks.
class NotificationTestService : public QDBusVirtualObject {
    Q_OBJECT

public:
    struct Notify {
        QString appName;
        uint replacesID = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
        QString sender;
        // The id it was given; 0 when it was refused or left unanswered.
        uint id = 0;
    };
    enum class Answer { id, error, none };

    explicit NotificationTestService(const QString& address);
    ~NotificationTestService() override;

    bool registered() const { return m_registered; }
    const std::vector<Notify>& notifies() const { return m_notifies; }
    const QList<uint>& closed() const { return m_closed; }
    Answer answer = Answer::id;

    // The user clicked notification id (action "default") or one of its buttons; sent to the
    // client that showed it, as servers do.
    void invoke(uint id, const QString& action);
    void close(uint id, uint reason);

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    QString introspect(const QString& path) const override;

private:
    void send(uint id, const QString& member, const QVariantList& arguments);

    QDBusConnection m_connection;
    bool m_registered = false;
    uint m_nextID = 1;
    std::vector<Notify> m_notifies;
    QList<uint> m_closed;
    // Calls left unanswered, so the caller's wait ends only at its time-out.
    QList<QDBusMessage> m_held;
};

} // namespace vorlex::test
