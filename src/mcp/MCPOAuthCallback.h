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
#include <QtCore/QStringList>

#include <optional>

class QHostAddress;
class QTcpServer;
class QTcpSocket;

namespace vorlex {

// The small HTTP listener on 127.0.0.1 that receives the browser's redirect at the end of an
// OAuth sign-in. Only a request for "/callback" from a program of this user (the owner of its
// socket in the kernel's tables) that carries the waiter's state ends the wait; its page waits
// until the sign-in is done, so "signed in" is shown only once the code was exchanged. A wrong
// or missing state gets the failure page and the wait goes on; another user's request gets a
// 403; other paths (a favicon fetch, a port probe) a 404. One object per sign-in attempt; main
// thread only.
class MCPOAuthCallback : public QObject {
    Q_OBJECT
public:
    using Query = QMap<QString, QString>;
    // Only the first read of a connection is looked at.
    static constexpr qint64 receiveLimit = 16384;

    MCPOAuthCallback();
    ~MCPOAuthCallback() override;

    // Listens on 127.0.0.1:port, port 0 being a free port the system picks; a port that cannot
    // be had fails as launchFailed "<port>: <reason>". A later start replaces the listener.
    QCoro::Task<void> start(quint16 port);
    // The port listened on; 0 when not listening.
    quint16 port() const;
    // The query of the first "/callback" request from now on whose "state" is this one. Fails
    // with timeout ("mcp.error.method.authorization") when stop() comes first, with
    // CancelledError when the token is cancelled (which also stops the listener).
    QCoro::Task<Query> waitForCallback(const QString& state, CancelToken token = {});
    // Answers the request that ended the wait: the success page when signed in, else the
    // failure page.
    void finish(bool signedIn);
    // Closes the listener and every connection and fails a pending wait; a request still
    // waiting for its page gets the failure page. Idempotent.
    void stop();

    bool isListening() const;
    int connectionCount() const { return int(m_connections.size()); }

    // The kernel's tables of TCP sockets with their owners, IPv4 and IPv6.
    QStringList ownerTables{QStringLiteral("/proc/net/tcp"), QStringLiteral("/proc/net/tcp6")};
    // The owner's uid of the open connection in one such table whose local end is
    // address:port and whose remote end is peer:peerPort; IPv4-mapped IPv6 addresses match
    // their IPv4 form.
    static std::optional<uint> socketOwner(const QByteArray& table, const QHostAddress& address, quint16 port,
                                           const QHostAddress& peer, quint16 peerPort);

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
    void respondWithPage(QTcpSocket* connection, bool signedIn);
    bool fromThisUser(const QTcpSocket* connection) const;

    QTcpServer* m_listener = nullptr;
    std::optional<OneShot<Query>> m_continuation;
    QString m_state;
    // The request that ended the wait, until finish() or stop() answers it.
    QPointer<QTcpSocket> m_finishing;
    QList<QPointer<QTcpSocket>> m_connections;
};

} // namespace vorlex
