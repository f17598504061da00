/*
 * Runs one WebSocket connection by turning Qt's signals and the timers' expiries into entries of a
 * queue. The constructor connects the handlers, arms the timers, opens the socket and starts two
 * coroutine jobs that share one state object with the handlers. The send loop waits for the
 * handshake and then drains the outgoing texts; the receive loop hands on frames until it meets
 * the single failure entry. Every failure goes through one function that stops the timers and
 * aborts the socket, while closing from outside ends both loops without reporting anything.
 */
#include "voice/RealtimeSocket.h"

#include "foundation/OneShot.h"
#include "foundation/RestartableTimeout.h"
#include "llm/URLError.h"
#include "voice/OpenAIAudio.h"

#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringDecoder>
#include <QtNetwork/QNetworkRequest>
#include <QtWebSockets/QWebSocket>

#include <optional>

namespace vorlex {

namespace {

// A frame or the connection's failure, in the order they happened.
struct Incoming {
    // Set for a frame, even one holding a null JSON value; receiveLoop takes an entry without it
    // as the failure and stops.
    std::optional<JSONValue> event;
    QString failure;
    bool sending = false;
};

// Qt 6.4 drops the body of a refused upgrade and names the status only in its error text.
std::optional<int> refusedStatus(const QString& errorText)
{
    // An error text containing "Unhandled http status code: 401" yields 401; other texts yield
    // nothing and are treated as plain network errors.
    static const QRegularExpression pattern(QStringLiteral("Unhandled http status code: (\\d{3})"));
    const QRegularExpressionMatch match = pattern.match(errorText);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toInt();
}

QString socketFailureText(const QWebSocket& socket, QAbstractSocket::SocketError error)
{
    if (const std::optional<int> status = refusedStatus(socket.errorString()))
        return OpenAIAudio::failureText(*status, {});
    return URLError(URLError::codeFor(URLError::replyErrorFor(error)), socket.errorString()).localizedDescription();
}

} // namespace

// What the socket's signal handlers, the timers and the two loops share; it outlives the
// RealtimeSocket only while a loop is still unwinding.
struct RealtimeSocket::Link {
    // Not an owner: close hands the socket to deleteLater, and this pointer turns null if the
    // socket is destroyed first.
    QPointer<QWebSocket> socket;
    // The receiver of the socket's signals: destroying it disconnects them all.
    std::unique_ptr<QObject> context = std::make_unique<QObject>();
    AsyncChannel<QString> outbound;
    AsyncChannel<Incoming> incoming;
    // Ends sendLoop's wait: true from the connected handler, false from fail, close or
    // cancellation.
    OneShot<bool> opened;
    Limits limits;
    std::unique_ptr<ClockTimer> handshakeTimer;
    std::unique_ptr<RestartableTimeout> idleTimer;
    std::unique_ptr<ClockTimer> connectionTimer;
    // After a failure the receive loop still has one entry to deliver; after closed is set it
    // delivers nothing more.
    bool failed = false;
    bool closed = false;

    // Only the first failure counts: a refused handshake is signalled twice, and a closed
    // connection reports what follows as well.
    void fail(const QString& message, bool sending)
    {
        if (failed || closed)
            return;
        // Set before the abort below, which can emit signals that lead straight back into this
        // function.
        failed = true;
        opened.resume(false);
        disarm();
        // Queued behind the frames already received, so those are handed on before the failure.
        incoming.send(Incoming{std::nullopt, message, sending});
        incoming.close();
        if (socket)
            socket->abort();
    }

    void disarm()
    {
        handshakeTimer.reset();
        idleTimer.reset();
        connectionTimer.reset();
    }

    // Called for every frame either way.
    void touch(const std::shared_ptr<Link>& self)
    {
        // A late frame must not create a new idle timer after disarm has removed the old one.
        if (failed || closed)
            return;
        // Restarted for every frame of a long reply, so it only moves a deadline.
        if (!idleTimer)
            idleTimer = std::make_unique<RestartableTimeout>(limits.idle, timeOut(self));
        idleTimer->restart();
    }

    // The Link owns the timers that hold this callback, so a strong pointer in it would keep the
    // Link alive in a cycle.
    static std::function<void()> timeOut(const std::shared_ptr<Link>& self)
    {
        return [weak = std::weak_ptr<Link>(self)] {
            if (const auto link = weak.lock())
                link->fail(URLError(URLError::Code::timedOut).localizedDescription(), false);
        };
    }
};

RealtimeSocket::RealtimeSocket(const QUrl& url, const QString& key, qint64 generation, Limits limits,
                               EventHandler onEvent, FailureHandler onFailure)
    : m_link(std::make_shared<Link>()), m_generation(generation)
{
    Link& link = *m_link;
    link.limits = limits;
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest);
    link.socket = socket;
    socket->setMaxAllowedIncomingMessageSize(quint64(messageLimit));
    socket->setMaxAllowedIncomingFrameSize(quint64(messageLimit));

