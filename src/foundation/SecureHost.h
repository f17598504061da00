#pragma once

#include <QtCore/QUrl>
#include <QtNetwork/QHostAddress>

namespace vorlex {

// https, or plain http to a loopback address: the only places the program sends anything to
// (model providers, the model hub, the maker's hosts, redirects).
inline bool isSecureOrLoopback(const QUrl& url)
{
    const QString host = url.host();
    if (host.isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    return url.scheme() == QLatin1String("http")
           && (host == QLatin1String("localhost") || QHostAddress(host).isLoopback());
}

} // namespace vorlex
