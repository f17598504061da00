/*
 * Separates streamed reply text into plain text and tool calls. add() appends to a buffer and
 * alternates between seeking the opening and the closing marker, with m_inCall keeping that state
 * between calls.
 */
#include "runtime/QwenToolCallParser.h"

namespace vorlex::runtime {
namespace {
constexpr std::string_view kOpen = "<tool_call>";
constexpr std::string_view kClose = "</tool_call>";
} // namespace

std::vector<GenerationEvent> QwenToolCallParser::add(std::string_view text)
{
    std::vector<GenerationEvent> events;
    m_buffer += text;
    for (;;) {
        if (!m_inCall) {
            const size_t open = m_buffer.find(kOpen);
            if (open == std::string::npos) {
                // The last hold bytes stay buffered, so that a marker divided between two add()
                // calls can still be recognised.
                const size_t hold = partialMarker(m_buffer, kOpen);
                emitText(events, m_buffer.substr(0, m_buffer.size() - hold));
                m_buffer.erase(0, m_buffer.size() - hold);
                return events;
            }
            emitText(events, m_buffer.substr(0, open));
            m_buffer.erase(0, open);
            m_inCall = true;
        }
        // The buffer still begins with the opening marker here, which is why the body below starts
        // at kOpen.size(). An unreadable body is emitted as text, markers included.
        const size_t close = m_buffer.find(kClose);
        if (close == std::string::npos)
            return events;
        const std::string block = m_buffer.substr(0, close + kClose.size());
        m_buffer.erase(0, block.size());
        m_inCall = false;
        if (auto call = readBlock(std::string_view(block).substr(kOpen.size(), close - kOpen.size())))
            emitCall(events, std::move(*call));
        else
            emitText(events, block);
    }
}

std::optional<ToolCall> QwenToolCallParser::readBlock(std::string_view body)
{
    const auto value = parseJson(body);
    return value ? readCall(*value, "arguments") : std::nullopt;
}

} // namespace vorlex::runtime
