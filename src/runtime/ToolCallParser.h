#pragma once

#include "runtime/LocalRuntime.h"

#include <string>
#include <string_view>
#include <vector>

namespace vorlex::runtime {

// Splits a reply's text into plain text and the tool calls that Qwen models write as
// <tool_call>{"name": ..., "arguments": {...}}</tool_call>. Text that may still become a
// marker is held back until the next chunk decides; a call that cannot be read stays text,
// so nothing the model wrote is lost.
class ToolCallParser {
public:
    // Text chunks and tool calls, in order, that the new text completes.
    std::vector<GenerationEvent> add(std::string_view text);
    // Whatever is still held back, as text.
    std::vector<GenerationEvent> finish();

    // The reply without its tool-call blocks, and its calls, as they came.
    const std::string& text() const { return m_text; }
    const std::vector<ToolCall>& calls() const { return m_calls; }

private:
    void emitText(std::vector<GenerationEvent>& events, std::string text);

    std::string m_buffer;
    bool m_inCall = false;
    std::string m_text;
    std::vector<ToolCall> m_calls;
};

} // namespace vorlex::runtime
