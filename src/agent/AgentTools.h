#pragma once

#include "foundation/AIProvider.h"
#include "llm/ToolDefinition.h"

#include <QtCore/QString>

#include <vector>

namespace vorlex {

// What the model is offered as tools in one agent run: the agent's own function tools, the
// choice among them by provider and settings, the provider-hosted tools, and the prompt section
// on looking things up with those.
namespace AgentTools {

// The agent's twenty function tools, in their fixed order; built once.
const std::vector<ToolDefinition>& agentToolTable();

// The function tools of one run: the table without the tools the settings turn off, then
// extra (the connected servers' tools), then without what the local model cannot do. Reads
// the activity-log mode and "memoryEnabled" at call time.
std::vector<ToolDefinition> agentTools(AIProvider provider, bool vision, bool hasMeetings,
                                       const std::vector<ToolDefinition>& extra);

// The hosted tools (and for some providers the "web_fetch" function tool) that follow
// agentTools in a request.
std::vector<ToolDefinition> serverTools(AIProvider provider, const QString& modelID);

// The system prompt's look-up section; empty for the local model.
QString lookupPromptSection(AIProvider provider);

// Whether a run with this provider and model can look at pictures: every cloud provider; a
// local model when its catalogue entry says so.
bool runHasVision(AIProvider provider, const QString& modelID);

// The function tools of one agent run with the chosen provider and model, the servers' tools
// and the hosted tools.
std::vector<ToolDefinition> runTools(bool hasMeetings);

// The realtime voice chat's function tools: the OpenAI selection with vision, without any
// hosted tool.
std::vector<ToolDefinition> voiceChatTools(bool hasMeetings);

} // namespace AgentTools
} // namespace vorlex
