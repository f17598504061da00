#include "mcp/MCPOAuthCallback.h"

#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "mcp/MCPError.h"

#include <QtCore/QFile>
#include <QtCore/QStringDecoder>
#include <QtCore/QtEndian>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <unistd.h>

#include <cstring>

namespace vorlex {
namespace {

QString text(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Strict percent-decoding: a broken escape or bytes that are not UTF-8 give nothing.
std::optional<QString> percentDecoded(const QString& piece)
{
    const QByteArray in = piece.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        if (i + 2 >= in.size())
            return std::nullopt;
        const int high = hexDigit(in[i + 1]);
        const int low = hexDigit(in[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out += char(high * 16 + low);
        i += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString decoded = decoder(out);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

QByteArray pageHead(const char* status, qsizetype length, const char* type)
{
    return QByteArray("HTTP/1.1 ") + status + "\r\nContent-Type: " + type + "\r\nContent-Length: "
           + QByteArray::number(length) + "\r\nConnection: close\r\n\r\n";
}

// An address of the kernel's socket tables: each 32-bit word of the address in hexadecimal,
// in the machine's own byte order, then ":" and the port in hexadecimal.
std::optional<std::pair<QHostAddress, quint16>> tableAddress(const QByteArray& text)
{
    const qsizetype colon = text.indexOf(':');
    if (colon != 8 && colon != 32)
        return std::nullopt;
    bool ok = false;
    const uint port = text.mid(colon + 1).toUInt(&ok, 16);
    if (!ok || port > 65535)
        return std::nullopt;
    quint8 bytes[16];
    for (qsizetype word = 0; word < colon / 8; ++word) {
        const quint32 value = text.mid(word * 8, 8).toUInt(&ok, 16);
        if (!ok)
            return std::nullopt;
        std::memcpy(bytes + word * 4, &value, 4);
    }
    if (colon == 8)
        return std::pair(QHostAddress(qFromBigEndian<quint32>(bytes)), quint16(port));
    return std::pair(QHostAddress(bytes), quint16(port));
}

} // namespace

MCPOAuthCallback::MCPOAuthCallback() = default;

MCPOAuthCallback::~MCPOAuthCallback() { stop(); }

bool MCPOAuthCallback::isListening() const { return m_listener && m_listener->isListening(); }

quint16 MCPOAuthCallback::port() const { return isListening() ? m_listener->serverPort() : 0; }

QCoro::Task<void> MCPOAuthCallback::start(quint16 port)
{
    if (m_listener) {
        m_listener->close();
        m_listener->deleteLater();
    }
    m_listener = new QTcpServer(this);
    connect(m_listener, &QTcpServer::newConnection, this, &MCPOAuthCallback::accept);
    // Loopback only: nothing outside the machine can reach the listener.
    if (!m_listener->listen(QHostAddress::LocalHost, port))
        throw MCPError(MCPError::Case::launchFailed, QString::number(port) + QStringLiteral(": ") + m_listener->errorString());
    co_return;
}

void MCPOAuthCallback::accept()
{
    QTcpServer* listener = m_listener;
    while (listener && listener->hasPendingConnections()) {
        QTcpSocket* connection = listener->nextPendingConnection();
        connection->setParent(this);
        m_connections.append(connection);
        connect(connection, &QTcpSocket::readyRead, this, [this, connection] {
            if (connection->property("vorlexRead").toBool())
                return;
            const QByteArray bytes = connection->read(receiveLimit);
            if (bytes.isEmpty())
                return;
            connection->setProperty("vorlexRead", true);
            handleRequest(bytes, connection);
        });
    }
}

MCPOAuthCallback::Query MCPOAuthCallback::parseQuery(const QString& target)
{
    Query query;
    const QStringList pieces = target.split(QLatin1Char('?'), Qt::SkipEmptyParts);
    if (pieces.size() < 2)
        return query;
    for (const QString& item : pieces[1].split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        QStringList parts;
        if (equals < 0) {
            parts.append(item);
        } else {
            if (equals > 0)
                parts.append(item.left(equals));
            if (equals + 1 < item.size())
                parts.append(item.mid(equals + 1));
        }
        if (parts.isEmpty())
            continue;
        const std::optional<QString> key = percentDecoded(parts[0]);
        if (!key)
            continue;
        QString value;
        if (parts.size() > 1) {
            QString raw = parts[1];
            raw.replace(QLatin1Char('+'), QLatin1Char(' '));
            value = percentDecoded(raw).value_or(QString());
        }
        query.insert(*key, value);
    }
    return query;
}

std::optional<uint> MCPOAuthCallback::socketOwner(const QByteArray& table, const QHostAddress& address, quint16 port,
                                                  const QHostAddress& peer, quint16 peerPort)
{
    for (const QByteArray& line : table.split('\n')) {
        // sl, local address, remote address, state, queues, timer, retransmits, uid, ...
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Only an open connection: the kernel shows a closed one, still waiting out its
        // time, as root's.
        if (fields.size() < 8 || fields[3] != "01")
            continue;
        const auto local = tableAddress(fields[1]);
        const auto remote = tableAddress(fields[2]);
        // ::1 is another socket than 127.0.0.1, whatever the ports.
        const auto mode = QHostAddress::ConvertV4MappedToIPv4;
        if (!local || !remote || local->second != port || remote->second != peerPort || !local->first.isEqual(address, mode)
            || !remote->first.isEqual(peer, mode))
            continue;
        bool ok = false;
        const uint uid = fields[7].toUInt(&ok);
        if (ok)
            return uid;
    }
    return std::nullopt;
}

bool MCPOAuthCallback::fromThisUser(const QTcpSocket* connection) const
{
    // The peer's own socket: its local end is the peer's address, its remote end ours.
    for (const QString& path : ownerTables) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        if (const std::optional<uint> owner = socketOwner(file.readAll(), connection->peerAddress(), connection->peerPort(),
                                                          connection->localAddress(), connection->localPort()))
            return *owner == uint(getuid());
    }
    return false;
}

void MCPOAuthCallback::respondWithPage(QTcpSocket* connection, bool signedIn)
{
    const QByteArray body = signedIn ? resultPage(text("mcp.callback.done"), text("mcp.callback.close")).toUtf8()
                                     : resultPage(text("mcp.callback.failed"), text("mcp.callback.retry")).toUtf8();
    respond(connection, pageHead("200 OK", body.size(), "text/html; charset=utf-8"), body);
}

void MCPOAuthCallback::handleRequest(const QByteArray& bytes, QTcpSocket* connection)
{
    // Another user on this machine could otherwise hand the sign-in a code of their own.
    if (!fromThisUser(connection)) {
        logError(QStringLiteral("MCP oturum açma geri dönüşü başka bir kullanıcıdan geldi — reddedildi."));
        const QByteArray body = "Forbidden";
        respond(connection, pageHead("403 Forbidden", body.size(), "text/plain; charset=utf-8"), body);
        return;
    }
    const auto failurePage = [&] { respondWithPage(connection, false); };
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString request = decoder(bytes);
    if (decoder.hasError())
        return failurePage();
    const QStringList lines = request.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return failurePage();
    const QStringList requestLine = lines.front().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (requestLine.size() < 2)
        return failurePage();
    const QString target = requestLine[1];
    // Only the redirect's own path completes the wait: a stray request (a favicon, a probe of
    // the port) would otherwise end the sign-in with an empty answer.
    if (target.section(QLatin1Char('?'), 0, 0) != QLatin1String("/callback")) {
        const QByteArray body = "Not Found";
        respond(connection, pageHead("404 Not Found", body.size(), "text/plain; charset=utf-8"), body);
        return;
    }
    const Query query = parseQuery(target);
    // A request without this sign-in's state cannot end it: anyone could have sent it.
    const auto state = query.constFind(QStringLiteral("state"));
    if (!m_continuation || state == query.constEnd() || *state != m_state)
        return failurePage();
    m_finishing = connection;
    OneShot<Query> waiter = *m_continuation;
    m_continuation.reset();
    waiter.resume(query);
}

void MCPOAuthCallback::finish(bool signedIn)
{
    // A browser that gave up waiting has closed its end.
    if (QTcpSocket* connection = m_finishing.data(); connection && connection->state() == QAbstractSocket::ConnectedState)
        respondWithPage(connection, signedIn);
    m_finishing.clear();
}

void MCPOAuthCallback::respond(QTcpSocket* connection, const QByteArray& head, const QByteArray& body)
{
    connection->setProperty("vorlexAnswered", true);
    connection->write(head + body);
    // Closes once everything written has gone out.
    connection->disconnectFromHost();
}

QCoro::Task<MCPOAuthCallback::Query> MCPOAuthCallback::waitForCallback(const QString& state, CancelToken token)
{
    QPointer<MCPOAuthCallback> self(this);
    token.throwIfCancelled();
    OneShot<Query> waiter;
    m_continuation = waiter;
    m_state = state;
    const CancelRegistration cancelled = token.onCancel([self, waiter]() mutable {
        waiter.fail(std::make_exception_ptr(CancelledError()));
        postTo(mainThreadContext(), [self] {
            if (self)
                self->stop();
        });
    });
    std::exception_ptr failure;
    try {
        Query query = co_await waiter;
        co_return query;
    } catch (...) {
        failure = std::current_exception();
    }
    if (self && m_continuation == waiter)
        m_continuation.reset();
    std::rethrow_exception(failure);
}

void MCPOAuthCallback::stop()
{
    finish(false);
    if (m_listener) {
        m_listener->close();
        m_listener->deleteLater();
        m_listener = nullptr;
    }
    for (const QPointer<QTcpSocket>& connection : std::as_const(m_connections)) {
        if (!connection)
            continue;
        if (connection->property("vorlexAnswered").toBool() && connection->state() != QAbstractSocket::UnconnectedState) {
            // Its page is on the way out: the browser still gets it, then the socket closes.
            connection->setParent(nullptr);
            connect(connection, &QTcpSocket::disconnected, connection, &QObject::deleteLater);
            continue;
        }
        connection->abort();
        connection->deleteLater();
    }
    m_connections.clear();
    if (m_continuation) {
        OneShot<Query> waiter = *m_continuation;
        m_continuation.reset();
        waiter.fail(std::make_exception_ptr(
            MCPError(MCPError::Case::timeout, text("mcp.error.method.authorization"))));
    }
}

QString MCPOAuthCallback::resultPage(const QString& title, const QString& line)
{
    const QStringList lines = {
        QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\">"),
        QStringLiteral("<title>") + title + QStringLiteral("</title>"),
        QStringLiteral("<style>"),
        QStringLiteral("  :root { color-scheme: light dark; }"),
        QStringLiteral("  body { margin:0; height:100vh; display:flex; align-items:center; justify-content:center;"),
        QStringLiteral("         font: 15px/1.5 -apple-system, system-ui, sans-serif;"),
        QStringLiteral("         background:#f5f5f7; color:#1d1d1f; }"),
        QStringLiteral("  @media (prefers-color-scheme: dark) { body { background:#1c1c1e; color:#f5f5f7; } }"),
        QStringLiteral("  .card { text-align:center; padding:32px 40px; }"),
        QStringLiteral("  h1 { font-size:19px; margin:0 0 8px; }"),
        QStringLiteral("  p { margin:0; opacity:.6; font-size:13.5px; }"),
        QStringLiteral("</style></head>"),
        QStringLiteral("<body><div class=\"card\"><h1>") + title + QStringLiteral("</h1><p>") + line
            + QStringLiteral("</p></div></body></html>"),
    };
    return lines.join(QLatin1Char('\n'));
}

} // namespace vorlex
