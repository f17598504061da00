#pragma once

#include "foundation/JSONValue.h"

#include <QtCore/QString>

#include <cstdint>

namespace vorlex {

// The JSON-RPC 2.0 envelopes that every MCP transport sends and unwraps. Stateless; callable
// from any thread.

// {"jsonrpc": "2.0", "id": id, "method": method, "params": params}, "params" always present.
JSONValue jsonRPCRequest(int64_t id, const QString& method, const JSONValue& params);

// {"jsonrpc": "2.0", "method": method} with "params" added unless it is an empty object.
JSONValue jsonRPCNotification(const QString& method, const JSONValue& params);

// The answer to a request of the server's: an empty result to "ping", else the error -32601
// "Method not found", since this client offers the server nothing (sampling, roots).
JSONValue jsonRPCAnswerToPeer(const JSONValue& request);

// The reply's "result" (of any kind, null included); an empty object for a reply that is no
// object, is empty or holds neither member. A reply with "error" throws MCPError serverError
// with the error's message (else "bilinmeyen hata"), " (kod ", its integer code (else 0) and ")".
JSONValue jsonRPCResult(const JSONValue& reply);

// Deep equality regardless of member order: numbers as doubles, texts (member names too) under
// canonical equivalence.
bool jsonObjectsEqual(const JSONValue::Object& lhs, const JSONValue::Object& rhs);

} // namespace vorlex
