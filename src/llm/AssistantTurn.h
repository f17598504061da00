#pragma once

#include "foundation/JSONValue.h"
#include "llm/ToolUse.h"

#include <QtCore/QString>

#include <cstdint>
#include <vector>

namespace vorlex {

// One model reply. rawContent is appended unchanged as the next assistant message, so blocks a
// provider needs again (signed thinking, server tool blocks) travel with the conversation.
// A counter the provider does not report is 0; counters are not comparable across providers.
struct AssistantTurn {
    JSONValue::Array rawContent;
    QString text;
    std::vector<ToolUse> toolUses;
    QString stopReason;
    int64_t inputTokens = 0;
    int64_t outputTokens = 0;
    int64_t cacheWriteTokens = 0;
    int64_t cacheReadTokens = 0;
    int64_t totalTokens = 0;
};

} // namespace vorlex
