#include "support/PortalTestService.h"

#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusVariant>

namespace vorlex::test {

namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString desktopPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString chooser = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString request = QStringLiteral("org.freedesktop.portal.Request");
const QString openURI = QStringLiteral("org.freedesktop.portal.OpenURI");

} // namespace

PortalTestService::PortalTestService(const QString& address)
    : m_connection(QDBusConnection::connectToBus(address, QStringLiteral("vorlex-test-portal")))
{
    m_registered = m_connection.isConnected() && m_connection.registerService(service) &&
                   m_connection.registerVirtualObject(desktopPath, this, QDBusConnection::SubPath);
}

PortalTestService::~PortalTestService()
{
    m_connection.unregisterObject(desktopPath, QDBusConnection::UnregisterTree);
    m_connection.unregisterService(service);
    QDBusConnection::disconnectFromBus(QStringLiteral("vorlex-test-portal"));
}

bool PortalTestService::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    const QList<QVariant> arguments = message.arguments();
    if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties") &&
        message.member() == QLatin1String("Get") &&
        (arguments.value(0).toString() == chooser || arguments.value(0).toString() == openURI)) {
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(4)))));
        return true;
    }
    if (message.interface() == chooser && message.member() == QLatin1String("OpenFile") && arguments.size() == 3) {
        Call call{arguments[0].toString(), arguments[1].toString(), {}, message.service(), {}};
        const QDBusArgument options = arguments[2].value<QDBusArgument>();
        options >> call.options;
        // As the portal names requests: the sender without its colon, dots made underscores.
        QString sender = call.sender.mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        call.requestPath = desktopPath + QStringLiteral("/request/") + sender + QLatin1Char('/') +
                           call.options.value(QStringLiteral("handle_token")).toString();
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(call.requestPath))));
        m_call = call;
        return true;
    }
    if (message.interface() == openURI && message.member() == QLatin1String("OpenURI") && arguments.size() == 3) {
        if (refusesOpenURI) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotAllowed"),
                                                     QStringLiteral("refused")));
            return true;
        }
        m_opened.append(arguments[1].toString());
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(desktopPath + QStringLiteral("/request/open")))));
        return true;
    }
    if (message.interface() == request && message.member() == QLatin1String("Close")) {
        m_closed.append(message.path());
        connection.send(message.createReply());
        return true;
    }
    return false;
}

QString PortalTestService::introspect(const QString&) const { return {}; }

void PortalTestService::answer(uint response, const QStringList& uris)
{
    QDBusMessage signal = QDBusMessage::createSignal(m_call->requestPath, request, QStringLiteral("Response"));
    signal << response << QVariantMap{{QStringLiteral("uris"), uris}};
    m_connection.send(signal);
}

QList<std::pair<QString, QList<std::pair<uint, QString>>>> PortalTestService::filters() const
{
    QList<std::pair<QString, QList<std::pair<uint, QString>>>> result;
    if (!m_call)
        return result;
    const QDBusArgument filters = m_call->options.value(QStringLiteral("filters")).value<QDBusArgument>();
    filters.beginArray();
    while (!filters.atEnd()) {
        std::pair<QString, QList<std::pair<uint, QString>>> filter;
        filters.beginStructure();
        filters >> filter.first;
        filters.beginArray();
        while (!filters.atEnd()) {
            std::pair<uint, QString> rule;
            filters.beginStructure();
            filters >> rule.first >> rule.second;
            filters.endStructure();
            filter.second.append(rule);
        }
        filters.endArray();
        filters.endStructure();
        result.append(filter);
    }
    filters.endArray();
    return result;
}

} // namespace vorlex::test
