/*
 * Accepts TCP connections itself, reads each WebSocket handshake without consuming it, then hands
 * the socket to a QWebSocketServer that does no listening of its own. A record made from the
 * handshake waits in m_upgrading until the upgraded socket comes out, and the two are paired first
 * in, first out. From then on signal handlers fill the record while the event loop runs; the
 * waiting methods run that loop, and the sending methods find the socket by connection index.
 */
#include "support/RealtimeTestServer.h"

#include "support/RunTask.h"

#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtWebSockets/QWebSocket>
#include <QtWebSockets/QWebSocketServer>

namespace vorlex::test {

RealtimeTestServer::RealtimeTestServer()
    : m_tcp(new QTcpServer(this)),
      m_server(new QWebSocketServer(QStringLiteral("realtime-test"), QWebSocketServer::NonSecureMode, this))
{
    // Connections are accepted here, so the handshake can be read before the WebSocket server
    // takes it over.
    m_tcp->listen(QHostAddress::LocalHost, 0);
    connect(m_tcp, &QTcpServer::newConnection, this, [this] {
        // One newConnection signal can stand for several waiting sockets, so the queue is drained.
        while (QTcpSocket* socket = m_tcp->nextPendingConnection())
            upgrade(socket);
    });
    connect(m_server, &QWebSocketServer::newConnection, this, &RealtimeTestServer::onNewConnection);
}

RealtimeTestServer::~RealtimeTestServer() = default;

QUrl RealtimeTestServer::httpURL() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_tcp->serverPort()));
}

void RealtimeTestServer::upgrade(QTcpSocket* socket)
{
    socket->setParent(this);
    const auto readHandshake = [this, socket] {
        // peek leaves the bytes in the socket, because the WebSocket server has to read the same
        // handshake again. Until the blank line is in, each readyRead looks from the start.
        const QByteArray head = socket->peek(64 * 1024);
        const qsizetype end = head.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // Later frames raise readyRead too and would otherwise queue a second record for this
        // socket.
        QObject::disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
        auto connection = std::make_unique<Connection>();
        const QList<QByteArray> lines = head.left(end).split('\n');
        // The split leaves a carriage return that trimmed removes: GET /v1?x=1 HTTP/1.1 gives the
        // target /v1?x=1.
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        connection->target = requestLine.value(1);
        for (const QByteArray& line : lines.mid(1)) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare("authorization", Qt::CaseInsensitive) == 0)
                connection->authorization = line.mid(colon + 1).trimmed();
        }
        // Queued before the hand-over, so the record is already there when onNewConnection looks
        // for it.
        m_upgrading.push_back(std::move(connection));
        m_server->handleConnection(socket);
    };
    connect(socket, &QTcpSocket::readyRead, this, readHandshake);
    // The handshake may have arrived before the connect above, and no further readyRead would
    // announce it.
    readHandshake();
}

void RealtimeTestServer::onNewConnection()
{
    while (QWebSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        std::unique_ptr<Connection> connection;
        if (!m_upgrading.empty()) {
            connection = std::move(m_upgrading.front());
            m_upgrading.erase(m_upgrading.begin());
        } else {
            connection = std::make_unique<Connection>();
        }
        // The handlers can keep this raw pointer: growing m_connections moves the unique_ptrs, not
        // the records they own.
        Connection* record = connection.get();
        record->socket = socket;
        connect(socket, &QWebSocket::textMessageReceived, this,
                [record](const QString& text) { record->frames.push_back(text.toUtf8()); });
        connect(socket, &QWebSocket::binaryMessageReceived, this,
                [record](const QByteArray& bytes) { record->frames.push_back(bytes); });
        connect(socket, &QWebSocket::disconnected, this, [record, socket] {
            record->disconnected = true;
            // A normal close (1000) leaves closeCode empty; 1001, for example, is stored.
            if (socket->closeCode() != QWebSocketProtocol::CloseCodeNormal)
                record->closeCode = int(socket->closeCode());
        });
        m_connections.push_back(std::move(connection));
    }
}

bool RealtimeTestServer::waitForConnections(size_t count)
{
    return processEventsUntil([&] { return m_connections.size() >= count; });
}

bool RealtimeTestServer::waitForFrames(size_t index, size_t count)
{
    // The index is checked first, so a test may wait for frames on a connection that has yet to
    // arrive.
    return processEventsUntil([&] { return index < m_connections.size() && m_connections[index]->frames.size() >= count; });
}

bool RealtimeTestServer::waitForDisconnect(size_t index)
{
    return processEventsUntil([&] { return index < m_connections.size() && m_connections[index]->disconnected; });
}

void RealtimeTestServer::sendText(size_t index, const QByteArray& utf8)
{
    // An index out of range throws from at(); a socket already deleted reads as null and nothing
    // is sent.
    if (QWebSocket* socket = m_connections.at(index)->socket)
        socket->sendTextMessage(QString::fromUtf8(utf8));
}

void RealtimeTestServer::sendBinary(size_t index, const QByteArray& bytes)
{
    if (QWebSocket* socket = m_connections.at(index)->socket)
        socket->sendBinaryMessage(bytes);
}

void RealtimeTestServer::close(size_t index, QWebSocketProtocol::CloseCode code)
{
    if (QWebSocket* socket = m_connections.at(index)->socket)
        socket->close(code);
}

void RealtimeTestServer::drop(size_t index)
{
    if (QWebSocket* socket = m_connections.at(index)->socket)
        socket->abort();
}

} // namespace vorlex::test
