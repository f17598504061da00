#include "mcp/MCPOAuthBrowser.h"

#include "foundation/DBusCall.h"
#include "foundation/Log.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>

namespace vorlex {
namespace {

using namespace std::chrono_literals;

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString openURIInterface = QStringLiteral("org.freedesktop.portal.OpenURI");

// A bus that must start the portal first may take a moment.
constexpr Clock::Duration portalLimit = 5s;

bool answered(const std::optional<QDBusMessage>& reply) { return reply && reply->type() == QDBusMessage::ReplyMessage; }

} // namespace

QCoro::Task<void> MCPOAuthBrowser::open(QUrl url, std::function<void(const QUrl&)> otherwise)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage probe = QDBusMessage::createMethodCall(portalService, portalPath,
                                                            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        probe << openURIInterface << QStringLiteral("version");
        if (const auto probed = co_await callWithin(bus, probe, portalLimit); answered(probed)) {
            QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, openURIInterface, QStringLiteral("OpenURI"));
            call << QString() << url.toString(QUrl::FullyEncoded) << QVariantMap();
            if (const auto opened = co_await callWithin(bus, call, portalLimit); answered(opened))
                co_return;
            logError(QStringLiteral("Masaüstü portalı oturum açma sayfasını açamadı; tarayıcı doğrudan açılıyor."));
        }
    }
    if (otherwise)
        otherwise(url);
}

} // namespace vorlex
