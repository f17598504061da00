#pragma once

#include "foundation/CancelToken.h"
#include "llm/HTTPRequest.h"
#include "mcp/MCPTransport.h"

#include <QtCore/QMap>
#include <QtCore/QStringList>

#include <QtCore/QObject>
#include <QtCore/QUrl>

#include <memory>
#include <optional>

namespace vorlex {

class MCPTokenSource;

// The transport to a remote MCP server over Streamable HTTP: each message is one POST to the
// endpoint, and a request's reply comes back in its response as a JSON body or an event
// stream, whose requests of the server's are answered (pings) or refused as unknown methods.
// Carries the server's session id and, after the handshake, the protocol version in
// headers, and a bearer token from the token source; a rejected token is renewed once (or,
// when the user started the connection, signed in again), and the headers the user configured
// for the server (with an Authorization of their own, no sign-in is asked for). Only a reply
// carrying the request's id answers it. A body or an event past messageLimit fails. Only
// https, or http to a loopback address, is spoken; credentials never follow a redirect to
// another origin. Main thread only.
class MCPHTTPTransport : public QObject, public MCPTransport {
    Q_OBJECT
public:
    // What is kept of an error body, and how much of it reaches the error text.
    static constexpr qsizetype errorBodyLimit = 4096;
    static constexpr qsizetype errorTextLimit = 200;

    // tokens: none means requests go without a token and a 401 asks for a sign-in.
    MCPHTTPTransport(QUrl endpoint, QString serverName, bool interactive, std::shared_ptr<MCPTokenSource> tokens = nullptr);
    ~MCPHTTPTransport() override;

    // The server's configured headers: values in the Keychain under these names
    // (MCPSecrets::headerAccount), read at start(), and plain ones. Before start().
    void setConfiguredHeaders(QStringList keys, QMap<QString, QString> plain);
    // A header the user may configure: a valid name the transport does not set itself, and a
    // value without line breaks.
    static bool isUsableHeader(const QString& name, const QString& value);

    QCoro::Task<void> start() override;
    QCoro::Task<JSONValue> request(const QString& method, const JSONValue& params, Clock::Duration timeout) override;
    QCoro::Task<void> notify(const QString& method, const JSONValue& params) override;
    // Forgets the session and cancels the calls in flight (they fail as URLError cancelled).
    void close() override;
    bool isOpen() const override { return m_isOpen; }
    void setProtocolVersion(const QString& version) override { m_protocolVersion = version; }

    const std::optional<QString>& sessionID() const { return m_sessionID; }

private:
    QCoro::Task<std::optional<JSONValue>> exchange(JSONValue message, Clock::Duration limit, bool expectReply, bool isRetry);
    HTTPRequest buildRequest(const JSONValue& message) const;
    // Answers a request the server sent on a response's event stream.
    void answerPeer(const JSONValue& request);
    bool hasOwnAuthorization() const;

    QUrl m_endpoint;
    QString m_serverName;
    bool m_interactive;
    std::shared_ptr<MCPTokenSource> m_tokens;
    std::optional<QString> m_sessionID;
    std::optional<QString> m_protocolVersion;
    std::optional<QString> m_accessToken;
    QStringList m_headerKeys;
    QMap<QString, QString> m_plainHeaders;
    HTTPHeaders m_configuredHeaders;
    int64_t m_nextRequestID = 1;
    bool m_isOpen = false;
    // Cancelled by close(): every call in flight.
    std::unique_ptr<CancelSource> m_calls;
};

} // namespace vorlex
