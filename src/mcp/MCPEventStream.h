#pragma once

#include "foundation/JSONValue.h"

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace vorlex {

// The server-sent events of one MCP response, taken line by line until the JSON-RPC reply
// arrives. "data:" payloads gather (joined by line feeds) until they decode as JSON; a blank
// line drops what gathered. A decoded object with the request's "id" and no "method" is the
// reply; one with a "method" and an "id" is a request of the server's, kept for
// takeRequests(); any other value (a server notification, a reply to another request) is
// dropped. The gathered text is decoded only
// when the depth of brackets outside strings, followed line by line, says a value may be
// complete, so a message spread over many lines costs one parse, not one per line.
class MCPEventStream {
public:
    // requestID: the id of the request whose reply is awaited.
    explicit MCPEventStream(JSONValue requestID) : m_requestID(std::move(requestID)) {}

    // One line without its break. Throws MCPError::tooLarge() once the gathered data passes
    // MCPTransport::messageLimit.
    std::optional<JSONValue> takeLine(QByteArrayView line);
    // The server's requests decoded since the last call, in order.
    std::vector<JSONValue> takeRequests() { return std::exchange(m_requests, {}); }

private:
    void clear();
    // Follows the brackets of one more line of gathered text, strings skipped.
    void track(QByteArrayView line);
    // A decoded value: the reply when it is one.
    std::optional<JSONValue> reply(JSONValue value);

    JSONValue m_requestID;
    QByteArray m_pending;
    int64_t m_depth = 0;
    // What gathered can no longer become JSON (a string open at a line's end, a stray closer).
    bool m_broken = false;
    std::vector<JSONValue> m_requests;
};

} // namespace vorlex
