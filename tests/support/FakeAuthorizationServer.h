#pragma once

#include "support/ProviderTestServer.h"

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <optional>

namespace vorlex::test {

// A remote MCP server with its own OAuth authorization server on one ProviderTestServer on
// 127.0.0.1: the MCP endpoint "/mcp" (401 with a resource_metadata challenge unless the bearer
// token is one it issued; then a one-tool MCP server), the protected-resource document, the
// authorization server's metadata, dynamic registration at "/register", "/authorize" answering
// 302 back to the redirect URI with a code and the state, and "/token", which checks the PKCE
// verifier, the redirect URI, the client and the resource before it issues tokens.
class FakeAuthorizationServer {
public:
    FakeAuthorizationServer();

    QUrl url(const QString& path) const { return server.url(path); }
    QUrl endpoint() const { return url(QStringLiteral("/mcp")); }
    QString issuer() const { return server.url(QStringLiteral("/")).toString().chopped(1); }

    // The requests that reached a path (the query left out), in order.
    std::vector<ReceivedRequest> requestsTo(const QString& path) const;
    // The form of a token or registration request.
    static QMap<QString, QString> form(const QByteArray& body);

    // Where the documents are served and what they say; a test changes them before use.
    QString resourcePath = QStringLiteral("/.well-known/oauth-protected-resource/mcp");
    // The "resource" of the document; nothing leaves the member out.
    std::optional<QString> resource;
    bool challenge = true; // the 401 names the document
    QString metadataPath = QStringLiteral("/.well-known/oauth-authorization-server");
    bool offersRegistration = true;
    QStringList challengeMethods{QStringLiteral("S256")};
    QStringList scopes{QStringLiteral("read"), QStringLiteral("write")};
    // The metadata's "issuer" and "token_endpoint" in place of its own.
    std::optional<QString> claimedIssuer;
    std::optional<QString> tokenEndpoint;
    // Issued access tokens are made this long.
    qsizetype accessTokenLength = 0;

    // How /authorize answers: the state as asked for unless overridden, an error in place of
    // the code, an "iss" parameter.
    std::optional<QString> stateOverride;
    std::optional<QString> denial;
    std::optional<QString> issuerParameter;
    // Lifetime of issued access tokens; nothing leaves "expires_in" out.
    std::optional<int> expiresIn = 3600;
    bool issuesRefreshTokens = true;

    // Filled as the server works.
    QHash<QString, QString> registeredRedirects; // client id -> its redirect URI
    QStringList validAccessTokens;
    QStringList validRefreshTokens;
    int authorizations = 0;
    QString lastTokenFailure;

    ProviderTestServer server;

private:
    ScriptedResponse answer(const ReceivedRequest& request);
    ScriptedResponse token(const QMap<QString, QString>& form);
    ScriptedResponse mcp(const ReceivedRequest& request);

    struct Grant {
        QString clientID;
        QString redirectURI;
        QString challenge;
        QString resource;
    };
    QHash<QString, Grant> m_codes;
    int m_serial = 0;
};

} // namespace vorlex::test
