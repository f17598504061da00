/*
 * Parses an HTTP/1.x response from bytes that arrive in pieces of any size. feed runs a state
 * machine: headLine reads the status line and headers, beginBody picks from them how the body
 * ends, and the body states move bytes to m_body until the state is done. An unfinished line waits
 * in m_buffer for the next call. connectionClosed has to be called when the peer closes, since a
 * body with neither length nor chunks ends only there. Neither method leaves the states done and
 * failed.
 */
#include "llm/HTTPResponseReader.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace vorlex {
namespace {

// Longer status lines and headers than this are no answer we could use.
constexpr qsizetype kHeadLimit = 256 * 1024;

QByteArrayView trimmed(QByteArrayView text)
{
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t'))
        text = text.sliced(1);
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t'))
        text.chop(1);
    return text;
}

// The comma-separated tokens of a header value contain token (case-insensitive).
bool hasToken(QByteArrayView value, QByteArrayView token)
{
    while (!value.isEmpty()) {
        const qsizetype comma = value.indexOf(',');
        const QByteArrayView item = trimmed(comma < 0 ? value : value.first(comma));
        if (item.compare(token, Qt::CaseInsensitive) == 0)
            return true;
        value = comma < 0 ? QByteArrayView() : value.sliced(comma + 1);
    }
    return false;
}

// Chunked framing counts only as the outermost coding: "gzip, chunked" matches, "chunked, gzip"
// does not.
bool lastTokenIs(QByteArrayView value, QByteArrayView token)
{
    const qsizetype comma = value.lastIndexOf(',');
    return trimmed(comma < 0 ? value : value.sliced(comma + 1)).compare(token, Qt::CaseInsensitive) == 0;
}

// Takes digits only, so a sign or a list such as "5, 5" gives nullopt. Eighteen digits stay below
// the qint64 maximum of about 9.2e18, so the value cannot overflow.
std::optional<qint64> parseLength(QByteArrayView text)
{
    text = trimmed(text);
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    qint64 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The size of a chunk-size line (hex digits, then optional extensions after ';').
std::optional<qint64> parseChunkSize(QByteArrayView line)
{
    const qsizetype semicolon = line.indexOf(';');
    const QByteArrayView digits = trimmed(semicolon < 0 ? line : line.first(semicolon));
    // Fifteen hex digits stay below 2^60, so the value cannot overflow. "1a;x=1" is cut to "1a"
    // and gives 1 * 16 + 10 = 26.
    if (digits.isEmpty() || digits.size() > 15)
        return std::nullopt;
    qint64 value = 0;
    for (char c : digits) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * 16 + digit;
    }
    return value;
}

} // namespace

void HTTPResponseReader::feed(const char* data, qsizetype size)
{
    if (m_state == State::done || m_state == State::failed || size <= 0) {
        if (m_state == State::done && size > 0)
            m_buffer.append(data, size);
        return;
    }
    // Parse straight from the new bytes unless a line is still open from the last ones.
    QByteArray joined;
    QByteArrayView input(data, size);
    if (!m_buffer.isEmpty()) {
        // input is only a view, so joined has to outlive the loop below. The open line is read
        // again from its start; m_headBytes does not count it twice, because it grows only by
        // finished lines.
        joined = std::exchange(m_buffer, QByteArray());
        joined.append(data, size);
        input = joined;
    }
    qsizetype pos = 0;
    // Gives the next line without its "\n" or "\r\n" and moves pos past it. When no line break is
    // found pos stays put, so the tail can be buffered whole.
    const auto nextLine = [&](QByteArrayView& line) {
        const void* found = std::memchr(input.data() + pos, '\n', size_t(input.size() - pos));
        if (!found)
            return false;
        const qsizetype end = static_cast<const char*>(found) - input.data();
        line = input.sliced(pos, end - pos);
        if (line.endsWith('\r'))
            line.chop(1);
        pos = end + 1;
        return true;
    };
    const auto takeBody = [&](qint64 limit) {
        const qsizetype count = qsizetype(std::min<qint64>(limit, input.size() - pos));
        m_body.append(input.data() + pos, count);
        pos += count;
        return count;
    };
    // Inside the switch, continue goes on with the next state, while break leaves the loop to wait
    // for more input.
    while (pos < input.size()) {
        QByteArrayView line;
        switch (m_state) {
        case State::head:
            if (!nextLine(line)) {
                // The open line counts too, so a head without any line break is also stopped at
                // the limit.
                if (m_headBytes + (input.size() - pos) > kHeadLimit)
                    fail(m_sawStatusLine ? Failure::malformed : Failure::notHTTP);
                break;
            }
            m_headBytes += line.size() + 1;
            if (m_headBytes > kHeadLimit || !headLine(line))
                fail(m_sawStatusLine ? Failure::malformed : Failure::notHTTP);
            continue;
        case State::chunkSize:
            if (!nextLine(line))
                break;
            // The lines "5", "hello", "", "0" and "" pass through chunkSize, chunkData, chunkEnd,
            // chunkSize and trailer to done, leaving "hello" in m_body.
            if (const auto chunk = parseChunkSize(line)) {
                m_remaining = *chunk;
                m_state = *chunk == 0 ? State::trailer : State::chunkData;
            } else {
                fail(Failure::malformed);
            }
            continue;
        case State::chunkData:
            m_remaining -= takeBody(m_remaining);
            if (m_remaining == 0)
                m_state = State::chunkEnd;
            continue;
        case State::chunkEnd:
            if (!nextLine(line))
                break;
            if (line.isEmpty())
                m_state = State::chunkSize;
            else
                fail(Failure::malformed);
            continue;
        case State::trailer:
            if (!nextLine(line))
                break;
            if (line.isEmpty())
                m_state = State::done;
            continue;
        case State::lengthBody:
            m_remaining -= takeBody(m_remaining);
            if (m_remaining == 0)
                m_state = State::done;
            continue;
        case State::closeBody:
            takeBody(input.size() - pos);
            continue;
        case State::done:
        case State::failed:
            break;
        }
        break;
    }
    // What is left is an unfinished line or, once the state is done, bytes beyond the end of this
    // response.
    if (m_state != State::failed && pos < input.size())
        m_buffer = input.sliced(pos).toByteArray();
}

