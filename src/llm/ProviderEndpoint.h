#pragma once

#include <QtCore/QString>
#include <QtCore/QUrl>

namespace vorlex {

// The base URL of a provider's endpoint, read from its setting (scheme and host, perhaps a
// port and a path prefix), without a trailing slash. A key may only travel over https or to a
// loopback address, so anything else throws AppError "error.api.insecureEndpoint" naming the
// provider and the setting's value.
QUrl providerEndpoint(const QString& setting, const QString& displayName);

// base with path appended to its path; path is already percent-encoded.
QUrl endpointURL(const QUrl& base, const QString& encodedPath);

} // namespace vorlex
