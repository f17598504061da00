#include "support/ProviderTestServer.h"

#include "support/RunTask.h"

#include <QtCore/QTimer>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QSslKey>
#include <QtNetwork/QSslServer>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <algorithm>
#include <stdexcept>

namespace vorlex::test {
namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 529: return "Overloaded";
    default: return "Status";
    }
}

QByteArray chunkFrame(const QByteArray& bytes)
{
    return QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n";
}

// A self-signed EC certificate for "localhost" and its key, made for these tests only.
const char kLocalhostKey[] =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgchia4c0dtDOTy7zZ\n"
    "T+C8tQN9SmDw7Cjgz2rsmbefGmyhRANCAAQgEnDUtr/PEmyo6oriPgQZorrEuri3\n"
    "ftqZEoSyLZfr3maaOm7b4hcLunQELzkdHb6UeJRZx4AGgdwLwej/dGqr\n"
    "-----END PRIVATE KEY-----\n";
const char kLocalhostCertificate[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBlDCCATugAwIBAgIUM7Uc98T2W4zsGgdd/wpQaVgTzOIwCgYIKoZIzj0EAwIw\n"
    "FDESMBAGA1UEAwwJbG9jYWxob3N0MCAXDTI2MTIxNTA3MTYyOFoYDzIxMjYxMTIx\n"
    "MDcxNjI4WjAUMRIwEAYDVQQDDAlsb2NhbGhvc3QwWTATBgcqhkjOPQIBBggqhkjO\n"
    "PQMBBwNCAAQgEnDUtr/PEmyo6oriPgQZorrEuri3ftqZEoSyLZfr3maaOm7b4hcL\n"
    "unQELzkdHb6UeJRZx4AGgdwLwej/dGqro2kwZzAdBgNVHQ4EFgQUDH1pXITAu8eD\n"
    "aNYLMayWAtipT2YwHwYDVR0jBBgwFoAUDH1pXITAu8eDaNYLMayWAtipT2YwFAYD\n"
    "VR0RBA0wC4IJbG9jYWxob3N0MA8GA1UdEwEB/wQFMAMBAf8wCgYIKoZIzj0EAwID\n"
    "RwAwRAIgYiznuqr+ACy3T3pQRJd/iYtnsxWp5V3SLOwCsEpoK84CIGRPacKW1gia\n"
    "qjxzE971lp63TAh7yUE053YKCa9P48k+\n"
    "-----END CERTIFICATE-----\n";

bool hasHeaderIn(const HeaderList& headers, QByteArrayView name)
{
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
}

} // namespace