bool HTTPResponseReader::headLine(QByteArrayView line)
{
    if (!m_sawStatusLine) {
        // A blank line before the status line is tolerated.
        if (line.isEmpty())
            return true;
        // In "HTTP/1.1 200 OK" index 7 is the minor version, 8 the space and 9 to 11 the status;
        // the reason phrase may be absent.
        if (!line.startsWith("HTTP/1.") || line.size() < 12 || line[8] != ' ')
            return false;
        int status = 0;
        for (qsizetype i = 9; i < 12; ++i) {
            if (line[i] < '0' || line[i] > '9')
                return false;
            status = status * 10 + (line[i] - '0');
        }
        if (line.size() > 12 && line[12] != ' ')
            return false;
        m_sawStatusLine = true;
        m_http10 = line[7] == '0';
        m_response = HTTPResponse{status, {}};
        return true;
    }
    if (line.isEmpty()) {
        // An interim answer: the real one follows.
        if (m_response.status >= 100 && m_response.status < 200 && m_response.status != 101) {
            // Status 101 is not interim, as the connection changes protocol after it: beginBody
            // ends it without a body, and the bytes that follow stay in m_buffer.
            m_sawStatusLine = false;
            m_response = HTTPResponse();
            return true;
        }
        beginBody();
        // Unusable lengths make beginBody fail, and such a head is not reported as present.
        m_hasHead = m_state != State::failed;
        return true;
    }
    if ((line.front() == ' ' || line.front() == '\t') && !m_response.headers.isEmpty()) {
        m_response.headers.back().second += ' ' + trimmed(line).toByteArray();
        return true;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return false;
    m_response.headers.append({trimmed(line.first(colon)).toByteArray(), trimmed(line.sliced(colon + 1)).toByteArray()});
    return true;
}

// The order of the tests matters: responses that have no body come first, whatever their headers
// say, and a transfer coding wins over Content-Length. With neither, the body runs to the close,
// so the connection cannot be reused.
void HTTPResponseReader::beginBody()
{
    const std::optional<QByteArray> connection = m_response.header("connection");
    m_keepAlive = m_http10 ? connection && hasToken(*connection, "keep-alive")
                           : !(connection && hasToken(*connection, "close"));
    const int status = m_response.status;
    if (m_headRequest || status == 204 || status == 304 || (status >= 100 && status < 200)) {
        m_state = State::done;
        return;
    }
    if (const std::optional<QByteArray> coding = m_response.header("transfer-encoding")) {
        if (lastTokenIs(*coding, "chunked")) {
            m_state = State::chunkSize;
        } else {
            m_state = State::closeBody;
            m_keepAlive = false;
        }
        return;
    }
    std::optional<qint64> length;
    for (const auto& [name, value] : m_response.headers) {
        if (name.compare("content-length", Qt::CaseInsensitive) != 0)
            continue;
        const std::optional<qint64> parsed = parseLength(value);
        // Lengths that disagree leave the end of the body unknown.
        if (!parsed || (length && *length != *parsed)) {
            fail(Failure::malformed);
            return;
        }
        length = parsed;
    }
    if (!length) {
        m_state = State::closeBody;
        m_keepAlive = false;
        return;
    }
    m_remaining = *length;
    // A zero length has to finish here, since feed reaches the lengthBody case only while there
    // are more bytes to read.
    m_state = *length == 0 ? State::done : State::lengthBody;
}

void HTTPResponseReader::connectionClosed()
{
    // For closeBody the close is the regular end; in the other unfinished states more was still
    // due. After done or failed the result stands, and only reuse of the connection is ruled out.
    if (m_state == State::closeBody) {
        m_state = State::done;
        m_keepAlive = false;
        return;
    }
    if (m_state != State::done && m_state != State::failed)
        fail(Failure::cutShort);
    m_keepAlive = false;
}

void HTTPResponseReader::fail(Failure failure)
{
    m_state = State::failed;
    m_failure = failure;
    m_keepAlive = false;
    // Drops the unfinished line only; the headers and body bytes already read stay where they are.
    m_buffer.clear();
}

} // namespace vorlex
