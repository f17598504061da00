#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtWebSockets/QWebSocketProtocol>

#include <memory>
#include <optional>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace vorlex::test {

// A real WebSocket server on 127.0.0.1 (an ephemeral port) standing in for a realtime API. It
// records every connection's request line and Authorization header and each frame byte for byte,
// and the test plays the server's side: events, a close with a code, a dropped TCP connection,
// or silence. Lives on the thread that made it; run that thread's loop.
class RealtimeTestServer : public QObject {
    Q_OBJECT
public:
    struct Connection {
        QByteArray target; // path and query, as the request line sent them
        QByteArray authorization;
        std::vector<QByteArray> frames; // text frames as UTF-8, data frames as they came
        bool disconnected = false;
        // The code of the client's close frame; none when it closed none.
        std::optional<int> closeCode;
        QPointer<QWebSocket> socket;
    };

    RealtimeTestServer();
    ~RealtimeTestServer() override;

    // "http://127.0.0.1:<port>", the form an endpoint setting takes.
    QUrl httpURL() const;

    size_t connectionCount() const { return m_connections.size(); }
    const Connection& connection(size_t index) const { return *m_connections.at(index); }

    // Each runs the event loop until the condition holds (false after a real-time safety limit).
    bool waitForConnections(size_t count);
    bool waitForFrames(size_t index, size_t count);
    bool waitForDisconnect(size_t index);

    void sendText(size_t index, const QByteArray& utf8);
    void sendBinary(size_t index, const QByteArray& bytes);
    void close(size_t index, QWebSocketProtocol::CloseCode code);
    // Cuts the TCP connection without a close frame.
    void drop(size_t index);

private:
    void onNewConnection();
    void upgrade(QTcpSocket* socket);

    QTcpServer* m_tcp = nullptr;
    QWebSocketServer* m_server = nullptr;
    std::vector<std::unique_ptr<Connection>> m_connections;
    // Handshakes read so far, waiting for their socket to come out of the WebSocket server.
    std::vector<std::unique_ptr<Connection>> m_upgrading;
};

} // namespace vorlex::test