QByteArray ReceivedRequest::header(QByteArrayView name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

bool ReceivedRequest::hasHeader(QByteArrayView name) const { return hasHeaderIn(headers, name); }

// ResponseStream

void ResponseStream::write(const QByteArray& bytes)
{
    if (m_ended || bytes.isEmpty())
        return;
    if (!m_socket) {
        m_queued.append(bytes);
        return;
    }
    m_socket->write(m_chunked ? chunkFrame(bytes) : bytes);
    m_socket->flush();
}

void ResponseStream::sendEvent(const QByteArray& payload) { write("data: " + payload + "\n\n"); }

void ResponseStream::finish()
{
    if (m_ended)
        return;
    if (!m_socket) {
        m_pendingEnd = Pending::Finish;
        return;
    }
    m_ended = true;
    if (m_chunked) {
        m_socket->write("0\r\n\r\n");
        m_socket->flush();
    } else {
        m_socket->disconnectFromHost();
    }
}

void ResponseStream::drop()
{
    if (m_ended)
        return;
    if (!m_socket) {
        m_pendingEnd = Pending::Drop;
        return;
    }
    m_ended = true;
    m_dropped = true;
    m_socket->abort();
}

void ResponseStream::attach(QTcpSocket* socket, bool chunked)
{
    m_socket = socket;
    m_chunked = chunked;
    Q_EMIT attached();
    flushPending();
}

void ResponseStream::flushPending()
{
    for (const auto& bytes : std::exchange(m_queued, {}))
        write(bytes);
    if (m_pendingEnd == Pending::Finish)
        finish();
    else if (m_pendingEnd == Pending::Drop)
        drop();
}

void ResponseStream::markPeerClosed()
{
    if (m_peerClosed || m_dropped)
        return;
    m_peerClosed = true;
    Q_EMIT peerDisconnected();
}

// ScriptedResponse

ScriptedResponse& ScriptedResponse::header(QByteArray name, QByteArray value)
{
    headers.append({std::move(name), std::move(value)});
    return *this;
}

ScriptedResponse ScriptedResponse::json(int status, QByteArray body)
{
    return text(status, std::move(body), "application/json");
}

ScriptedResponse ScriptedResponse::text(int status, QByteArray body, QByteArray contentType)
{
    ScriptedResponse r;
    r.status = status;
    r.header("Content-Type", std::move(contentType));
    r.pieces.push_back({std::move(body)});
    return r;
}

ScriptedResponse ScriptedResponse::sse(const QList<QByteArray>& payloads)
{
    std::vector<Piece> pieces;
    for (const auto& payload : payloads)
        pieces.push_back({"data: " + payload + "\n\n"});
    return chunks(std::move(pieces));
}

ScriptedResponse ScriptedResponse::chunks(std::vector<Piece> pieces)
{
    ScriptedResponse r;
    r.header("Content-Type", "text/event-stream");
    r.framing = Framing::Chunked;
    r.pieces = std::move(pieces);
    return r;
}

ScriptedResponse ScriptedResponse::live(std::shared_ptr<ResponseStream> stream, int status)
{
    ScriptedResponse r;
    r.status = status;
    r.header("Content-Type", "text/event-stream");
    r.framing = Framing::Chunked;
    r.stream = std::move(stream);
    return r;
}

ScriptedResponse ScriptedResponse::noAnswer()
{
    ScriptedResponse r;
    r.silent = true;
    return r;
}

ScriptedResponse ScriptedResponse::rawBytes(QByteArray bytes)
{
    ScriptedResponse r;
    r.raw = std::move(bytes);
    return r;
}

// ProviderTestServer

struct ProviderTestServer::Connection {
    QPointer<QTcpSocket> socket;
    QByteArray buffer;
    bool busy = false; // a response is still being written; later requests wait
    bool closed = false;
    std::shared_ptr<ResponseStream> stream;
};

ProviderTestServer::ProviderTestServer(Security security) : m_security(security)
{
    if (security == Security::tls) {
        auto* server = new QSslServer(this);
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(localhostCertificate());
        configuration.setPrivateKey(QSslKey(QByteArray(kLocalhostKey), QSsl::Ec));
        server->setSslConfiguration(configuration);
        m_server = server;
    } else {
        m_server = new QTcpServer(this);
    }
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("the test server cannot listen on 127.0.0.1");
    // Over TLS a connection is pending once its handshake has begun.
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &ProviderTestServer::onNewConnection);
}

QSslCertificate ProviderTestServer::localhostCertificate()
{
    return QSslCertificate(QByteArray(kLocalhostCertificate));
}

ProviderTestServer::~ProviderTestServer()
{
    for (auto& connection : m_connections)
        if (connection->socket) {
            connection->socket->disconnect(this);
            connection->socket->abort();
        }
}

quint16 ProviderTestServer::port() const { return m_server->serverPort(); }

QUrl ProviderTestServer::url(const QString& path) const
{
    if (m_security == Security::tls)
        return QUrl(QStringLiteral("https://localhost:%1%2").arg(port()).arg(path));
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

void ProviderTestServer::enqueue(ScriptedResponse response) { m_script.push_back(std::move(response)); }

bool ProviderTestServer::waitForRequests(size_t count)
{
    return processEventsUntil([&] { return m_requests.size() >= count; });
}

int ProviderTestServer::openConnections() const
{
    return int(std::count_if(m_connections.begin(), m_connections.end(), [](const auto& c) {
        return !c->closed && c->socket && c->socket->state() == QAbstractSocket::ConnectedState;
    }));
}

void ProviderTestServer::onNewConnection()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        ++m_accepted;
        auto connection = std::make_unique<Connection>();
        connection->socket = socket;
        Connection* raw = connection.get();
        m_connections.push_back(std::move(connection));
        connect(socket, &QTcpSocket::readyRead, this, [this, raw] { onReadable(raw); });
        connect(socket, &QTcpSocket::disconnected, this, [this, raw, socket] {
            raw->closed = true;
            socket->disconnect(this);
            if (raw->stream)
                raw->stream->markPeerClosed();
            socket->deleteLater();
            // Erased later: the code that caused the disconnect may still hold the connection.
            QTimer::singleShot(0, this, [this, raw] {
                std::erase_if(m_connections, [raw](const auto& c) { return c.get() == raw; });
            });
        });
        if (socket->bytesAvailable() > 0)
            onReadable(raw);
    }
}

