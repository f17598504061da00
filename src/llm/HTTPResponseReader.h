#pragma once

#include "llm/HTTPRequest.h"

#include <QtCore/QByteArray>

namespace vorlex {

// Reads one HTTP/1.x response off a connection as its bytes arrive: the status line and
// headers, then the body framed by chunked coding, a Content-Length or the end of the
// connection. Interim (1xx) answers are skipped. Pure parsing, so it is fed any cut of the
// bytes and gives the same result.
class HTTPResponseReader {
public:
    enum class Failure { none, notHTTP, malformed, cutShort };

    // A HEAD request's answer has no body whatever its headers say.
    explicit HTTPResponseReader(bool headRequest = false) : m_headRequest(headRequest) {}

    // Consumes bytes of the connection. Bytes after the end of the response are left over
    // (a well-behaved server sends none before the next request).
    void feed(const char* data, qsizetype size);
    // The connection ended: completes a body that runs to the close, else fails as cutShort.
    void connectionClosed();

    bool hasHead() const { return m_hasHead; }
    const HTTPResponse& head() const { return m_response; }
    // The body bytes decoded since the last call.
    QByteArray takeBody() { return std::exchange(m_body, QByteArray()); }
    bool hasBody() const { return !m_body.isEmpty(); }
    bool isDone() const { return m_state == State::done; }
    Failure failure() const { return m_failure; }
    // After the end: the connection may carry the next request.
    bool canReuseConnection() const { return isDone() && m_keepAlive && m_buffer.isEmpty(); }

private:
    enum class State { head, chunkSize, chunkData, chunkEnd, trailer, lengthBody, closeBody, done, failed };

    bool headLine(QByteArrayView line);
    void beginBody();
    void fail(Failure failure);

    bool m_headRequest;
    State m_state = State::head;
    Failure m_failure = Failure::none;
    bool m_sawStatusLine = false;
    bool m_hasHead = false;
    bool m_http10 = false;
    bool m_keepAlive = true;
    HTTPResponse m_response;
    QByteArray m_buffer; // the start of a line that is still incomplete
    qsizetype m_headBytes = 0;
    qint64 m_remaining = 0; // of the current chunk or the Content-Length body
    QByteArray m_body;
};

} // namespace vorlex
