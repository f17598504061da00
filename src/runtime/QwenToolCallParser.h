#pragma once

#include "runtime/ToolCallParser.h"

namespace vorlex::runtime {

// Qwen's calls: <tool_call>{"name": ..., "arguments": {...}}</tool_call>, anywhere in a reply.
class QwenToolCallParser : public ToolCallParser {
public:
    std::vector<GenerationEvent> add(std::string_view text) override;

protected:
    void reset() override { m_inCall = false; }
    // The call that a block's body, between the markers, holds; none leaves the block text.
    // GLM's blocks hold another form.
    virtual std::optional<ToolCall> readBlock(std::string_view body) const;

private:
    bool m_inCall = false;
};

} // namespace vorlex::runtime
