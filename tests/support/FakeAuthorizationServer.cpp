/*
 * Plays both sides of an OAuth sign-in for a client under test: the protected MCP endpoint and the
 * authorization server that issues its tokens. Each request goes through answer, which picks a
 * reply by path and method and reads the public settings at that moment, so a test can change them
 * between requests. /authorize stores a Grant under a new code, token consumes it and adds to the
 * lists of valid tokens, and mcp admits only access tokens found there. One serial number runs
 * through all issued names: a first sign-in gives client-1, code-2, access-3 and refresh-4.
 */
#include "support/FakeAuthorizationServer.h"

#include "foundation/JSONValue.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QUrlQuery>

namespace vorlex::test {
namespace {

ScriptedResponse jsonAnswer(int status, const JSONValue& body) { return ScriptedResponse::json(status, body.jsonBytes()); }

// An empty list becomes an empty array, so the member is still present in the document.
JSONValue strings(const QStringList& list)
{
    JSONValue::Array items;
    for (const QString& item : list)
        items.emplace_back(item);
    return JSONValue(std::move(items));
}

// Cuts the target at the first question mark: "/authorize?state=a" gives "/authorize", and a
// target without a query stays whole.
QString pathOf(const QByteArray& target) { return QString::fromUtf8(target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'))); }

} // namespace

FakeAuthorizationServer::FakeAuthorizationServer()
{
    // Set in the body because server is declared after resource, and its URL exists only once it
    // is constructed.
    resource = endpoint().toString();
    // The handler captures this, so the object has to stay at its address while the server can
    // call it.
    server.setHandler([this](const ReceivedRequest& request) { return answer(request); });
}

std::vector<ReceivedRequest> FakeAuthorizationServer::requestsTo(const QString& path) const
{
    std::vector<ReceivedRequest> found;
    for (const ReceivedRequest& request : server.requests())
        if (pathOf(request.path) == path)
            found.push_back(request);
    return found;
}

QMap<QString, QString> FakeAuthorizationServer::form(const QByteArray& body)
{
    QMap<QString, QString> pairs;
    // Splits at the first equals sign, so "a=b=c" gives a the value "b=c". Items with no name or
    // no equals sign are dropped, and the last of a repeated name wins. Only values are
    // percent-decoded, and a plus sign stays a plus sign.
    for (const QByteArray& item : body.split('&')) {
        const qsizetype equals = item.indexOf('=');
        if (equals > 0)
            pairs.insert(QString::fromUtf8(item.left(equals)), QUrl::fromPercentEncoding(item.mid(equals + 1)));
    }
    return pairs;
}

ScriptedResponse FakeAuthorizationServer::answer(const ReceivedRequest& request)
{
    const QString path = pathOf(request.path);
    // Taken whatever the method is; the paths below need the right method too, or they end in the
    // 404.
    if (path == QLatin1String("/mcp"))
        return mcp(request);
    if (path == resourcePath && request.method == "GET") {
        JSONValue::Object document;
        if (resource)
            document.insert_or_assign("resource", JSONValue(*resource));
        document.insert_or_assign("authorization_servers", JSONValue::array({JSONValue(issuer())}));
        document.insert_or_assign("scopes_supported", strings(scopes));
        return jsonAnswer(200, JSONValue(std::move(document)));
    }
    if (path == metadataPath && request.method == "GET") {
        JSONValue::Object metadata;
        metadata.insert_or_assign("issuer", JSONValue(claimedIssuer.value_or(issuer())));
        metadata.insert_or_assign("authorization_endpoint", JSONValue(url(QStringLiteral("/authorize")).toString()));
        metadata.insert_or_assign("token_endpoint", JSONValue(tokenEndpoint.value_or(url(QStringLiteral("/token")).toString())));
        if (offersRegistration)
            metadata.insert_or_assign("registration_endpoint", JSONValue(url(QStringLiteral("/register")).toString()));
        metadata.insert_or_assign("code_challenge_methods_supported", strings(challengeMethods));
        return jsonAnswer(200, JSONValue(std::move(metadata)));
    }
    if (path == QLatin1String("/register") && request.method == "POST") {
        const JSONValue body = JSONValue::parse(request.body);
        const JSONValue* redirects = body.member("redirect_uris");
        // Exactly one redirect URI is accepted: a missing member, a non-array, an empty list or
        // two entries all get 400.
        if (!redirects || !redirects->isArray() || redirects->arrayValue()->size() != 1)
            return jsonAnswer(400, JSONValue::object({{"error", "invalid_redirect_uri"}}));
        const QString clientID = QStringLiteral("client-%1").arg(++m_serial);
        registeredRedirects.insert(clientID, redirects->arrayValue()->front().toQString());
        return jsonAnswer(201, JSONValue::object({{"client_id", JSONValue(clientID)}, {"client_secret", "unused"}}));
    }
    if (path == QLatin1String("/authorize") && request.method == "GET") {
        // Counted before the outcome is chosen, so denied requests are included.
        ++authorizations;
        // The target is parsed still encoded and each value decoded once when read, so an encoded
        // ampersand inside redirect_uri does not split the query.
        const QUrlQuery query(QUrl::fromEncoded(request.path).query());
        const QString redirect = query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded);
        QUrlQuery back;
        if (denial) {
            back.addQueryItem(QStringLiteral("error"), *denial);
        } else {
            const QString code = QStringLiteral("code-%1").arg(++m_serial);
            m_codes.insert(code, Grant{query.queryItemValue(QStringLiteral("client_id"), QUrl::FullyDecoded), redirect,
                                       query.queryItemValue(QStringLiteral("code_challenge"), QUrl::FullyDecoded),
                                       query.queryItemValue(QStringLiteral("resource"), QUrl::FullyDecoded)});
            back.addQueryItem(QStringLiteral("code"), code);
        }
        // The state goes back with a denial as well as with a code.
        back.addQueryItem(QStringLiteral("state"), stateOverride.value_or(query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded)));
        if (issuerParameter)
            back.addQueryItem(QStringLiteral("iss"), *issuerParameter);
        QUrl target(redirect);
        target.setQuery(back);
        ScriptedResponse found = ScriptedResponse::text(302, {});
        found.header("Location", target.toEncoded());
        return found;
    }
    if (path == QLatin1String("/token") && request.method == "POST")
        return token(form(request.body));
    return ScriptedResponse::text(404, "not here");
}

ScriptedResponse FakeAuthorizationServer::token(const QMap<QString, QString>& pairs)
{
    // Keeps the reason in lastTokenFailure as well as sending it. A later success does not clear
    // it.
    const auto refuse = [this](const char* why) {
        lastTokenFailure = QString::fromLatin1(why);
        return jsonAnswer(400, JSONValue::object({{"error", "invalid_grant"}, {"error_description", why}}));
    };
    const QString grant = pairs.value(QStringLiteral("grant_type"));
    if (grant == QLatin1String("authorization_code")) {
        const auto found = m_codes.constFind(pairs.value(QStringLiteral("code")));
        if (found == m_codes.constEnd())
            return refuse("unknown code");
        // Copied because erase invalidates the iterator. The code is spent here, before the
        // checks, so a request that fails one of them cannot be repeated with the same code.
        const Grant granted = *found;
        m_codes.erase(found);
        // The S256 form of PKCE: the 32-byte hash becomes 43 base64url characters without padding.
        // It is used whatever challengeMethods announces.
        const QString challenge = QString::fromLatin1(
            QCryptographicHash::hash(pairs.value(QStringLiteral("code_verifier")).toUtf8(), QCryptographicHash::Sha256)
                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        if (challenge != granted.challenge)
            return refuse("verifier does not match");
        if (pairs.value(QStringLiteral("redirect_uri")) != granted.redirectURI)
            return refuse("redirect_uri differs");
        if (pairs.value(QStringLiteral("client_id")) != granted.clientID)
            return refuse("client differs");
        if (pairs.value(QStringLiteral("resource")) != granted.resource)
            return refuse("resource differs");
    } else if (grant == QLatin1String("refresh_token")) {
        // A refresh token stays valid after use; a test revokes it by taking it out of
        // validRefreshTokens.
        if (!validRefreshTokens.contains(pairs.value(QStringLiteral("refresh_token"))))
            return refuse("unknown refresh token");
    } else {
        return refuse("unsupported grant");
    }
    JSONValue::Object reply;
    QString access = QStringLiteral("access-%1").arg(++m_serial);
    // Pads and never cuts: with a length of 20, "access-3" has 8 characters and gets 12 more. The
    // default of 0 adds nothing.
    if (access.size() < accessTokenLength)
        access += QString(accessTokenLength - access.size(), QLatin1Char('x'));
    validAccessTokens.append(access);
    reply.insert_or_assign("access_token", JSONValue(access));
    reply.insert_or_assign("token_type", "Bearer");
    if (issuesRefreshTokens) {
        const QString refresh = QStringLiteral("refresh-%1").arg(++m_serial);
        validRefreshTokens.append(refresh);
        reply.insert_or_assign("refresh_token", JSONValue(refresh));
    }
    // Only announced to the client. An access token works until it is removed from
    // validAccessTokens.
    if (expiresIn)
        reply.insert_or_assign("expires_in", JSONValue(*expiresIn));
    return jsonAnswer(200, JSONValue(std::move(reply)));
}

ScriptedResponse FakeAuthorizationServer::mcp(const ReceivedRequest& request)
{
    const QByteArray authorization = request.header("Authorization");
    // The prefix is 7 characters long, and what follows must equal an issued token exactly.
    if (!authorization.startsWith("Bearer ") || !validAccessTokens.contains(QString::fromUtf8(authorization.mid(7)))) {
        ScriptedResponse refused = ScriptedResponse::json(401, R"({"error":"invalid_token"})");
        // HTTP treats the names of challenge parameters as case-insensitive, so a client has to
        // recognise this one in capitals.
        if (challenge)
            refused.header("WWW-Authenticate", "Bearer realm=\"mcp\", RESOURCE_METADATA=\"" + url(resourcePath).toEncoded() + "\"");
        return refused;
    }
    const JSONValue message = JSONValue::parse(request.body);
    const QString method = message.member("method") ? message.member("method")->toQString() : QString();
    // Kept as a JSON value, so a numeric id goes back as a number and a string as a string.
    const JSONValue id = message.member("id") ? *message.member("id") : JSONValue();
    const auto result = [&id](JSONValue value) {
        return jsonAnswer(200, JSONValue::object({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(value)}}));
    };
    if (method == QLatin1String("initialize"))
        return result(JSONValue::object({{"protocolVersion", "2025-06-18"},
                                         {"capabilities", JSONValue::object({{"tools", JSONValue(JSONValue::Object())}})},
                                         {"serverInfo", JSONValue::object({{"name", "signed-in"}, {"version", "1"}})}}));
    if (method == QLatin1String("tools/list"))
        return result(JSONValue::object({{"tools", JSONValue::array({JSONValue::object({{"name", "whoami"}})})}}));
    // Returns the Authorization header as the tool's text, such as "Bearer access-3", so a test
    // can see which token the call carried.
    if (method == QLatin1String("tools/call"))
        return result(JSONValue::object(
            {{"content", JSONValue::array({JSONValue::object({{"type", "text"}, {"text", JSONValue(QString::fromUtf8(authorization))}})})}}));
    // Reached by notifications and by methods not handled above: accepted, with an empty body.
    return ScriptedResponse::text(202, {});
}

} // namespace vorlex::test
