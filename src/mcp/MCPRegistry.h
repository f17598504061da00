#pragma once

#include "agent/outcome/ToolOutcome.h"
#include "foundation/JSONValue.h"
#include "foundation/StandInCalls.h"
#include "mcp/MCPServerConfig.h"
#include "mcp/MCPTool.h"
#include "llm/ToolDefinition.h"

#include <QCoro/QCoroTask>

#include <optional>
#include <utility>
#include <vector>

namespace vorlex {

// The user's MCP servers and their connections; a stand-in that knows no server.
class MCPRegistry {
public:
    static MCPRegistry& shared()
    {
        static MCPRegistry registry;
        return registry;
    }

    // The configured servers.
    int count() const { return 0; }
    // Connects every enabled server that has no connection yet, without asking the user.
    QCoro::Task<void> connectAll()
    {
        StandInCalls::record("MCPRegistry.connectAll");
        co_return;
    }
    // The allowed tools of the running servers, as function tools named "<server>__<tool>",
    // for the agent to append to its own.
    std::vector<ToolDefinition> agentToolDefinitions() const { return {}; }
    // The server and tool of a qualified name among the discovered tools.
    std::optional<std::pair<MCPServerConfig, MCPTool>> toolNamed(const QString& qualifiedName) const
    {
        Q_UNUSED(qualifiedName);
        return std::nullopt;
    }
    // Calls the tool on its server; never throws.
    QCoro::Task<ToolOutcome> callTool(QString qualifiedName, JSONValue input)
    {
        Q_UNUSED(input);
        StandInCalls::record("MCPRegistry.callTool");
        co_return ToolOutcome::failure(QStringLiteral("There is no tool called ") + qualifiedName + QStringLiteral("."));
    }
};

} // namespace vorlex
