#pragma once

#include "runtime/ToolCallParser.h"

namespace vorlex::runtime {

// Qwen's calls: <tool_call>{"name": ..., "arguments": {...}}</tool_call>, anywhere in a reply.
class QwenToolCallParser : public ToolCallParser {
public:
    std::vector<GenerationEvent> add(std::string_view text) override;

protected:
    void reset() override { m_inCall = false; }

private:
    // The call that a block's body, between the markers, holds; none leaves the block text.
    static std::optional<ToolCall> readBlock(std::string_view body);

    bool m_inCall = false;
};

} // namespace vorlex::runtime
