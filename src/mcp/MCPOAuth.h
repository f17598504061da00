#pragma once

#include "foundation/CancelToken.h"
#include "foundation/JSONValue.h"
#include "foundation/Job.h"
#include "foundation/OneShot.h"
#include "mcp/MCPCatalogEntry.h"
#include "mcp/MCPTokenSource.h"

#include <QCoro/QCoroTask>
#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace vorlex {

// The OAuth client of the remote MCP servers and the HTTP transport's token source: a stored
// token while it is good, a refresh when it is not, and, when the caller allows it, a sign-in
// in the browser (authorization code with PKCE S256 and the resource indicator) against the
// authorization server found from the endpoint, with a client id that is stored, in the
// catalogue, or registered on the spot. Tokens and registrations live in the keyring, one item
// each per server; tokens keep the issuer, token endpoint and resource they were given for, are
// refreshed only there and sent only to that resource. Every request goes over https or to this
// machine only, and never follows a redirect to another origin. Main thread only.
class MCPOAuth : public QObject, public MCPTokenSource {
    Q_OBJECT
public:
    struct Tokens {
        QString accessToken;
        std::optional<QString> refreshToken;
        // Stored as seconds since 2001-01-01 00:00:00 UTC.
        QDateTime expiresAt;
        QString clientID;
        QString issuer;
        QUrl tokenEndpoint;
        // The protected resource the access token is for; it goes to no other endpoint.
        QString resource;

        bool operator==(const Tokens&) const = default;
        QByteArray encoded() const;
        // Every key but "refreshToken" required (so tokens stored without their issuer,
        // endpoint and resource are none); anything else is no tokens.
        static std::optional<Tokens> decode(const QString& text);
    };

    // What discovery found for an endpoint; nothing of it is kept.
    struct Metadata {
        QString resource;
        QUrl authorizationEndpoint;
        QUrl tokenEndpoint;
        std::optional<QUrl> registrationEndpoint;
        std::optional<QString> scope;
        // The authorization server's "issuer", which is the address the resource named it by:
        // what an "iss" in the redirect must equal.
        QString issuer;
    };

    struct Registration {
        QString clientID;
        QString redirectURI;
        bool manual = false;

        QByteArray encoded() const;
        static std::optional<Registration> decode(const QString& text);
    };

    using Pairs = QList<std::pair<QString, QString>>;

    // For a client id registered with a fixed redirect; a dynamic registration registers a port
    // the system picked, which no other user can hold beforehand.
    static constexpr std::array<quint16, 4> loopbackPorts{51737, 51738, 51739, 51740};
    static constexpr auto tokenMargin = std::chrono::seconds(60);
    static constexpr auto browserWait = std::chrono::seconds(300);
    static constexpr auto fetchLimit = std::chrono::seconds(20);
    static constexpr auto requestLimit = std::chrono::seconds(25);
    // No answer of an OAuth server needs more.
    static constexpr qsizetype bodyLimit = 1024 * 1024;
    // Longer access or refresh tokens are refused.
    static constexpr qsizetype tokenLimit = 64 * 1024;

    MCPOAuth();
    ~MCPOAuth() override;

    // Made on first use; the application sets its callbacks.
    static std::shared_ptr<MCPOAuth> shared();

    // Opens the authorization page; the application's default browser. Without it a sign-in
    // fails at once.
    std::function<void(const QUrl&)> openBrowser;
    // Brings the application to the front once the browser came back.
    std::function<void()> activateApp;

    QCoro::Task<QString> accessToken(const QString& server, const QUrl& endpoint, bool interactive) override;
    QCoro::Task<std::optional<QString>> renewToken(const QString& server, const QUrl& endpoint) override;
    // A synchronous keyring read (the connections screen asks whether a server is signed in).
    static std::optional<Tokens> storedTokens(const QString& server);
    // A "vorlex:" URL the shell was asked to open: the return of an app-scheme sign-in.
    void handleCallback(const QUrl& url);

    // The interactive sign-in.
    QCoro::Task<Tokens> authorize(const QString& server, const QUrl& endpoint);
    // At bound's token endpoint; the result keeps bound's client id, issuer, endpoint and
    // resource, and its refresh token when the reply has none.
    QCoro::Task<Tokens> requestTokens(const Pairs& pairs, const Tokens& bound);

    QCoro::Task<Metadata> discover(const QUrl& endpoint);
    QCoro::Task<QUrl> resourceMetadataURL(const QUrl& endpoint);
    QCoro::Task<JSONValue> fetchJSON(const QUrl& url);
    QCoro::Task<QString> resolveClientID(const QString& server, const Metadata& metadata, const QString& redirectURI);
    static std::optional<MCPCatalogEntry> catalogEntryWithClient(const QString& server);
    static std::optional<quint16> registeredPort(const QString& server);
    // False when the keyring did not take it.
    static bool setManualClientID(const QString& clientID, const QString& server);

    // base64url without padding of that many secure random bytes.
    static QString randomString(int byteCount);
    // base64url of the verifier's SHA-256.
    static QString codeChallenge(const QString& verifier);
    // key=value&...; values with only RFC 3986's unreserved characters left literal.
    static QString formEncode(const Pairs& pairs);
    static QString loopbackRedirectURI(quint16 port);
    // A protected-resource document's "resource" may stand for the endpoint: same scheme, host
    // and port, and a path that equals the endpoint's or is a prefix of it at a "/".
    static bool resourceCovers(const QString& resource, const QUrl& endpoint);
    // https, or http to 127.0.0.0/8, ::1 or localhost.
    static bool isAllowedAddress(const QUrl& url);

    static QString tokenAccount(const QString& server) { return QStringLiteral("mcp-token-") + server; }
    static QString clientAccount(const QString& server) { return QStringLiteral("mcp-client-") + server; }

private:
    QCoro::Task<QString> withBrowser(const QString& state, const QUrl& url);
    void expireWaiting(const QString& state);
    QCoro::Task<void> saveTokens(const QString& server, const Tokens& tokens);
    // The stored tokens when they are for this endpoint's resource.
    QCoro::Task<std::optional<Tokens>> tokensFor(const QString& server, const QUrl& endpoint);
    QCoro::Task<Tokens> refresh(const Tokens& tokens);

    QHash<QString, OneShot<QString>> m_waiting;
    // The issuer each app-scheme sign-in expects in its redirect, by state.
    QHash<QString, QString> m_issuers;
};

// A browser for headless runs and tests: fetches the authorization URL and follows its
// redirects, so the authorization server's answer reaches the loopback listener. The job ends
// once the listener's page has come back.
Job fetchInsteadOfBrowser(const QUrl& url);

} // namespace vorlex
