#pragma once

#include "foundation/Clock.h"
#include "foundation/JSONValue.h"

#include <QCoro/QCoroTask>
#include <QtCore/QString>

#include <functional>

namespace vorlex {

// How an MCP connection speaks JSON-RPC to its server: Streamable HTTP or a local process.
// Request ids count from 1 per transport. Main thread only; failures are MCPError unless said.
class MCPTransport {
public:
    // The largest message either transport takes (a 5 MB file read through a server is a
    // 10 MB line); a larger one fails the request with MCPError::tooLarge().
    static constexpr qsizetype messageLimit = 64 * 1024 * 1024;

    virtual ~MCPTransport() = default;

    // Makes the transport usable (HTTP: picks up a stored token; stdio: launches the process).
    virtual QCoro::Task<void> start() = 0;
    // One request; the reply's "result" (an empty object when it has none). A JSON-RPC error
    // fails as serverError, no reply within timeout as timeout carrying the method.
    virtual QCoro::Task<JSONValue> request(const QString& method, const JSONValue& params, Clock::Duration timeout) = 0;
    // One notification ("params" left out when it is an empty object); no reply is awaited.
    virtual QCoro::Task<void> notify(const QString& method, const JSONValue& params) = 0;
    // Ends the transport; pending requests fail. Does not call onClosed.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // The protocol version the server chose in the handshake.
    virtual void setProtocolVersion(const QString& version) = 0;

    // Called when the connection ends by itself (the process exited, the server forgot the
    // session); never by close(). Set it before start().
    std::function<void()> onClosed;
};

} // namespace vorlex
