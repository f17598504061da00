/*
 * Posts and closes desktop notifications over D-Bus and remembers what each one carried, so that a
 * click can be traced back to it. Calls go out through send, which gives up when the token is
 * cancelled or the object is gone. notify files the record under the id the service returns, and
 * the signal slots look it up, or drop it when the notification closes or the service leaves.
 * m_records and m_order hold the same ids and have to change together.
 */
#include "platform/notifications/DesktopNotifications.h"

#include "foundation/DBusCall.h"

#include <QtCore/QPointer>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusServiceWatcher>

namespace vorlex {

namespace {

const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString notificationsInterface = QStringLiteral("org.freedesktop.Notifications");
// Action keys and texts from the service are cut to this many characters.
constexpr qsizetype maxServiceText = 256;

QDBusMessage call(const QString& method)
{
    return QDBusMessage::createMethodCall(DesktopNotifications::service, notificationsPath, notificationsInterface, method);
}

// Why a call brought no usable answer, for the log.
QString failure(const std::optional<QDBusMessage>& reply)
{
    if (!reply)
        return QStringLiteral("bildirim servisi zamanında yanıt vermedi");
    // The text comes from another process, so its length is bounded before it reaches the log.
    if (reply->type() == QDBusMessage::ErrorMessage)
        return (reply->errorName() + QStringLiteral(": ") + reply->errorMessage()).left(maxServiceText);
    return {};
}

// An error also arrives as a message, so having a reply is not enough.
bool isReply(const std::optional<QDBusMessage>& reply)
{
    return reply && reply->type() == QDBusMessage::ReplyMessage;
}

} // namespace

DesktopNotifications::DesktopNotifications(QDBusConnection bus, QObject* parent) : QObject(parent), m_bus(std::move(bus))
{
    // Without a bus no signal is connected, and each public call returns its own failure value
    // early.
    if (!m_bus.isConnected())
        return;
    // The slot's parameter types have to match the signal's D-Bus signature, or the connection is
    // not made.
    m_bus.connect(service, notificationsPath, notificationsInterface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(service, notificationsPath, notificationsInterface, QStringLiteral("NotificationClosed"), this,
                  SLOT(onNotificationClosed(uint, uint)));
    // A service that leaves takes its notifications with it, and the next one counts ids anew.
    auto* watcher = new QDBusServiceWatcher(service, m_bus, QDBusServiceWatcher::WatchForUnregistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this, &DesktopNotifications::onServiceGone);
}

QCoro::Task<std::optional<QDBusMessage>> DesktopNotifications::send(QDBusMessage message, CancelToken token)
{
    // This object can be destroyed during the wait, so the guard and the bus are kept in the
    // coroutine's own frame and self is tested before the caller resumes.
    const QPointer<DesktopNotifications> self(this);
    const QDBusConnection bus = m_bus;
    std::optional<QDBusMessage> reply = co_await callWithin(bus, std::move(message), callTimeout, token);
    // A reply that did arrive is still discarded when the token was cancelled meanwhile.
    if (!self || token.isCancelled())
        throw CancelledError();
    co_return reply;
}

// Both questions go to the bus daemon and not to the notification service, so asking does not
// start it.
QCoro::Task<bool> DesktopNotifications::serviceAvailable(CancelToken token)
{
    if (!m_bus.isConnected())
        co_return false;
    const QString daemon = QStringLiteral("org.freedesktop.DBus");
    QDBusMessage owner = QDBusMessage::createMethodCall(daemon, QStringLiteral("/org/freedesktop/DBus"), daemon,
                                                        QStringLiteral("NameHasOwner"));
    owner << service;
    const std::optional<QDBusMessage> owned = co_await send(owner, token);
    // A failed or empty answer counts as no owner and leads on to the second question.
    if (isReply(owned) && !owned->arguments().isEmpty() && owned->arguments().constFirst().toBool())
        co_return true;
    const std::optional<QDBusMessage> activatable = co_await send(
        QDBusMessage::createMethodCall(daemon, QStringLiteral("/org/freedesktop/DBus"), daemon,
                                       QStringLiteral("ListActivatableNames")),
        token);
    co_return isReply(activatable) && !activatable->arguments().isEmpty() &&
        activatable->arguments().constFirst().toStringList().contains(service);
}

QCoro::Task<DesktopNotifications::Posted> DesktopNotifications::notify(Notification notification, CancelToken token)
{
    if (!m_bus.isConnected())
        co_return Posted{0, QStringLiteral("oturum veri yoluna bağlanılamadı")};
    // 0 asks for a new notification. Otherwise the newest with this identifier is replaced: if 4
    // and 7 both carry it, shownWith gives {4, 7} and 7 is taken.
    uint replaces = 0;
    if (!notification.record.identifier.isEmpty())
        if (const QList<uint> shown = shownWith({notification.record.identifier}); !shown.isEmpty())
            replaces = shown.constLast();
    QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("vorlex")}};
    if (notification.sound)
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    else
        hints.insert(QStringLiteral("suppress-sound"), true);
    QDBusMessage message = call(QStringLiteral("Notify"));
    // Order and types make up the call's signature, so replaces has to stay a uint and the last
    // value an int.
    message << QStringLiteral("Vorlex") << replaces << QStringLiteral("vorlex") << notification.title
            << notification.body << notification.actions << hints << int(-1);
    const std::optional<QDBusMessage> reply = co_await send(message, token);
    if (!isReply(reply))
        co_return Posted{0, failure(reply)};
    const QList<QVariant> arguments = reply->arguments();
    // The type is checked exactly because toUInt would also convert other types, or give 0, and a
    // record would be filed under a wrong id.
    if (arguments.size() != 1 || arguments.constFirst().metaType() != QMetaType::fromType<uint>())
        co_return Posted{0, QStringLiteral("bildirim servisinden beklenmeyen yanıt")};
    const uint id = arguments.constFirst().toUInt();
    // The service may answer with another id than the one to be replaced: asked for 7 and
    // answering 9, it leaves record 7 without a notification, so that one is dropped.
    if (replaces != 0 && replaces != id) {
        m_records.erase(replaces);
        m_order.removeAll(replaces);
    }
    // Removing before appending keeps an id in the list once and moves a replaced notification to
    // the newest end.
    m_order.removeAll(id);
    m_order.append(id);
    m_records[id] = std::move(notification.record);
    // With 256 records held, a new id makes 257 and the oldest goes. That notification may still
    // be on screen, but clicks on it are then ignored.
    while (m_order.size() > maxRecords)
        m_records.erase(m_order.takeFirst());
    co_return Posted{id, {}};
}