void ProviderTestServer::onReadable(Connection* connection)
{
    if (connection->closed || !connection->socket)
        return;
    connection->buffer += connection->socket->readAll();
    while (!connection->closed && !connection->busy) {
        const qsizetype headerEnd = connection->buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = connection->buffer.left(headerEnd).split('\n');
        ReceivedRequest request;
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.path = requestLine.value(1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        length = request.header("content-length").toLongLong();
        const qsizetype bodyStart = headerEnd + 4;
        if (connection->buffer.size() < bodyStart + length)
            return;
        request.body = connection->buffer.mid(bodyStart, length);
        connection->buffer.remove(0, bodyStart + length);

        m_requests.push_back(request);
        connection->busy = true;
        Q_EMIT requestReceived();
        if (m_holding)
            m_held.push_back({connection->socket, m_requests.size() - 1});
        else
            answer(connection, nextResponse(request));
    }
}

ScriptedResponse ProviderTestServer::nextResponse(const ReceivedRequest& request)
{
    if (!m_script.empty()) {
        ScriptedResponse response = std::move(m_script.front());
        m_script.pop_front();
        return response;
    }
    if (m_handler)
        return m_handler(request);
    return ScriptedResponse::text(404, "no scripted response for this request");
}

void ProviderTestServer::release()
{
    m_holding = false;
    for (const auto& [socket, index] : std::exchange(m_held, {})) {
        auto it = std::find_if(m_connections.begin(), m_connections.end(),
                               [socket = socket](const auto& c) { return socket && c->socket == socket && !c->closed; });
        if (it != m_connections.end())
            answer(it->get(), nextResponse(m_requests[index]));
    }
}

void ProviderTestServer::answer(Connection* connection, ScriptedResponse response)
{
    QTcpSocket* socket = connection->socket;
    if (response.silent)
        return;
    if (!response.raw.isNull()) {
        socket->write(response.raw);
        socket->disconnectFromHost();
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    using Framing = ScriptedResponse::Framing;
    if (response.framing == Framing::ContentLength && !hasHeaderIn(response.headers, "content-length")) {
        qsizetype length = 0;
        for (const auto& piece : response.pieces)
            length += piece.bytes.size();
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    } else if (response.framing == Framing::Chunked) {
        head += "Transfer-Encoding: chunked\r\n";
    } else if (response.framing == Framing::CloseDelimited) {
        head += "Connection: close\r\n";
    }
    socket->write(head + "\r\n");
    socket->flush();
    if (response.stream) {
        connection->stream = response.stream;
        response.stream->attach(socket, response.framing == Framing::Chunked);
        return;
    }
    writePieces(socket, std::make_shared<ScriptedResponse>(std::move(response)), 0);
}

void ProviderTestServer::writePieces(QPointer<QTcpSocket> socket, std::shared_ptr<ScriptedResponse> response,
                                     size_t next)
{
    const bool chunked = response->framing == ScriptedResponse::Framing::Chunked;
    while (socket && next < response->pieces.size()) {
        const auto& piece = response->pieces[next];
        if (piece.delay.count() > 0 && next > 0) {
            // Pacing only: the client sees the pieces as separate reads.
            QTimer::singleShot(piece.delay, socket, [this, socket, response, next]() mutable {
                response->pieces[next].delay = std::chrono::milliseconds(0);
                writePieces(socket, response, next);
            });
            return;
        }
        socket->write(chunked ? chunkFrame(piece.bytes) : piece.bytes);
        socket->flush();
        ++next;
    }
    if (socket)
        endResponse(socket, *response);
}

void ProviderTestServer::endResponse(QTcpSocket* socket, const ScriptedResponse& response)
{
    using End = ScriptedResponse::End;
    if (response.end == End::Hold)
        return;
    if (response.end == End::Drop) {
        socket->abort();
        return;
    }
    switch (response.framing) {
    case ScriptedResponse::Framing::Chunked:
        socket->write("0\r\n\r\n");
        socket->flush();
        break;
    case ScriptedResponse::Framing::CloseDelimited:
        socket->disconnectFromHost();
        return;
    case ScriptedResponse::Framing::ContentLength:
        break;
    }
    auto it = std::find_if(m_connections.begin(), m_connections.end(),
                           [socket](const auto& c) { return c->socket == socket; });
    if (it == m_connections.end())
        return;
    Connection* connection = it->get();
    connection->busy = false;
    // A request that arrived while this response was written is answered now.
    QTimer::singleShot(0, this, [this, connection] {
        if (std::any_of(m_connections.begin(), m_connections.end(),
                        [connection](const auto& c) { return c.get() == connection; }))
            onReadable(connection);
    });
}

} // namespace vorlex::test
