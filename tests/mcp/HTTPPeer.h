/*
 * Plays the far side of the MCP HTTP transport: a server that picks its answer by the JSON-RPC
 * method in the request body, and a token source that hands out what the test put in its fields.
 * Answers queued on the server are used before the method table, which lets a test script one odd
 * reply and fall back to the defaults. Both the table and the token fields are read at the time of
 * the call, so a test may change them between requests.
 */
#pragma once

#include "foundation/JSONValue.h"
#include "mcp/MCPError.h"
#include "mcp/MCPTokenSource.h"
#include "support/ProviderTestServer.h"

#include <QtCore/QHash>

#include <functional>
#include <map>

namespace vorlex::test {

// A Streamable HTTP MCP server on the provider test server: it answers by JSON-RPC method,
// with a handshake that starts the session "s-1" and a one-tool listing unless a test says
// otherwise.
class HTTPPeer {
public:
    using Answer = std::function<ScriptedResponse(const JSONValue& message)>;

    // The handler keeps a pointer to this object, so a peer must stay where it was built.
    HTTPPeer()
    {
        answers[QStringLiteral("initialize")] = [](const JSONValue& message) {
            return reply(message, JSONValue::object({
                                      {"protocolVersion", "2025-06-18"},
                                      {"capabilities", JSONValue::object({{"tools", JSONValue(JSONValue::Object())}})},
                                      {"serverInfo", JSONValue::object({{"name", "http-peer"}, {"version", "2"}})},
                                  }))
                .header("Mcp-Session-Id", "s-1");
        };
        answers[QStringLiteral("notifications/initialized")] = [](const JSONValue&) { return ScriptedResponse::text(202, {}); };
        answers[QStringLiteral("tools/list")] = [](const JSONValue& message) {
            return reply(message, JSONValue::object({{"tools", JSONValue::array({JSONValue::object({{"name", "echo"}})})}}));
        };
        server.setHandler([this](const ReceivedRequest& request) {
            const JSONValue message = JSONValue::parse(request.body);
            // A message without a method, such as the client's answer to a request from the
            // server, is looked up under the empty string. A test can catch those with an entry
            // for QString().
            const QString method = message.member("method") ? message.member("method")->toQString() : QString();
            const auto answer = answers.constFind(method);
            // Once a session exists the transport takes a 404 as its loss, so a test that calls
            // another method needs an entry or a queued answer for it.
            return answer == answers.constEnd() ? ScriptedResponse::text(404, "unknown method") : (*answer)(message);
        });
    }

    QString url() const { return server.url(QStringLiteral("/mcp")).toString(); }

    // The requests of one method, in order.
    std::vector<ReceivedRequest> requestsFor(const QString& method) const
    {
        // Holds copies, so the result does not change when more requests arrive.
        std::vector<ReceivedRequest> found;
        for (const ReceivedRequest& request : server.requests())
            if (JSONValue::parse(request.body).member("method") && JSONValue::parse(request.body).member("method")->toQString() == method)
                found.push_back(request);
        return found;
    }

    // The id is copied as it came, number or text, because the transport matches replies by it.
    // Tests also pass a made-up message such as {"id": 7} to forge a reply to some other request.
    static ScriptedResponse reply(const JSONValue& message, JSONValue result)
    {
        const JSONValue* id = message.member("id");
        return ScriptedResponse::json(
            200, JSONValue::object({{"jsonrpc", "2.0"}, {"id", id ? *id : JSONValue()}, {"result", std::move(result)}}).jsonBytes());
    }

    ProviderTestServer server;
    QHash<QString, Answer> answers;
};

// The sign-in as the HTTP transport sees it: a stored token, renewals and an interactive sign-in
// scripted by the test.
class ScriptedTokens : public MCPTokenSource {
public:
    QCoro::Task<QString> accessToken(const QString& serverName, const QUrl&, bool interactive) override
    {
        // Counted before the token is checked, so a lookup that ends in needsAuthorization counts
        // too.
        ++(interactive ? signIns : lookups);
        const std::optional<QString> token = interactive ? signInToken : storedToken;
        if (!token)
            throw MCPError(MCPError::Case::needsAuthorization, serverName);
        co_return *token;
    }
    // An empty result means the token cannot be renewed; unlike accessToken, this does not throw
    // for it.
    QCoro::Task<std::optional<QString>> renewToken(const QString&, const QUrl&) override
    {
        ++renewals;
        co_return renewedToken;
    }

    std::optional<QString> storedToken;
    std::optional<QString> renewedToken;
    std::optional<QString> signInToken;
    int lookups = 0;
    int renewals = 0;
    int signIns = 0;
};

} // namespace vorlex::test
