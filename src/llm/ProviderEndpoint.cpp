#include "llm/ProviderEndpoint.h"

#include "foundation/AppError.h"
#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"

#include <QtNetwork/QHostAddress>

namespace vorlex {

QUrl providerEndpoint(const QString& setting, const QString& displayName)
{
    const QString endpoint = SettingsStore::shared().string(setting).value_or(QString());
    QUrl url(endpoint, QUrl::StrictMode);
    const QString host = url.host();
    const bool loopback = host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
    const bool secure = url.scheme() == QLatin1String("https") || (url.scheme() == QLatin1String("http") && loopback);
    if (!url.isValid() || host.isEmpty() || !secure)
        throw AppError(
            Localization::shared().format(QStringLiteral("error.api.insecureEndpoint"), {displayName, endpoint}));
    QString path = url.path(QUrl::FullyEncoded);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path, QUrl::TolerantMode);
    return url;
}

QUrl endpointURL(const QUrl& base, const QString& encodedPath)
{
    QUrl url = base;
    url.setPath(base.path(QUrl::FullyEncoded) + encodedPath, QUrl::TolerantMode);
    return url;
}

} // namespace vorlex
