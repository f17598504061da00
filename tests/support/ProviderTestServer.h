#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QTcpSocket>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QTcpServer;

namespace vorlex::test {

using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

// One HTTP request as the server read it off the wire.
struct ReceivedRequest {
    QByteArray method;
    QByteArray path; // with the query, as sent
    HeaderList headers; // names as sent, in order
    QByteArray body;

    // The first header of that name (case-insensitive), or an empty value.
    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
};

// A response body that the test writes while the exchange runs: hold the stream open, send
// more, end it or cut the connection. Writes made before the request arrived are kept and sent
// once it does.
class ResponseStream : public QObject {
    Q_OBJECT
public:
    // Body bytes, sent as one chunk of a chunked body (or as they are, close-delimited).
    void write(const QByteArray& bytes);
    // One server-sent event: "data: " + payload and a blank line.
    void sendEvent(const QByteArray& payload);
    // Ends the body properly (the terminating chunk, or closing a close-delimited body).
    void finish();
    // Cuts the connection at once, mid-body.
    void drop();

    bool isAttached() const { return m_socket != nullptr; }
    // The client closed or aborted the connection (not set by drop()).
    bool peerClosed() const { return m_peerClosed; }

Q_SIGNALS:
    void attached();
    void peerDisconnected();

private:
    friend class ProviderTestServer;
    void attach(QTcpSocket* socket, bool chunked);
    void flushPending();
    void markPeerClosed();

    enum class Pending { None, Finish, Drop };
    QPointer<QTcpSocket> m_socket;
    bool m_chunked = true;
    bool m_peerClosed = false;
    bool m_dropped = false;
    bool m_ended = false;
    QList<QByteArray> m_queued;
    Pending m_pendingEnd = Pending::None;
};

// The scripted answer to one request.
struct ScriptedResponse {
    enum class Framing { ContentLength, Chunked, CloseDelimited };
    enum class End { Finish, Drop, Hold };
    struct Piece {
        QByteArray bytes;
        std::chrono::milliseconds delay{0}; // real-time pause before this piece, for pacing only
    };

    int status = 200;
    HeaderList headers;
    Framing framing = Framing::ContentLength;
    std::vector<Piece> pieces;
    End end = End::Finish; // after the last piece; Hold keeps the connection open without ending
    bool silent = false; // read the request, never answer
    QByteArray raw; // when set, written as is in place of any HTTP response
    std::shared_ptr<ResponseStream> stream; // when set, the test writes the body

    ScriptedResponse& header(QByteArray name, QByteArray value);

    static ScriptedResponse json(int status, QByteArray body);
    static ScriptedResponse text(int status, QByteArray body, QByteArray contentType = "text/plain");
    // A chunked "text/event-stream" body, one event per chunk, each "data: " + payload.
    static ScriptedResponse sse(const QList<QByteArray>& payloads);
    // A chunked "text/event-stream" body cut into exactly these chunks.
    static ScriptedResponse chunks(std::vector<Piece> pieces);
    static ScriptedResponse live(std::shared_ptr<ResponseStream> stream, int status = 200);
    static ScriptedResponse noAnswer();
    static ScriptedResponse rawBytes(QByteArray bytes);
};

// A real HTTP/1.1 server on 127.0.0.1 (an ephemeral port) standing in for a model provider, a
// tool server or the program's own endpoints. Each request gets the next scripted response,
// else the handler's answer, else 404. Every request is recorded. Lives on the thread that
// made it; run that thread's loop.
class ProviderTestServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<ScriptedResponse(const ReceivedRequest&)>;

    enum class Security { plain, tls };

    // With tls the server speaks https with a self-signed certificate for "localhost", which
    // clients trust only once localhostCertificate() is among their CA certificates.
    explicit ProviderTestServer(Security security = Security::plain);
    ~ProviderTestServer() override;

    static QSslCertificate localhostCertificate();

    quint16 port() const;
    // "http://127.0.0.1:<port>" and path, or "https://localhost:<port>" and path.
    QUrl url(const QString& path = QStringLiteral("/")) const;

    void enqueue(ScriptedResponse response);
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // While held, requests are recorded but not answered; release answers them in order.
    void hold() { m_holding = true; }
    void release();

    const std::vector<ReceivedRequest>& requests() const { return m_requests; }
    // Runs the event loop until count requests arrived (false after a real-time safety limit).
    bool waitForRequests(size_t count);
    int openConnections() const;
    int connectionsAccepted() const { return m_accepted; }

Q_SIGNALS:
    void requestReceived();

private:
    struct Connection;
    void onNewConnection();
    void onReadable(Connection* connection);
    ScriptedResponse nextResponse(const ReceivedRequest& request);
    void answer(Connection* connection, ScriptedResponse response);
    void writePieces(QPointer<QTcpSocket> socket, std::shared_ptr<ScriptedResponse> response, size_t next);
    void endResponse(QTcpSocket* socket, const ScriptedResponse& response);

    QTcpServer* m_server = nullptr;
    Security m_security;
    std::deque<ScriptedResponse> m_script;
    Handler m_handler;
    std::vector<ReceivedRequest> m_requests;
    std::vector<std::unique_ptr<Connection>> m_connections;
    int m_accepted = 0;
    bool m_holding = false;
    std::vector<std::pair<QPointer<QTcpSocket>, size_t>> m_held; // the socket and its request
};

} // namespace vorlex::test
