#pragma once

#include "foundation/AsyncChannel.h"
#include "foundation/Clock.h"
#include "foundation/JSONValue.h"
#include "foundation/Job.h"

#include <QtCore/QString>
#include <QtCore/QUrl>

#include <chrono>
#include <functional>
#include <memory>

namespace vorlex {

// One connection to a realtime WebSocket of the OpenAI API, as both realtime clients use it:
// every client message goes through an unbounded queue that a send loop drains in order once
// the handshake is done, so the capture thread that pushes audio never waits for the network; a
// receive loop hands each text frame (or UTF-8 data frame) on as JSON, with the generation of the
// run that opened it. A run makes a socket of its own, so closing an old run's connection never
// touches a newer one. Main thread, except for pushing onto the queue.
class RealtimeSocket {
public:
    // The longest waits, on the Clock: for the handshake, for any frame either way, for the
    // whole connection. Each ends the connection as timed out.
    struct Limits {
        Clock::Duration handshake = std::chrono::seconds(60);
        Clock::Duration idle = std::chrono::seconds(600);
        Clock::Duration connection = std::chrono::seconds(3600);
    };

    // The largest message taken from the server; a bigger one fails the connection.
    static constexpr qint64 messageLimit = qint64(16) << 20;

    // A frame that is not JSON arrives as the null value.
    using EventHandler = std::function<void(const JSONValue& event, qint64 generation)>;
    // The connection's one failure, with its user text; sending tells a failed send from a
    // failed receive (the handshake's refusal included).
    using FailureHandler = std::function<void(const QString& message, bool sending, qint64 generation)>;

    // Opens the connection at once, with "Authorization: Bearer " and key. The handlers run
    // on the main thread, from the receive loop, never after close.
    RealtimeSocket(const QUrl& url, const QString& key, qint64 generation, Limits limits, EventHandler onEvent,
                   FailureHandler onFailure);
    ~RealtimeSocket();
    RealtimeSocket(const RealtimeSocket&) = delete;
    RealtimeSocket& operator=(const RealtimeSocket&) = delete;

    // The producer end of the queue; usable from any thread, it never blocks.
    const AsyncChannel<QString>& outbound() const;
    qint64 generation() const { return m_generation; }

    // Finishes the queue, cancels both loops and closes with 1001 (going away). Nothing when
    // already closed.
    void close();

private:
    struct Link;

    static QCoro::Task<void> sendLoop(std::shared_ptr<Link> link, CancelToken token);
    static QCoro::Task<void> receiveLoop(std::shared_ptr<Link> link, EventHandler onEvent, FailureHandler onFailure,
                                         qint64 generation, CancelToken token);

    std::shared_ptr<Link> m_link;
    qint64 m_generation;
    Job m_sendTask;
    Job m_receiveTask;
};

} // namespace vorlex
