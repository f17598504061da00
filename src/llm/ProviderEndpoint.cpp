/*
 * Builds request addresses in two steps: a base is read from the settings, checked and stripped of
 * trailing slashes, then a path is appended to it. Paths stay percent-encoded throughout.
 */
#include "llm/ProviderEndpoint.h"

#include "foundation/AppError.h"
#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "llm/HTTPRequest.h"


namespace vorlex {

QUrl providerEndpoint(const QString& setting, const QString& displayName)
{
    const QString endpoint = SettingsStore::shared().string(setting).value_or(QString());
    QUrl url(endpoint, QUrl::StrictMode);
    if (!url.isValid() || !isSecureOrLoopback(url))
        throw AppError(
            Localization::shared().format(QStringLiteral("error.api.insecureEndpoint"), {displayName, endpoint}));
    QString path = url.path(QUrl::FullyEncoded);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // TolerantMode keeps existing escapes, while the default mode would turn %20 into %2520. A
    // path "/proxy//" becomes "/proxy", ready for a suffix that starts with a slash.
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
