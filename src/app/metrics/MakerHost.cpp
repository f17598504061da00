/*
 * Builds the address of a document on a host named in the settings, refusing hosts that would be
 * reached over plain http unless they are this machine.
 */
#include "app/metrics/MakerHost.h"

#include "foundation/Log.h"
#include "foundation/SettingsStore.h"

#include <QtNetwork/QHostAddress>

namespace vorlex::MakerHost {

bool permits(const QUrl& url)
{
    if (url.scheme() == QLatin1String("https"))
        return true;
    const QString host = url.host();
    return url.scheme() == QLatin1String("http")
           && (host == QLatin1String("localhost") || QHostAddress(host).isLoopback());
}

std::optional<QUrl> url(const SettingsStore& settings, const QString& setting, const QString& path)
{
    const QString text = settings.string(setting).value_or(QString()).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    QUrl base(text, QUrl::StrictMode);
    if (!base.isValid() || base.host().isEmpty() || base.hasQuery() || base.hasFragment() || !permits(base)) {
        // The value itself stays out of the log: an address may carry a user name and password.
        logError(QStringLiteral("Sunucu ayarı kullanılamıyor (%1): yalnızca https ya da yerel bir http adresi olabilir.")
                     .arg(setting));
        return std::nullopt;
    }
    // Kept percent-encoded, so an escaped slash in the base is not turned into a separator.
    // Trailing slashes go because path brings its own: "/app/" and "/version.json" make
    // "/app/version.json".
    QString prefix = base.path(QUrl::FullyEncoded);
    while (prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    base.setPath(prefix + path, QUrl::TolerantMode);
    return base;
}

} // namespace vorlex::MakerHost
