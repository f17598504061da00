#pragma once

#include "outcome/ToolOutcome.h"
#include "foundation/JSONValue.h"
#include "mcp/MCPServerConfig.h"
#include "mcp/MCPTool.h"
#include "mcp/MCPTransport.h"

#include <QCoro/QCoroTask>
#include <QtCore/QList>
#include <QtCore/QObject>

#include <memory>
#include <optional>

namespace vorlex {

class MCPTokenSource;

// The client side of one MCP connection: the handshake, the server's tool list (with its
// pages, each tool classified as changing something or not) and tool calls turned into the
// agent's ToolOutcome. Not restarted: a reconnect is a new connection. Main thread only.
class MCPConnection : public QObject {
    Q_OBJECT
public:
    static constexpr const char* protocolVersion = "2025-06-18";
    // Enough for any real server; a server whose listing goes on past these is cut off.
    static constexpr int toolLimit = 400;
    static constexpr int pageLimit = 50;
    // Hard caps on what one server can hand the agent, whatever its pages hold.
    static constexpr qsizetype serverToolLimit = 1000;
    static constexpr qsizetype descriptionLimit = 8 * 1024;

    // A url that parses makes an HTTP transport (which may open a browser sign-in when
    // interactive, and takes its tokens from tokens, none by default); else a local process.
    MCPConnection(MCPServerConfig config, bool interactive, std::shared_ptr<MCPTokenSource> tokens = nullptr);
    ~MCPConnection() override;

    const MCPServerConfig& config() const { return m_config; }
    const QList<MCPTool>& tools() const { return m_tools; }
    // The server's name and version from the handshake.
    const std::optional<QString>& serverInfo() const { return m_serverInfo; }
    MCPTransport& transport() const { return *m_transport; }
    void clearTools() { m_tools.clear(); }

    // The transport's start, the handshake and the tool listing; on a failure the transport is
    // closed and the error passed on, tools left as they were.
    QCoro::Task<void> start();
    // Calls the server's tool by its own name; notRunning on a closed transport.
    QCoro::Task<ToolOutcome> callTool(const QString& name, const JSONValue& arguments);

    // A tools/call result as the agent's outcome: its text parts (and resource texts and links) joined,
    // the first image, or a failure when the server flagged an error.
    static ToolOutcome flattenToolResult(const JSONValue& result);

private:
    QCoro::Task<void> initialize();
    QCoro::Task<QList<MCPTool>> listTools();
    MCPTool toolFrom(const JSONValue& item) const;

    MCPServerConfig m_config;
    QList<MCPTool> m_tools;
    std::optional<QString> m_serverInfo;
    std::unique_ptr<MCPTransport> m_transport;
};

} // namespace vorlex
