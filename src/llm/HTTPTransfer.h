#pragma once

#include "foundation/CancelToken.h"
#include "foundation/Clock.h"
#include "foundation/OneShot.h"
#include "llm/HTTPRequest.h"
#include "llm/HTTPSession.h"

#include <QCoro/QCoroTask>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtNetwork/QNetworkReply>

#include <memory>
#include <optional>

namespace vorlex {

// One attempt of an HTTP exchange on the calling thread's network manager, with our own two
// time-outs on the Clock: an idle limit that every received byte resets, and a limit on the
// whole transfer. Either ends the transfer as URLError timedOut. Use it on the thread that
// made it.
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
    void onActivity();
    void onFinished();
    void wake();
    void armIdleTimer(Clock::Duration delay);
    void checkIdle();
    void timeOut();

    // Owned by the thread's network manager, which may go first at thread exit.
    QPointer<QNetworkReply> m_reply;
    Clock::Duration m_idleLimit;
    Clock::Duration m_lastActivity{0};
    std::unique_ptr<ClockTimer> m_idleTimer;
    std::unique_ptr<ClockTimer> m_totalTimer;
    std::optional<OneShot<>> m_waiter;
    bool m_finished = false;
    bool m_timedOut = false;
};

} // namespace vorlex
