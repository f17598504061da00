#include "mcp/MCPOAuth.h"

#include "foundation/AppError.h"
#include "foundation/Clock.h"
#include "foundation/Job.h"
#include "foundation/Keychain.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/SecureHost.h"
#include "llm/BackgroundWork.h"
#include "llm/HTTPRequest.h"
#include "llm/HTTPTransfer.h"
#include "mcp/MCPError.h"
#include "mcp/MCPOAuthCallback.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QPointer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTimeZone>
#include <QtCore/QUrlQuery>

namespace vorlex {
namespace {

using namespace std::chrono_literals;

QString oauthText(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }
QString oauthFormat(const char* key, const QString& value)
{
    return Localization::shared().format(QString::fromLatin1(key), {value});
}

const QDateTime& referenceDate()
{
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return date;
}

const QDateTime& distantFuture()
{
    static const QDateTime date(QDate(4001, 1, 1), QTime(0, 0), Qt::UTC);
    return date;
}

std::optional<QString> stringOf(const JSONValue& value, std::string_view key)
{
    const JSONValue* member = value.member(key);
    return member && member->isString() ? std::optional<QString>(member->toQString()) : std::nullopt;
}

// A URL with a scheme, as a document names one.
std::optional<QUrl> urlOf(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

MCPError insecure(const QUrl& url)
{
    return MCPError(MCPError::Case::protocolError, oauthFormat("mcp.error.insecureEndpoint", url.toDisplayString()));
}

void requireAllowed(const QUrl& url)
{
    if (!MCPOAuth::isAllowedAddress(url))
        throw insecure(url);
}

MCPError keyringRefused() { return MCPError(MCPError::Case::serverError, oauthText("mcp.error.keyringWrite")); }

// An issuer names itself as the resource named it; only a trailing "/" may differ.
bool sameIssuer(const QString& named, const QString& claimed)
{
    const auto form = [](const QString& text) {
        QUrl url(text, QUrl::StrictMode);
        if (url.path().isEmpty())
            url.setPath(QStringLiteral("/"));
        return url.toString(QUrl::FullyEncoded | QUrl::StripTrailingSlash);
    };
    return form(named) == form(claimed);
}

// The keyring blocks on D-Bus: its calls run off the main thread. Not coroutines, so no
// lambda is a temporary of a co_await expression.
QCoro::Task<std::optional<QString>> oauthReadItem(const QString& account)
{
    return BackgroundWork::run([account](const CancelToken&) { return Keychain::read(account); }, CancelToken());
}

QCoro::Task<bool> oauthWriteItem(const QString& account, const QString& value)
{
    return BackgroundWork::run([account, value](const CancelToken&) { return Keychain::write(account, value); },
                               CancelToken());
}

QCoro::Task<std::optional<quint16>> oauthPinnedPort(const QString& server)
{
    return BackgroundWork::run([server](const CancelToken&) { return MCPOAuth::registeredPort(server); }, CancelToken());
}

struct OAuthAnswer {
    int status = 0;
    HTTPHeaders headers;
    QByteArray body;
};

// One request and its whole (bounded) answer; a transport failure is passed on unchanged.
QCoro::Task<OAuthAnswer> oauthExchange(HTTPRequest request, Clock::Duration limit, bool readBody = true)
{
    HTTPTransfer transfer(request, HTTPSession(limit, limit));
    const CancelToken token;
    co_await transfer.waitForHeaders(token);
    if (!transfer.hasResponse())
        transfer.throwIfFailed();
    OAuthAnswer answer;
    answer.status = transfer.response().status;
    answer.headers = transfer.response().headers;
    if (!readBody)
        co_return answer;
    for (QByteArray bytes = co_await transfer.readSome(token); !bytes.isEmpty(); bytes = co_await transfer.readSome(token)) {
        if (answer.body.size() + bytes.size() > MCPOAuth::bodyLimit)
            throw MCPError(MCPError::Case::protocolError, QStringLiteral("> 1 MB"));
        answer.body += bytes;
    }
    co_return answer;
}

// A body that is not JSON counts as null.
JSONValue bodyJSON(const QByteArray& body) { return JSONValue::parse(body); }

QString describeFailure(const std::exception_ptr& error) { return errorDescription(error); }

std::optional<QString> firstItem(const QList<std::pair<QString, QString>>& items, const QString& name)
{
    for (const auto& [key, value] : items)
        if (key == name)
            return value;
    return std::nullopt;
}

} // namespace

QByteArray MCPOAuth::Tokens::encoded() const
{
    JSONValue::Object object;
    object.insert_or_assign("accessToken", JSONValue(accessToken));
    if (refreshToken)
        object.insert_or_assign("refreshToken", JSONValue(*refreshToken));
    object.insert_or_assign("expiresAt", JSONValue(double(referenceDate().msecsTo(expiresAt)) / 1000.0));
    object.insert_or_assign("clientID", JSONValue(clientID));
    object.insert_or_assign("issuer", JSONValue(issuer));
    object.insert_or_assign("tokenEndpoint", JSONValue(tokenEndpoint.toString(QUrl::FullyEncoded)));
    object.insert_or_assign("resource", JSONValue(resource));
    return JSONValue(std::move(object)).jsonBytes();
}

std::optional<MCPOAuth::Tokens> MCPOAuth::Tokens::decode(const QString& text)
{
    const JSONValue value = JSONValue::parse(text);
    const std::optional<QString> access = stringOf(value, "accessToken");
    const std::optional<QString> client = stringOf(value, "clientID");
    const JSONValue* expires = value.member("expiresAt");
    const JSONValue* refresh = value.member("refreshToken");
    const std::optional<QString> issuer = stringOf(value, "issuer");
    const std::optional<QString> endpointText = stringOf(value, "tokenEndpoint");
    const std::optional<QUrl> endpoint = endpointText ? urlOf(*endpointText) : std::nullopt;
    const std::optional<QString> resource = stringOf(value, "resource");
    if (!access || !client || !expires || !expires->isNumber() || (refresh && !refresh->isString() && !refresh->isNull())
        || !issuer || !endpoint || !resource)
        return std::nullopt;
    Tokens tokens;
    tokens.accessToken = *access;
    tokens.clientID = *client;
    tokens.issuer = *issuer;
    tokens.tokenEndpoint = *endpoint;
    tokens.resource = *resource;
    if (refresh && refresh->isString())
        tokens.refreshToken = refresh->toQString();
    tokens.expiresAt = referenceDate().addMSecs(qint64(*expires->numberValue() * 1000.0));
    return tokens;
}

QByteArray MCPOAuth::Registration::encoded() const
{
    return JSONValue::object({{"clientID", JSONValue(clientID)}, {"redirectURI", JSONValue(redirectURI)}, {"manual", JSONValue(manual)}})
        .jsonBytes();
}

std::optional<MCPOAuth::Registration> MCPOAuth::Registration::decode(const QString& text)
{
    const JSONValue value = JSONValue::parse(text);
    const std::optional<QString> client = stringOf(value, "clientID");
    const std::optional<QString> redirect = stringOf(value, "redirectURI");
    const JSONValue* manual = value.member("manual");
    if (!client || !redirect || !manual || !manual->isBool())
        return std::nullopt;
    return Registration{*client, *redirect, *manual->boolValue()};
}

MCPOAuth::MCPOAuth() = default;
MCPOAuth::~MCPOAuth() = default;

std::shared_ptr<MCPOAuth> MCPOAuth::shared()
{
    // Never destroyed: transports hold it until the process ends.
    static auto* instance = new std::shared_ptr<MCPOAuth>(std::make_shared<MCPOAuth>());
    return *instance;
}

bool MCPOAuth::isAllowedAddress(const QUrl& url) { return isSecureOrLoopback(url); }

std::optional<MCPOAuth::Tokens> MCPOAuth::storedTokens(const QString& server)
{
    const std::optional<QString> text = Keychain::read(tokenAccount(server));
    return text ? Tokens::decode(*text) : std::nullopt;
}

QCoro::Task<void> MCPOAuth::saveTokens(const QString& server, const Tokens& tokens)
{
    const bool written = co_await oauthWriteItem(tokenAccount(server), QString::fromUtf8(tokens.encoded()));
    if (!written)
        throw keyringRefused();
}

QCoro::Task<std::optional<MCPOAuth::Tokens>> MCPOAuth::tokensFor(const QString& server, const QUrl& endpoint)
{
    const std::optional<QString> stored = co_await oauthReadItem(tokenAccount(server));
    std::optional<Tokens> tokens = stored ? Tokens::decode(*stored) : std::nullopt;
    if (tokens && !resourceCovers(tokens->resource, endpoint)) {
        logError(QStringLiteral("MCP jetonları başka bir adres için alınmış, kullanılmadı (") + server + QLatin1Char(')'));
        tokens.reset();
    }
    co_return tokens;
}

QCoro::Task<MCPOAuth::Tokens> MCPOAuth::refresh(const Tokens& tokens)
{
    const Pairs pairs = {{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                         {QStringLiteral("refresh_token"), tokens.refreshToken.value_or(QString())},
                         {QStringLiteral("client_id"), tokens.clientID},
                         {QStringLiteral("resource"), tokens.resource}};
    co_return co_await requestTokens(pairs, tokens);
}

QCoro::Task<QString> MCPOAuth::accessToken(const QString& server, const QUrl& endpoint, bool interactive)
{
    QPointer<MCPOAuth> self(this);
    const std::optional<Tokens> tokens = co_await tokensFor(server, endpoint);
    if (tokens && tokens->expiresAt > Clock::shared().now().addSecs(tokenMargin.count()))
        co_return tokens->accessToken;
    if (tokens && tokens->refreshToken && self) {
        std::optional<Tokens> fresh;
        std::exception_ptr failure;
        try {
            fresh = co_await refresh(*tokens);
        } catch (const CancelledError&) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        if (fresh) {
            // A token that cannot be kept fails here rather than be lost at the next start.
            co_await saveTokens(server, *fresh);
            co_return fresh->accessToken;
        }
        logError(QStringLiteral("MCP jetonu tazelenemedi (") + server + QStringLiteral("): ") + describeFailure(failure));
    }
    if (!interactive || !self)
        throw MCPError(MCPError::Case::needsAuthorization, server);
    const Tokens signedIn = co_await authorize(server, endpoint);
    co_return signedIn.accessToken;
}

QCoro::Task<std::optional<QString>> MCPOAuth::renewToken(const QString& server, const QUrl& endpoint)
{
    QPointer<MCPOAuth> self(this);
    const std::optional<Tokens> tokens = co_await tokensFor(server, endpoint);
    if (!tokens || !tokens->refreshToken || !self)
        co_return std::nullopt;
    std::exception_ptr failure;
    try {
        const Tokens fresh = co_await refresh(*tokens);
        co_await saveTokens(server, fresh);
        co_return fresh.accessToken;
    } catch (...) {
        failure = std::current_exception();
    }
    logError(QStringLiteral("MCP jetonu 401 sonrası tazelenemedi (") + server + QStringLiteral("): ") + describeFailure(failure));
    co_return std::nullopt;
}

QCoro::Task<MCPOAuth::Tokens> MCPOAuth::authorize(const QString& server, const QUrl& endpoint)
{
    QPointer<MCPOAuth> self(this);
    const Metadata metadata = co_await discover(endpoint);
    if (!self)
        throw MCPError(MCPError::Case::notRunning);
    const std::optional<MCPCatalogEntry> entry = catalogEntryWithClient(server);

    std::unique_ptr<MCPOAuthCallback> callback;
    QString redirectURI;
    if (entry && entry->redirectURI) {
        redirectURI = *entry->redirectURI;
    } else {
        callback = std::make_unique<MCPOAuthCallback>();
        const std::optional<quint16> pinned = co_await oauthPinnedPort(server);
        QList<quint16> ports;
        if (pinned)
            ports.append(*pinned);
        else if (entry)
            ports = QList<quint16>(loopbackPorts.begin(), loopbackPorts.end());
        else
            ports.append(0);
        std::optional<quint16> port;
        QString lastFailure;
        for (const quint16 candidate : std::as_const(ports)) {
            try {
                co_await callback->start(candidate);
                port = candidate;
                break;
            } catch (const AppError& error) {
                lastFailure = error.message();
            }
        }
        if (!port)
            throw MCPError(MCPError::Case::launchFailed, oauthFormat("mcp.error.callbackPort", lastFailure));
        redirectURI = loopbackRedirectURI(callback->port());
    }

    try {
        const QString clientID = co_await resolveClientID(server, metadata, redirectURI);
        if (!self)
            throw MCPError(MCPError::Case::notRunning);
        const QString verifier = randomString(64);
        const QString challenge = codeChallenge(verifier);
        const QString state = randomString(24);

        QUrl url = metadata.authorizationEndpoint;
        QString query = url.query(QUrl::FullyEncoded);
        Pairs items = {{QStringLiteral("response_type"), QStringLiteral("code")},
                       {QStringLiteral("client_id"), clientID},
                       {QStringLiteral("redirect_uri"), redirectURI},
                       {QStringLiteral("code_challenge"), challenge},
                       {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
                       {QStringLiteral("state"), state},
                       {QStringLiteral("resource"), metadata.resource}};
        if (const std::optional<QString> scope = entry && entry->scope ? entry->scope : metadata.scope)
            items.append({QStringLiteral("scope"), *scope});
        for (const auto& [name, value] : std::as_const(items)) {
            if (!query.isEmpty())
                query += QLatin1Char('&');
            query += QString::fromLatin1(QUrl::toPercentEncoding(name)) + QLatin1Char('=')
                     + QString::fromLatin1(QUrl::toPercentEncoding(value));
        }
        url.setQuery(query, QUrl::StrictMode);
        if (!url.isValid())
            throw MCPError(MCPError::Case::protocolError, oauthText("mcp.error.authURL"));
        requireAllowed(url);

        logInfo(QStringLiteral("MCP yetkilendirmesi başlıyor: ") + server + QStringLiteral(" (geri dönüş ") + redirectURI
                + QLatin1Char(')'));
        QString code;
        if (callback) {
            if (!openBrowser)
                throw MCPError(MCPError::Case::launchFailed, oauthText("mcp.error.noBrowser"));
            openBrowser(url);
            // The limit stops the listener, which fails the wait with the time-out.
            QPointer<MCPOAuthCallback> listener(callback.get());
            const std::unique_ptr<ClockTimer> limit = Clock::shared().schedule(browserWait, [listener] {
                if (listener)
                    listener->stop();
            });
            // Only a redirect with this state ends the wait.
            const MCPOAuthCallback::Query answer = co_await callback->waitForCallback(state);
            // A redirect that names its issuer must name ours (a mix-up attack sends another
            // server's code here).
            if (answer.contains(QStringLiteral("iss")) && answer.value(QStringLiteral("iss")) != metadata.issuer)
                throw MCPError(MCPError::Case::protocolError, oauthText("mcp.error.issuerMismatch"));
            if (answer.contains(QStringLiteral("error"))) {
                const QString reason = answer.contains(QStringLiteral("error_description"))
                                           ? answer.value(QStringLiteral("error_description"))
                                           : answer.value(QStringLiteral("error"));
                throw MCPError(MCPError::Case::serverError, oauthFormat("mcp.error.authDenied", reason));
            }
            if (!answer.contains(QStringLiteral("code")))
                throw MCPError(MCPError::Case::protocolError, oauthText("mcp.error.noCode"));
            code = answer.value(QStringLiteral("code"));
        } else {
            m_issuers.insert(state, metadata.issuer);
            code = co_await withBrowser(state, url);
        }
        if (!self)
            throw MCPError(MCPError::Case::notRunning);
        if (activateApp)
            activateApp();
        const Pairs exchange = {{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                                {QStringLiteral("code"), code},
                                {QStringLiteral("redirect_uri"), redirectURI},
                                {QStringLiteral("client_id"), clientID},
                                {QStringLiteral("code_verifier"), verifier},
                                {QStringLiteral("resource"), metadata.resource}};
        Tokens bound;
        bound.clientID = clientID;
        bound.issuer = metadata.issuer;
        bound.tokenEndpoint = metadata.tokenEndpoint;
        bound.resource = metadata.resource;
        const Tokens tokens = co_await requestTokens(exchange, bound);
        co_await saveTokens(server, tokens);
        logInfo(QStringLiteral("MCP yetkilendirmesi tamamlandı: ") + server);
        if (callback) {
            callback->finish(true);
            callback->stop();
        }
        co_return tokens;
    } catch (...) {
        if (callback)
            callback->stop();
        throw;
    }
}

QCoro::Task<MCPOAuth::Tokens> MCPOAuth::requestTokens(const Pairs& pairs, const Tokens& bound)
{
    requireAllowed(bound.tokenEndpoint);
    HTTPRequest request;
    request.method = "POST";
    request.url = bound.tokenEndpoint;
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    request.setHeader("Accept", "application/json");
    request.body = formEncode(pairs).toUtf8();
    // The code, verifier and refresh token travel in the body: never to another origin.
    request.credentialed = true;
    const OAuthAnswer answer = co_await oauthExchange(request, requestLimit);
    const JSONValue reply = bodyJSON(answer.body);
    const std::optional<QString> access = stringOf(reply, "access_token");
    if (answer.status >= 200 && answer.status <= 299 && access) {
        Tokens tokens = bound;
        tokens.accessToken = *access;
        if (const std::optional<QString> refreshToken = stringOf(reply, "refresh_token"))
            tokens.refreshToken = refreshToken;
        if (tokens.accessToken.toUtf8().size() > tokenLimit || tokens.refreshToken.value_or(QString()).toUtf8().size() > tokenLimit)
            throw MCPError(MCPError::Case::protocolError, QStringLiteral("> 64 KB"));
        const QDateTime now = Clock::shared().now();
        const JSONValue* expiresIn = reply.member("expires_in");
        if (expiresIn && expiresIn->isNumber())
            tokens.expiresAt = now.addMSecs(qint64(*expiresIn->numberValue() * 1000.0));
        else if (tokens.refreshToken)
            tokens.expiresAt = now.addSecs(3600);
        else
            tokens.expiresAt = distantFuture();
        co_return tokens;
    }
    const QString message = stringOf(reply, "error_description")
                                .value_or(stringOf(reply, "error").value_or(oauthText("mcp.error.tokenRefused")));
    throw MCPError(MCPError::Case::serverError, oauthFormat("mcp.error.token", message));
}

void MCPOAuth::handleCallback(const QUrl& url)
{
    if (!url.isValid())
        return;
    const QList<std::pair<QString, QString>> items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    const std::optional<QString> state = firstItem(items, QStringLiteral("state"));
    if (!state || state->isEmpty() || !m_waiting.contains(*state)) {
        logError(QStringLiteral("MCP geri dönüşü eşleşmedi (beklenmeyen state)."));
        return;
    }
    OneShot<QString> waiter = m_waiting.take(*state);
    const QString issuer = m_issuers.take(*state);
    const std::optional<QString> iss = firstItem(items, QStringLiteral("iss"));
    const std::optional<QString> error = firstItem(items, QStringLiteral("error"));
    const std::optional<QString> code = firstItem(items, QStringLiteral("code"));
    if (iss && *iss != issuer) {
        waiter.fail(std::make_exception_ptr(MCPError(MCPError::Case::protocolError, oauthText("mcp.error.issuerMismatch"))));
    } else if (error && !error->isEmpty()) {
        const std::optional<QString> description = firstItem(items, QStringLiteral("error_description"));
        waiter.fail(std::make_exception_ptr(MCPError(
            MCPError::Case::serverError,
            oauthFormat("mcp.error.authDenied", description && !description->isEmpty() ? *description : *error))));
    } else if (code && !code->isEmpty()) {
        waiter.resume(*code);
    } else {
        waiter.fail(std::make_exception_ptr(MCPError(MCPError::Case::protocolError, oauthText("mcp.error.noCode"))));
    }
}

QCoro::Task<QString> MCPOAuth::withBrowser(const QString& state, const QUrl& url)
{
    QPointer<MCPOAuth> self(this);
    const std::unique_ptr<ClockTimer> limit = Clock::shared().schedule(browserWait, [self, state] {
        if (self)
            self->expireWaiting(state);
    });
    OneShot<QString> waiter;
    m_waiting.insert(state, waiter);
    if (openBrowser) {
        openBrowser(url);
    } else {
        m_waiting.remove(state);
        m_issuers.remove(state);
        throw MCPError(MCPError::Case::launchFailed, oauthText("mcp.error.noBrowser"));
    }
    co_return co_await waiter;
}

void MCPOAuth::expireWaiting(const QString& state)
{
    if (!m_waiting.contains(state))
        return;
    m_issuers.remove(state);
    m_waiting.take(state).fail(
        std::make_exception_ptr(MCPError(MCPError::Case::timeout, oauthText("mcp.error.method.authorization"))));
}

QCoro::Task<JSONValue> MCPOAuth::fetchJSON(const QUrl& url)
{
    requireAllowed(url);
    HTTPRequest request;
    request.method = "GET";
    request.url = url;
    request.setHeader("Accept", "application/json");
    const OAuthAnswer answer = co_await oauthExchange(request, fetchLimit);
    if (answer.status < 200 || answer.status > 299)
        throw MCPError(MCPError::Case::protocolError, url.host().isEmpty()
                                                          ? oauthText("mcp.error.serverFallback")
                                                          : oauthFormat("mcp.error.noMetadata", url.host()));
    JSONValue value = JSONValue::parse(answer.body);
    if (value.isNull() && answer.body.trimmed() != "null")
        throw MCPError(MCPError::Case::protocolError, oauthFormat("mcp.error.notJSON", url.toDisplayString()));
    co_return value;
}

QCoro::Task<QUrl> MCPOAuth::resourceMetadataURL(const QUrl& endpoint)
{
    requireAllowed(endpoint);
    HTTPRequest probe;
    probe.method = "POST";
    probe.url = endpoint;
    probe.setHeader("Content-Type", "application/json");
    probe.body = "{}";
    std::optional<QByteArray> challenge;
    try {
        const OAuthAnswer answer = co_await oauthExchange(probe, fetchLimit, false);
        for (const auto& [name, value] : answer.headers)
            if (name.compare("www-authenticate", Qt::CaseInsensitive) == 0) {
                challenge = value;
                break;
            }
    } catch (const CancelledError&) {
        throw;
    } catch (...) {
    }
    if (challenge) {
        const QString header = QString::fromUtf8(*challenge);
        const QString marker = QStringLiteral("resource_metadata=\"");
        const qsizetype at = header.indexOf(marker, 0, Qt::CaseInsensitive);
        if (at >= 0) {
            const qsizetype start = at + marker.size();
            const qsizetype end = header.indexOf(QLatin1Char('"'), start);
            if (end >= 0)
                if (const std::optional<QUrl> url = urlOf(header.mid(start, end - start)))
                    co_return *url;
        }
    }
    if (!endpoint.isValid())
        throw MCPError(MCPError::Case::protocolError, oauthText("mcp.error.endpoint"));
    QUrl nested = endpoint;
    nested.setPath(QStringLiteral("/.well-known/oauth-protected-resource") + endpoint.path());
    if (nested.isValid()) {
        bool found = false;
        try {
            co_await fetchJSON(nested);
            found = true;
        } catch (const CancelledError&) {
            throw;
        } catch (...) {
        }
        if (found)
            co_return nested;
    }
    QUrl root = endpoint;
    root.setPath(QStringLiteral("/.well-known/oauth-protected-resource"));
    if (!root.isValid())
        throw MCPError(MCPError::Case::protocolError, oauthText("mcp.error.metadataURL"));
    co_return root;
}

bool MCPOAuth::resourceCovers(const QString& resource, const QUrl& endpoint)
{
    const QUrl url(resource, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(endpoint.scheme(), Qt::CaseInsensitive) != 0
        || url.host().compare(endpoint.host(), Qt::CaseInsensitive) != 0)
        return false;
    const int defaultPort = endpoint.scheme() == QLatin1String("https") ? 443 : 80;
    if (url.port(defaultPort) != endpoint.port(defaultPort))
        return false;
    const QString path = url.path().isEmpty() ? QStringLiteral("/") : url.path();
    const QString endpointPath = endpoint.path().isEmpty() ? QStringLiteral("/") : endpoint.path();
    if (path == endpointPath)
        return true;
    if (!endpointPath.startsWith(path))
        return false;
    return path.endsWith(QLatin1Char('/')) || endpointPath.at(path.size()) == QLatin1Char('/');
}

QCoro::Task<MCPOAuth::Metadata> MCPOAuth::discover(const QUrl& endpoint)
{
    const QUrl location = co_await resourceMetadataURL(endpoint);
    const JSONValue document = co_await fetchJSON(location);
    Metadata metadata;
    if (const std::optional<QString> resource = stringOf(document, "resource")) {
        // A server could name another provider's resource and so receive its token.
        if (!resourceCovers(*resource, endpoint))
            throw MCPError(MCPError::Case::protocolError, oauthText("mcp.error.resourceMismatch"));
        metadata.resource = *resource;
    } else {
        metadata.resource = endpoint.toString(QUrl::FullyEncoded);
    }
    QStringList scopes;
    if (const JSONValue* list = document.member("scopes_supported"); list && list->isArray())
        for (const JSONValue& item : *list->arrayValue())
            if (item.isString())
                scopes.append(item.toQString());
    std::optional<QUrl> issuer;
    if (const JSONValue* servers = document.member("authorization_servers"); servers && servers->isArray())
        for (const JSONValue& item : *servers->arrayValue())
            if (item.isString()) {
                issuer = urlOf(item.toQString());
                break;
            }
    if (!issuer)
        throw MCPError(MCPError::Case::protocolError, oauthText("mcp.error.noAuthServer"));

    QList<QUrl> candidates;
    const QString issuerPath = issuer->path();
    if (!issuerPath.isEmpty() && issuerPath != QLatin1String("/")) {
        QUrl inserted = *issuer;
        inserted.setPath(QStringLiteral("/.well-known/oauth-authorization-server") + issuerPath);
        if (inserted.isValid())
            candidates.append(inserted);
    }
    for (const char* suffix : {".well-known/oauth-authorization-server", ".well-known/openid-configuration"}) {
        QUrl appended = *issuer;
        QString path = issuerPath;
        if (!path.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');
        appended.setPath(path + QString::fromLatin1(suffix));
        candidates.append(appended);
    }
    for (const QUrl& candidate : std::as_const(candidates)) {
        JSONValue reply;
        try {
            reply = co_await fetchJSON(candidate);
        } catch (const CancelledError&) {
            throw;
        } catch (...) {
            continue;
        }
        if (!reply.isObject() || reply.objectValue()->empty())
            continue;
        const std::optional<QString> authorization = stringOf(reply, "authorization_endpoint");
        const std::optional<QString> token = stringOf(reply, "token_endpoint");
        const std::optional<QUrl> authorizationURL = authorization ? urlOf(*authorization) : std::nullopt;
        const std::optional<QUrl> tokenURL = token ? urlOf(*token) : std::nullopt;
        if (!authorizationURL || !tokenURL)
            continue;
        // Metadata found at one issuer's address that claims another issuer could send the
        // sign-in anywhere.
        const std::optional<QString> claimed = stringOf(reply, "issuer");
        if (!claimed || !sameIssuer(issuer->toString(QUrl::FullyEncoded), *claimed))
            throw MCPError(MCPError::Case::protocolError, oauthText("mcp.error.issuerMismatch"));
        requireAllowed(*authorizationURL);
        requireAllowed(*tokenURL);
        // Without S256 the code could be redeemed by whoever intercepts it.
        bool pkce = false;
        if (const JSONValue* methods = reply.member("code_challenge_methods_supported"); methods && methods->isArray())
            for (const JSONValue& method : *methods->arrayValue())
                pkce = pkce || (method.isString() && method.toQString() == QLatin1String("S256"));
        if (!pkce)
            throw MCPError(MCPError::Case::protocolError, oauthText("mcp.error.noPKCE"));
        metadata.authorizationEndpoint = *authorizationURL;
        metadata.tokenEndpoint = *tokenURL;
        if (const std::optional<QString> registration = stringOf(reply, "registration_endpoint")) {
            metadata.registrationEndpoint = urlOf(*registration);
            if (metadata.registrationEndpoint)
                requireAllowed(*metadata.registrationEndpoint);
        }
        if (!scopes.isEmpty())
            metadata.scope = scopes.join(QLatin1Char(' '));
        metadata.issuer = *claimed;
        co_return metadata;
    }
    throw MCPError(MCPError::Case::protocolError, oauthText("mcp.error.authMetadata"));
}

QCoro::Task<QString> MCPOAuth::resolveClientID(const QString& server, const Metadata& metadata, const QString& redirectURI)
{
    const std::optional<QString> stored = co_await oauthReadItem(clientAccount(server));
    if (const std::optional<Registration> registration = stored ? Registration::decode(*stored) : std::nullopt)
        if (registration->manual || registration->redirectURI == redirectURI)
            co_return registration->clientID;
    if (const std::optional<MCPCatalogEntry> entry = catalogEntryWithClient(server))
        co_return *entry->clientID;
    if (!metadata.registrationEndpoint)
        throw MCPError(MCPError::Case::needsClientID, server);
    requireAllowed(*metadata.registrationEndpoint);
    HTTPRequest request;
    request.method = "POST";
    request.url = *metadata.registrationEndpoint;
    request.setHeader("Content-Type", "application/json");
    request.setHeader("Accept", "application/json");
    request.body = JSONValue::object({
                                         {"client_name", "Vorlex"},
                                         {"redirect_uris", JSONValue::array({JSONValue(redirectURI)})},
                                         {"grant_types", JSONValue::array({"authorization_code", "refresh_token"})},
                                         {"response_types", JSONValue::array({"code"})},
                                         {"token_endpoint_auth_method", "none"},
                                     })
                       .jsonBytes();
    // Kept with its origin like every OAuth request.
    request.credentialed = true;
    const OAuthAnswer answer = co_await oauthExchange(request, requestLimit);
    const JSONValue reply = bodyJSON(answer.body);
    const std::optional<QString> clientID = stringOf(reply, "client_id");
    if (answer.status >= 200 && answer.status <= 299 && clientID) {
        const QString registration = QString::fromUtf8(Registration{*clientID, redirectURI, false}.encoded());
        if (const bool written = co_await oauthWriteItem(clientAccount(server), registration); !written)
            throw keyringRefused();
        co_return *clientID;
    }
    const QString reason = stringOf(reply, "error_description")
                               .value_or(stringOf(reply, "error").value_or(oauthText("mcp.error.registrationRefused")));
    throw MCPError(MCPError::Case::serverError, oauthFormat("mcp.error.clientRegistration", reason));
}

std::optional<MCPCatalogEntry> MCPOAuth::catalogEntryWithClient(const QString& server)
{
    for (const MCPCatalogEntry& entry : MCPCatalogEntry::catalog())
        if (entry.name == server)
            return entry.clientID ? std::optional<MCPCatalogEntry>(entry) : std::nullopt;
    return std::nullopt;
}

std::optional<quint16> MCPOAuth::registeredPort(const QString& server)
{
    const std::optional<QString> stored = Keychain::read(clientAccount(server));
    const std::optional<Registration> registration = stored ? Registration::decode(*stored) : std::nullopt;
    if (!registration || !registration->manual)
        return std::nullopt;
    const int port = QUrl(registration->redirectURI).port();
    if (port < 0 || port > 65535)
        return std::nullopt;
    return quint16(port);
}

bool MCPOAuth::setManualClientID(const QString& clientID, const QString& server)
{
    return Keychain::write(clientAccount(server),
                    QString::fromUtf8(Registration{clientID.trimmed(), loopbackRedirectURI(loopbackPorts[0]), true}.encoded()));
}

QString MCPOAuth::randomString(int byteCount)
{
    QByteArray bytes(byteCount, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(bytes.data()),
                                         reinterpret_cast<quint32*>(bytes.data()) + byteCount / 4);
    for (int i = byteCount / 4 * 4; i < byteCount; ++i)
        bytes[i] = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString MCPOAuth::codeChallenge(const QString& verifier)
{
    return QString::fromLatin1(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString MCPOAuth::formEncode(const Pairs& pairs)
{
    QStringList items;
    for (const auto& [key, value] : pairs)
        items.append(key + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value)));
    return items.join(QLatin1Char('&'));
}

QString MCPOAuth::loopbackRedirectURI(quint16 port)
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(port) + QStringLiteral("/callback");
}

Job fetchInsteadOfBrowser(const QUrl& url)
{
    return Job::start([url](CancelToken token) -> QCoro::Task<void> {
        HTTPRequest request;
        request.method = "GET";
        request.url = url;
        HTTPTransfer transfer(request, HTTPSession(std::chrono::seconds(30), std::chrono::seconds(60)));
        co_await transfer.waitForEnd(token);
    });
}

} // namespace vorlex
