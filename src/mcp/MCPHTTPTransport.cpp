#include "mcp/MCPHTTPTransport.h"

#include "foundation/Graphemes.h"
#include "foundation/Job.h"
#include "foundation/Keychain.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "llm/BackgroundWork.h"
#include "llm/HTTPRequest.h"
#include "llm/HTTPTransfer.h"
#include "llm/LineSplitter.h"
#include "llm/URLError.h"
#include "mcp/JSONRPC.h"
#include "mcp/MCPError.h"
#include "mcp/MCPEventStream.h"
#include "mcp/MCPSecrets.h"
#include "mcp/MCPTokenSource.h"

#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QStringDecoder>

namespace vorlex {
namespace {

using namespace std::chrono_literals;

constexpr Clock::Duration kNotificationLimit = 30s;

// One HTTP answer as the exchange needs it.
struct HTTPReply {
    int statusCode = 0;
    std::optional<QString> sessionID;
    std::optional<JSONValue> message;
    QString errorBody;
};

// The start of an error body as text: a character cut at the end is left out; bytes that are
// not UTF-8 give nothing.
QString errorText(QByteArray bytes)
{
    qsizetype end = bytes.size();
    qsizetype back = end - 1;
    while (back >= 0 && end - back <= 4 && (uchar(bytes[back]) & 0xC0) == 0x80)
        --back;
    if (back >= 0 && uchar(bytes[back]) >= 0xC0) {
        const uchar lead = uchar(bytes[back]);
        const qsizetype length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (end - back < length)
            bytes.truncate(back);
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    return decoder.hasError() ? QString() : text;
}

QString cleanedErrorBody(QString body)
{
    body.replace(QLatin1Char('\n'), QStringLiteral(" \u23CE ")).replace(QLatin1Char('\t'), QLatin1Char(' '));
    if (Graphemes::count(body) > MCPHTTPTransport::errorTextLimit)
        body = Graphemes::prefix(body, MCPHTTPTransport::errorTextLimit) + QStringLiteral("\u2026");
    return body;
}

using PeerRequests = std::function<void(const JSONValue& request)>;

// The server's requests are answered as they come: it may hold the reply until they are.
QCoro::Task<HTTPReply> readEventStream(HTTPTransfer& transfer, HTTPReply reply, JSONValue requestID, CancelToken token,
                                       const PeerRequests& answer)
{
    LineSplitter lines;
    MCPEventStream events(std::move(requestID));
    for (;;) {
        const QByteArray bytes = co_await transfer.readSome(token);
        if (bytes.isEmpty()) {
            if (const std::optional<QByteArray> last = lines.finish())
                reply.message = events.takeLine(*last);
            co_return reply;
        }
        lines.append(bytes);
        while (const std::optional<QByteArrayView> line = lines.nextView()) {
            std::optional<JSONValue> message = events.takeLine(*line);
            for (const JSONValue& request : events.takeRequests())
                answer(request);
            if (message) {
                // The rest of the stream is not read: the transfer ends with this exchange.
                reply.message = std::move(message);
                co_return reply;
            }
        }
        if (lines.bufferedSize() > MCPTransport::messageLimit)
            throw MCPError::tooLarge();
    }
}

// One POST and its answer. A time-out of the transfer itself shows as URLError timedOut.
QCoro::Task<HTTPReply> post(HTTPRequest request, Clock::Duration limit, const JSONValue* requestID, CancelToken token,
                            const PeerRequests& answer)
{
    const bool expectReply = requestID;
    HTTPTransfer transfer(request, HTTPSession(limit, limit));
    co_await transfer.waitForHeaders(token);
    if (!transfer.hasResponse()) {
        try {
            transfer.throwIfFailed();
        } catch (const URLError&) {
            throw;
        } catch (const AppError&) {
        }
        throw MCPError(MCPError::Case::protocolError, Localization::shared().string(QStringLiteral("mcp.error.noResponse")));
    }
    const HTTPResponse head = transfer.response();
    HTTPReply reply;
    reply.statusCode = head.status;
    if (const std::optional<QByteArray> session = head.header("mcp-session-id"))
        reply.sessionID = QString::fromUtf8(*session);
    if (head.status < 200 || head.status > 299) {
        // Read to its end, but only its start is kept.
        QByteArray kept;
        for (QByteArray bytes = co_await transfer.readSome(token); !bytes.isEmpty(); bytes = co_await transfer.readSome(token))
            kept += bytes.left(MCPHTTPTransport::errorBodyLimit - kept.size());
        reply.errorBody = errorText(kept);
        co_return reply;
    }
    // A notification's answer is not read at all.
    if (!expectReply)
        co_return reply;
    if (head.header("content-type").value_or(QByteArray()).toLower().contains("text/event-stream"))
        co_return co_await readEventStream(transfer, std::move(reply), *requestID, token, answer);
    QByteArray body;
    if (const qsizetype announced = head.header("content-length").value_or(QByteArray()).toLongLong(); announced > 0)
        body.reserve(std::min(announced, MCPTransport::messageLimit));
    for (QByteArray bytes = co_await transfer.readSome(token); !bytes.isEmpty(); bytes = co_await transfer.readSome(token)) {
        if (body.size() + bytes.size() > MCPTransport::messageLimit)
            throw MCPError::tooLarge();
        body += bytes;
    }
    // Only the answer to this request counts: another request's reply is none.
    JSONValue message = JSONValue::parse(body);
    const JSONValue* id = message.member("id");
    if (id && *id == *requestID && !message.member("method"))
        reply.message = std::move(message);
    co_return reply;
}

// Off the main thread: the Keychain answers over D-Bus, blocking. Not a coroutine, so the
// lambda is no temporary of a co_await expression (which g++ 12 destroys twice).
QCoro::Task<bool> removeSecret(const QString& account)
{
    return BackgroundWork::run([account](const CancelToken&) { return Keychain::remove(account); }, CancelToken());
}

QString methodLabel(const JSONValue& message)
{
    const JSONValue* method = message.member("method");
    return method && method->isString() ? method->toQString() : QStringLiteral("?");
}

} // namespace

MCPHTTPTransport::MCPHTTPTransport(QUrl endpoint, QString serverName, bool interactive, std::shared_ptr<MCPTokenSource> tokens)
    : m_endpoint(std::move(endpoint)), m_serverName(std::move(serverName)), m_interactive(interactive),
      m_tokens(std::move(tokens)), m_calls(std::make_unique<CancelSource>())
{
}

MCPHTTPTransport::~MCPHTTPTransport() { m_calls->cancel(); }

QCoro::Task<void> MCPHTTPTransport::start()
{
    QPointer<MCPHTTPTransport> self(this);
    QStringList accounts;
    for (const QString& key : m_headerKeys)
        accounts.append(MCPSecrets::headerAccount(m_serverName, key));
    std::vector<std::optional<QString>> values;
    if (!accounts.isEmpty())
        values = co_await MCPSecrets::read(accounts);
    if (!self)
        co_return;
    m_configuredHeaders.clear();
    const auto add = [this](const QString& name, const QString& value) {
        if (isUsableHeader(name, value))
            m_configuredHeaders.append({name.toUtf8(), value.toUtf8()});
        else
            logError(QStringLiteral("MCP başlığı kullanılamıyor, atlandı (") + m_serverName + QStringLiteral("): ") + name);
    };
    for (qsizetype i = 0; i < m_headerKeys.size(); ++i)
        if (values[size_t(i)])
            add(m_headerKeys[i], *values[size_t(i)]);
    for (auto plain = m_plainHeaders.constBegin(); plain != m_plainHeaders.constEnd(); ++plain)
        add(plain.key(), plain.value());
    std::optional<QString> token;
    if (m_tokens && !hasOwnAuthorization()) {
        // Without a token the server may still take the requests; a rejection is handled then.
        try {
            token = co_await m_tokens->accessToken(m_serverName, m_endpoint, false);
        } catch (...) {
        }
    }
    if (!self)
        co_return;
    m_accessToken = token;
    m_isOpen = true;
}

QCoro::Task<JSONValue> MCPHTTPTransport::request(const QString& method, const JSONValue& params, Clock::Duration timeout)
{
    if (!m_isOpen)
        throw MCPError(MCPError::Case::notRunning);
    const JSONValue message = jsonRPCRequest(m_nextRequestID++, method, params);
    const std::optional<JSONValue> reply = co_await exchange(message, timeout, true, false);
    if (!reply)
        throw MCPError(MCPError::Case::protocolError,
                       Localization::shared().format(QStringLiteral("mcp.error.noReply"), {method}));
    co_return jsonRPCResult(*reply);
}

QCoro::Task<void> MCPHTTPTransport::notify(const QString& method, const JSONValue& params)
{
    if (!m_isOpen)
        throw MCPError(MCPError::Case::notRunning);
    co_await exchange(jsonRPCNotification(method, params), kNotificationLimit, false, false);
}

void MCPHTTPTransport::setConfiguredHeaders(QStringList keys, QMap<QString, QString> plain)
{
    m_headerKeys = std::move(keys);
    m_plainHeaders = std::move(plain);
}

bool MCPHTTPTransport::isUsableHeader(const QString& name, const QString& value)
{
    // A token by HTTP's rules, none of the headers the transport sets itself, and a value that
    // cannot end the header.
    static const QRegularExpression token(QStringLiteral("^[!#$%&'*+.^_`|~0-9A-Za-z-]+$"));
    static const QSet<QString> ours{QStringLiteral("accept"), QStringLiteral("connection"), QStringLiteral("content-length"),
                                    QStringLiteral("content-type"), QStringLiteral("host"), QStringLiteral("mcp-protocol-version"),
                                    QStringLiteral("mcp-session-id"), QStringLiteral("transfer-encoding")};
    return token.match(name).hasMatch() && !ours.contains(name.toLower()) && !value.contains(QLatin1Char('\r'))
           && !value.contains(QLatin1Char('\n')) && !value.contains(QChar(0));
}

bool MCPHTTPTransport::hasOwnAuthorization() const
{
    return std::any_of(m_configuredHeaders.begin(), m_configuredHeaders.end(),
                       [](const auto& header) { return header.first.compare("authorization", Qt::CaseInsensitive) == 0; });
}

void MCPHTTPTransport::close()
{
    m_isOpen = false;
    m_sessionID.reset();
    m_calls->cancel();
    m_calls = std::make_unique<CancelSource>();
}

void MCPHTTPTransport::answerPeer(const JSONValue& request)
{
    QPointer<MCPHTTPTransport> self(this);
    const JSONValue answer = jsonRPCAnswerToPeer(request);
    Job::start(m_calls->token(), [self, answer](CancelToken) -> QCoro::Task<void> {
        if (self)
            co_await self->exchange(answer, kNotificationLimit, false, false);
    });
}

HTTPRequest MCPHTTPTransport::buildRequest(const JSONValue& message) const
{
    HTTPRequest request;
    request.method = "POST";
    request.url = m_endpoint;
    request.setHeader("Content-Type", "application/json");
    request.setHeader("Accept", "application/json, text/event-stream");
    if (m_accessToken)
        request.setHeader("Authorization", "Bearer " + m_accessToken->toUtf8());
    if (m_sessionID)
        request.setHeader("Mcp-Session-Id", m_sessionID->toUtf8());
    if (m_protocolVersion)
        request.setHeader("MCP-Protocol-Version", m_protocolVersion->toUtf8());
    request.setHeader("User-Agent", "Vorlex MCP client");
    for (const auto& [name, value] : m_configuredHeaders)
        request.setHeader(name, value);
    // A configured header may be a key by any name: none goes to another origin.
    request.credentialed = !m_configuredHeaders.isEmpty();
    request.body = message.jsonBytes();
    return request;
}

QCoro::Task<std::optional<JSONValue>> MCPHTTPTransport::exchange(JSONValue message, Clock::Duration limit,
                                                                 bool expectReply, bool isRetry)
{
    QPointer<MCPHTTPTransport> self(this);
    const QString label = methodLabel(message);
    if (!isSecureOrLoopback(m_endpoint))
        throw MCPError(MCPError::Case::serverError,
                       Localization::shared().format(QStringLiteral("mcp.error.insecureEndpoint"), {m_endpoint.toDisplayString()}));

    // The call races a timer of the whole limit: the first to end decides.
    CancelSource race(m_calls->token());
    bool timedOut = false;
    const std::unique_ptr<ClockTimer> timer = Clock::shared().schedule(limit, [&timedOut, &race] {
        timedOut = true;
        race.cancel();
    });
    const PeerRequests answer = [self](const JSONValue& request) {
        if (self)
            self->answerPeer(request);
    };
    HTTPReply reply;
    try {
        reply = co_await post(buildRequest(message), limit, expectReply ? message.member("id") : nullptr, race.token(),
                              answer);
    } catch (const CancelledError&) {
        if (timedOut)
            throw MCPError(MCPError::Case::timeout, label);
        throw URLError(URLError::Code::cancelled);
    } catch (const URLError& error) {
        if (error.code() == URLError::Code::timedOut)
            throw MCPError(MCPError::Case::timeout, label);
        throw;
    }
    if (!self)
        throw MCPError(MCPError::Case::notRunning);

    if (reply.statusCode >= 200 && reply.statusCode <= 299) {
        if (reply.sessionID)
            m_sessionID = reply.sessionID;
        co_return expectReply ? reply.message : std::nullopt;
    }
    if (reply.statusCode == 401 && !isRetry && m_tokens && !hasOwnAuthorization()) {
        const std::optional<QString> renewed = co_await m_tokens->renewToken(m_serverName, m_endpoint);
        if (!self)
            throw MCPError(MCPError::Case::notRunning);
        if (!renewed) {
            // The stored sign-in is of no use any more.
            const QString account = QStringLiteral("mcp-token-") + m_serverName;
            co_await removeSecret(account);
            if (!self)
                throw MCPError(MCPError::Case::notRunning);
            if (!m_interactive)
                throw MCPError(MCPError::Case::needsAuthorization, m_serverName);
        }
        // An if, not a conditional operator: GCC 12 destroys the result of one whose branch
        // holds a co_await twice.
        QString token;
        if (renewed)
            token = *renewed;
        else
            token = co_await m_tokens->accessToken(m_serverName, m_endpoint, true);
        if (!self)
            throw MCPError(MCPError::Case::notRunning);
        m_accessToken = std::move(token);
        co_return co_await exchange(message, limit, expectReply, true);
    }
    if (reply.statusCode == 401 && !isRetry && !hasOwnAuthorization())
        throw MCPError(MCPError::Case::needsAuthorization, m_serverName);
    MCPError failure(MCPError::Case::serverError,
                     Localization::shared().format(QStringLiteral("mcp.error.httpStatus"),
                                                   {reply.statusCode, cleanedErrorBody(reply.errorBody)}));
    if (reply.statusCode == 404 && m_sessionID) {
        // The server no longer knows the session: the connection is over.
        m_sessionID.reset();
        m_isOpen = false;
        if (onClosed)
            onClosed();
    }
    throw failure;
}

} // namespace vorlex
