#pragma once

#include "foundation/SecureHost.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QUrl>

#include <optional>
#include <utility>

namespace vorlex {

using HTTPHeaders = QList<std::pair<QByteArray, QByteArray>>;

// Whether a request header carries a credential (names compare case-insensitively): the
// providers' key headers ("x-api-key", "x-goog-api-key"), "Authorization", "Cookie" and MCP's
// "Mcp-Session-Id". The one list the transfer's redirect rule goes by.
bool isCredentialHeader(QByteArrayView name);

// A prepared HTTP request, sent unchanged on every attempt.
struct HTTPRequest {
    QByteArray method = "POST";
    QUrl url;
    HTTPHeaders headers;
    QByteArray body;
    // Marks a request whose credential travels where no header name shows it (in the body,
    // say); it is then treated like one with a credential header.
    bool credentialed = false;
    // False: a redirect answer is the response itself, for a caller that follows it on its own.
    bool followRedirects = true;
    // Where to connect instead of looking the host name up again: the address a caller has
    // already resolved and checked. The Host header and the TLS check still use the URL's host.
    QHostAddress connectAddress;

    void setHeader(QByteArray name, QByteArray value) { headers.append({std::move(name), std::move(value)}); }

    // Marked credentialed, or holding a credential header. Such a request is never sent on to
    // another origin (scheme, host and port) by a redirect: the transfer fails instead, having
    // sent nothing there.
    bool carriesCredentials() const;
};

// The status line and headers of an HTTP response.
struct HTTPResponse {
    int status = 0;
    HTTPHeaders headers;

    // The first header of that name (case-insensitive).
    std::optional<QByteArray> header(QByteArrayView name) const
    {
        for (const auto& [key, value] : headers)
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        return std::nullopt;
    }
};

} // namespace vorlex
