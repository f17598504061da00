#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <optional>

namespace vorlex {

// Where the HTTP transport gets its bearer tokens: the sign-in of remote servers.
class MCPTokenSource {
public:
    virtual ~MCPTokenSource() = default;

    // A usable access token. Without interaction a stored one, refreshed when needed, else
    // MCPError needsAuthorization carrying the server name; with interaction it may run the
    // browser sign-in and fails with that sign-in's error.
    virtual QCoro::Task<QString> accessToken(const QString& serverName, const QUrl& endpoint, bool interactive) = 0;
    // A new access token from the stored refresh token; nothing (never a failure) when none can be had.
    virtual QCoro::Task<std::optional<QString>> renewToken(const QString& serverName, const QUrl& endpoint) = 0;
};

} // namespace vorlex
