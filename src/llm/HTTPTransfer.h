#pragma once

#include "foundation/CancelToken.h"
#include "foundation/Clock.h"
#include "foundation/OneShot.h"
#include "llm/HTTPRequest.h"
#include "llm/HTTPResponseReader.h"
#include "llm/HTTPSession.h"

#include <QCoro/QCoroTask>
#include <QtCore/QObject>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QTcpSocket>

#include <memory>
#include <optional>

namespace vorlex {

// One attempt of an HTTP/1.1 exchange on a connection of the calling thread (reused when an
// earlier exchange left one open to the same server), with our own two time-outs on the Clock:
// an idle limit that every byte sent or received resets, and a limit on the whole transfer.
// Either ends the transfer as URLError timedOut. Redirects are followed to https or loopback
// addresses only, and never for a request that carries credentials (HTTPRequest::
// carriesCredentials) to another origin: those end as URLError redirectRefused. https with the
// system's certificates and a check of the host name, through the proxy that Qt's proxy
// settings (the environment among them) name. Use it on the thread that made it.
class HTTPTransfer : public QObject {
    Q_OBJECT
public:
    HTTPTransfer(const HTTPRequest& request, const HTTPSession& session);
    ~HTTPTransfer() override;

    // Waits until the status and headers arrived or the transfer ended.
    QCoro::Task<void> waitForHeaders(CancelToken token);
    // Waits until the whole body arrived or the transfer ended.
    QCoro::Task<void> waitForEnd(CancelToken token);
    // The body bytes that arrived since the last call, waiting for some; empty at the end of
    // the body. Throws the transfer's failure once the bytes before it were read.
    QCoro::Task<QByteArray> readSome(CancelToken token);

    bool hasResponse() const;
    HTTPResponse response() const;
    // The ended transfer's failure: a URLError, or AppError "error.api.noResponse" when the
    // answer was no HTTP response at all.
    void throwIfFailed() const;
    bool isFinished() const { return m_finished; }
    QByteArray readAll();

private:
    QCoro::Task<void> waitForChange(CancelToken token);
    void open(bool reuse);
    void sendRequest();
    void onReadable();
    void onClosed();
    void onSocketError(QAbstractSocket::SocketError error);
    void afterInput();
    bool followRedirect();
    // A reused connection that the server had already closed: the request goes again on a
    // fresh one. False when that does not apply.
    bool reopenStaleConnection();
    void complete();
    void fail(QNetworkReply::NetworkError error, QString detail = {});
    void refuseRedirect(QNetworkReply::NetworkError error, QString detail);
    void dropSocket();
    void onActivity();
    void wake();
    void armIdleTimer(Clock::Duration delay);
    void checkIdle();
    void timeOut();

    HTTPRequest m_request; // the current target, after redirects
    int m_redirects = 0;
    QTcpSocket* m_socket = nullptr; // ours until handed to the idle connections
    QString m_connectionKey;
    bool m_toProxy = false; // plain http through an HTTP proxy: the whole URL is the target
    QByteArray m_proxyAuthorization;
    bool m_reused = false;
    bool m_received = false; // any byte of an answer on this connection
    std::optional<HTTPResponseReader> m_reader;
    Clock::Duration m_idleLimit;
    Clock::Duration m_lastActivity{0};
    std::unique_ptr<ClockTimer> m_idleTimer;
    std::unique_ptr<ClockTimer> m_totalTimer;
    std::optional<OneShot<>> m_waiter;
    std::optional<QNetworkReply::NetworkError> m_error;
    QString m_errorDetail;
    bool m_finished = false;
    bool m_timedOut = false;
    bool m_notHTTP = false;
};

} // namespace vorlex