// The record is left alone here; it goes when the service signals the closing.
QCoro::Task<QString> DesktopNotifications::close(uint id, CancelToken token)
{
    if (!m_bus.isConnected())
        co_return QStringLiteral("oturum veri yoluna bağlanılamadı");
    QDBusMessage message = call(QStringLiteral("CloseNotification"));
    message << id;
    const std::optional<QDBusMessage> reply = co_await send(message, token);
    co_return isReply(reply) ? QString() : failure(reply);
}

QCoro::Task<std::optional<DesktopNotifications::ServerInformation>> DesktopNotifications::serverInformation(CancelToken token)
{
    if (!m_bus.isConnected())
        co_return std::nullopt;
    const std::optional<QDBusMessage> reply = co_await send(call(QStringLiteral("GetServerInformation")), token);
    // Exactly four values are required, which keeps the indexes 0 to 3 below in range.
    if (!isReply(reply) || reply->arguments().size() != 4)
        co_return std::nullopt;
    const QList<QVariant> a = reply->arguments();
    const auto text = [&](int i) { return a.at(i).toString().left(maxServiceText); };
    co_return ServerInformation{text(0), text(1), text(2), text(3)};
}

std::optional<DesktopNotifications::Record> DesktopNotifications::record(uint id) const
{
    const auto found = m_records.find(id);
    if (found == m_records.end())
        return std::nullopt;
    // A copy, so it stays valid when a signal removes the entry later.
    return found->second;
}

QList<uint> DesktopNotifications::shownWith(const QStringList& identifiers) const
{
    QList<uint> ids;
    // Walks m_order so that the result runs from oldest to newest, which notify relies on. at()
    // throws for an id without a record, so the two containers must agree.
    for (const uint id : m_order)
        if (identifiers.contains(m_records.at(id).identifier))
            ids.append(id);
    return ids;
}

void DesktopNotifications::onActionInvoked(uint id, const QString& action)
{
    // The signal goes to every client of the service: only our own notifications count.
    const auto found = m_records.find(id);
    // An action key of 257 characters is dropped whole, not shortened.
    if (found == m_records.end() || action.isEmpty() || action.size() > maxServiceText)
        return;
    // Copied because a receiver may change the table while the signal is being handled.
    const Record record = found->second;
    Q_EMIT actionInvoked(record, action);
}

void DesktopNotifications::onNotificationClosed(uint id, uint)
{
    // Other clients' notifications are closed under ids unknown here; they erase nothing and
    // m_order is not searched.
    if (m_records.erase(id) > 0)
        m_order.removeAll(id);
}

void DesktopNotifications::onServiceGone()
{
    // If old records stayed, id 3 from the next service could find the record of the former id 3,
    // and a click would be reported for the wrong notification.
    m_records.clear();
    m_order.clear();
}

} // namespace vorlex