    // The handlers hold the Link weakly because it owns the context their connections hang on.
    const std::weak_ptr<Link> weak = m_link;
    QObject* context = link.context.get();
    QObject::connect(socket, &QWebSocket::connected, context, [weak] {
        const auto link = weak.lock();
        if (!link || link->failed)
            return;
        link->handshakeTimer.reset();
        // The first touch creates the idle timer, so idle time counts only from the end of the
        // handshake.
        link->touch(link);
        link->opened.resume(true);
    });
    const auto deliver = [weak](const QString& text) {
        const auto link = weak.lock();
        if (!link || link->failed)
            return;
        link->touch(link);
        link->incoming.send(Incoming{JSONValue::parse(text), {}, false});
    };
    QObject::connect(socket, &QWebSocket::textMessageReceived, context, deliver);
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, context, [deliver](const QByteArray& data) {
        // Stateless makes a sequence cut off at the end an error instead of holding it back for
        // the next call. Data that is not valid UTF-8 is dropped and does not restart the idle
        // timer.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder(data);
        if (!decoder.hasError())
            deliver(text);
    });
    // Qt 6.4's name of the failure signal (errorOccurred came with 6.5).
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), context,
                     [weak](QAbstractSocket::SocketError error) {
                         const auto link = weak.lock();
                         if (link && link->socket)
                             link->fail(socketFailureText(*link->socket, error), false);
                     });
    // After a reported error this changes nothing, since fail keeps the first message; it matters
    // when the connection ends without one.
    QObject::connect(socket, &QWebSocket::disconnected, context, [weak] {
        if (const auto link = weak.lock())
            link->fail(URLError(URLError::Code::networkConnectionLost).localizedDescription(), false);
    });

    link.handshakeTimer = Clock::shared().schedule(limits.handshake, Link::timeOut(m_link));
    // Counted from here, handshake included: with the default 3600 seconds, a handshake of 10
    // leaves 3590 for the open connection.
    link.connectionTimer = Clock::shared().schedule(limits.connection, Link::timeOut(m_link));
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + key.toUtf8());
    socket->open(request);

    // Both jobs hold the Link strongly and run static functions, so a loop can unwind after the
    // RealtimeSocket is gone.
    m_sendTask = Job::start([link = m_link](CancelToken token) -> QCoro::Task<void> {
        co_await sendLoop(link, token);
    });
    m_receiveTask = Job::start([link = m_link, onEvent = std::move(onEvent), onFailure = std::move(onFailure),
                                generation](CancelToken token) -> QCoro::Task<void> {
        co_await receiveLoop(link, onEvent, onFailure, generation, token);
    });
}

RealtimeSocket::~RealtimeSocket()
{
    close();
}

const AsyncChannel<QString>& RealtimeSocket::outbound() const
{
    return m_link->outbound;
}

void RealtimeSocket::close()
{
    Link& link = *m_link;
    if (link.closed)
        return;
    // Set first, so that whatever the following steps wake finds the connection closed and neither
    // reports nor sends.
    link.closed = true;
    link.outbound.close();
    link.incoming.close();
    link.opened.resume(false);
    m_sendTask.cancel();
    m_receiveTask.cancel();
    link.disarm();
    // Must come before the socket is closed, or the disconnect made here would reach the handlers.
    link.context.reset();
    if (QWebSocket* socket = link.socket) {
        link.socket = nullptr;
        // Qt writes the close frame and flushes it before closing the connection, so the
        // object can go with the next turn of the loop.
        if (socket->state() == QAbstractSocket::ConnectedState)
            socket->close(QWebSocketProtocol::CloseCodeGoingAway);
        else
            socket->abort();
        socket->deleteLater();
    }
}

QCoro::Task<void> RealtimeSocket::sendLoop(std::shared_ptr<Link> link, CancelToken token)
{
    // The wait on opened takes no token, so cancellation has to resume it with false.
    auto registration = token.onCancel([opened = link->opened]() mutable { opened.resume(false); });
    if (!co_await link->opened)
        co_return;
    while (std::optional<QString> text = co_await link->outbound.next(token)) {
        // Either flag can change while the loop waits for a text; a text taken after that is
        // dropped.
        if (link->closed || link->failed)
            co_return;
        QWebSocket* socket = link->socket;
        if (!socket || socket->state() != QAbstractSocket::ConnectedState
            || socket->sendTextMessage(*text) < 0) {
            // The one failure marked as sending; the text that could not be sent is not queued
            // again.
            link->fail(URLError(URLError::Code::networkConnectionLost).localizedDescription(), true);
            co_return;
        }
        link->touch(link);
    }
}

QCoro::Task<void> RealtimeSocket::receiveLoop(std::shared_ptr<Link> link, EventHandler onEvent,
                                              FailureHandler onFailure, qint64 generation, CancelToken token)
{
    while (std::optional<Incoming> item = co_await link->incoming.next(token)) {
        // The connection can be closed between queuing an entry and resuming here, or by onEvent
        // itself; this check keeps the handlers from running afterwards.
        if (token.isCancelled() || link->closed)
            co_return;
        if (item->event) {
            onEvent(*item->event, generation);
        } else {
            onFailure(item->failure, item->sending, generation);
            co_return;
        }
    }
}

} // namespace vorlex
