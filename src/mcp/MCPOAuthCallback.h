#pragma once

#include "foundation/CancelToken.h"
#include "foundation/OneShot.h"

#include <QCoro/QCoroTask>
#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <optional>

class QTcpServer;
class QTcpSocket;

namespace vorlex {

// The small HTTP listener on 127.0.0.1 that receives the browser's redirect at the end of an
// OAuth sign-in. Every request gets a page saying whether the sign-in worked; a request for
// "/callback" that arrives while someone waits hands its query to that waiter, which checks
// state, code and error itself. Other paths (a favicon fetch, a port probe) get a 404 and
// complete nothing. One object per sign-in attempt; main thread only.
class MCPOAuthCallback : public QObject {
    Q_OBJECT
public:
    using Query = QMap<QString, QString>;
    // Only the first read of a connection is looked at.
    static constexpr qint64 receiveLimit = 16384;

    MCPOAuthCallback();
    ~MCPOAuthCallback() override;

    // Listens on 127.0.0.1:port. Port 0 is refused (protocolError "mcp.error.invalidPort"); a
    // port that cannot be had fails as launchFailed "<port>: <reason>". A later start replaces
    // the listener.
    QCoro::Task<void> start(quint16 port);
    // The query of the first "/callback" request that arrives from now on. Fails with timeout
    // ("mcp.error.method.authorization") when stop() comes first, with CancelledError when the
    // token is cancelled (which also stops the listener).
    QCoro::Task<Query> waitForCallback(CancelToken token = {});
    // Closes the listener and every connection and fails a pending wait. Idempotent.
    void stop();

    bool isListening() const;
    int connectionCount() const { return int(m_connections.size()); }

    // The page the browser shows: title twice, line once, inserted as they are.
    static QString resultPage(const QString& title, const QString& line);
    // The query of a request target ("/callback?code=A&state=B") by the listener's rules: a
    // "+" is a blank in values only, a value that does not decode is empty, a key that does not
    // decode is skipped, later keys replace earlier ones.
    static Query parseQuery(const QString& target);

private:
    void accept();
    void handleRequest(const QByteArray& bytes, QTcpSocket* connection);
    void respond(QTcpSocket* connection, const QByteArray& head, const QByteArray& body);

    QTcpServer* m_listener = nullptr;
    std::optional<OneShot<Query>> m_continuation;
    QList<QPointer<QTcpSocket>> m_connections;
};

} // namespace vorlex
