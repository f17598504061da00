#pragma once

#include "foundation/StandInCalls.h"
#include "llm/ToolDefinition.h"

#include <QCoro/QCoroTask>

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
};

} // namespace vorlex
