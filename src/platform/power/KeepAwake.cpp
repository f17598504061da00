#include "platform/power/KeepAwake.h"

#include "foundation/DBusCall.h"
#include "foundation/Log.h"

#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusPendingCall>
#include <QtDBus/QDBusVariant>

#include <chrono>

namespace vorlex {

namespace {

constexpr std::chrono::seconds busTimeout{3};

// The portal's Inhibit flags: suspend (4) and idle (8).
constexpr uint portalSuspendAndIdle = 4 | 8;

QString failureText(const std::optional<QDBusMessage>& reply)
{
    if (!reply)
        return QStringLiteral("yanıt gelmedi");
    return reply->errorName() + QStringLiteral(": ") + reply->errorMessage();
}

} // namespace

KeepAwake::KeepAwake(QDBusConnection systemBus, QDBusConnection sessionBus)
    : m_systemBus(std::move(systemBus)), m_sessionBus(std::move(sessionBus))
{
}

KeepAwake::~KeepAwake() { release(); }

QCoro::Task<void> KeepAwake::hold(QString reason)
{
    if (m_holding)
        co_return;
    m_holding = true;
    // The bus connections are copies: the object may go while a call is out.
    QDBusConnection systemBus = m_systemBus;
    QDBusConnection sessionBus = m_sessionBus;

    if (systemBus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
        call << QStringLiteral("sleep:idle") << QStringLiteral("Vorlex") << reason << QStringLiteral("block");
        const std::optional<QDBusMessage> reply = co_await callWithin(systemBus, call, busTimeout);
        if (!m_holding)
            co_return;
        if (reply && reply->type() == QDBusMessage::ReplyMessage && !reply->arguments().isEmpty())
            m_sleepLock = qvariant_cast<QDBusUnixFileDescriptor>(reply->arguments().constFirst());
        if (!m_sleepLock.isValid())
            logError(QStringLiteral("Uyku engellenemedi (logind): ") + failureText(reply));
    } else {
        logError(QStringLiteral("Uyku engellenemedi: sistem veri yolu yok."));
    }

    if (sessionBus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
        call << QString() << portalSuspendAndIdle
             << QVariantMap{{QStringLiteral("reason"), QVariant::fromValue(reason)}};
        const std::optional<QDBusMessage> reply = co_await callWithin(sessionBus, call, busTimeout);
        if (!m_holding) {
            // Released meanwhile: give back what just came.
            if (reply && reply->type() == QDBusMessage::ReplyMessage && !reply->arguments().isEmpty())
                sessionBus.asyncCall(QDBusMessage::createMethodCall(
                    QStringLiteral("org.freedesktop.portal.Desktop"),
                    qvariant_cast<QDBusObjectPath>(reply->arguments().constFirst()).path(),
                    QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Close")));
            co_return;
        }
        if (reply && reply->type() == QDBusMessage::ReplyMessage && !reply->arguments().isEmpty())
            m_portalRequest = qvariant_cast<QDBusObjectPath>(reply->arguments().constFirst()).path();
        else
            logInfo(QStringLiteral("Masaüstü portalı ekranı açık tutamıyor: ") + failureText(reply));
    }
}

void KeepAwake::release()
{
    m_holding = false;
    // Closing the descriptor is what ends logind's inhibitor.
    m_sleepLock = QDBusUnixFileDescriptor();
    if (m_portalRequest) {
        m_sessionBus.asyncCall(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                                              *m_portalRequest,
                                                              QStringLiteral("org.freedesktop.portal.Request"),
                                                              QStringLiteral("Close")));
        m_portalRequest.reset();
    }
}

} // namespace vorlex
