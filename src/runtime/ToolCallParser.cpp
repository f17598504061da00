#include "runtime/ToolCallParser.h"

#include "runtime/TokenizerError.h"

namespace vorlex::runtime {
namespace {
constexpr std::string_view kOpen = "<tool_call>";
constexpr std::string_view kClose = "</tool_call>";

// How many bytes at the end of text could be the beginning of marker.
size_t partialMarker(std::string_view text, std::string_view marker)
{
    for (size_t n = std::min(text.size(), marker.size() - 1); n > 0; --n) {
        if (text.substr(text.size() - n) == marker.substr(0, n))
            return n;
    }
    return 0;
}

std::optional<ToolCall> readCall(std::string_view body)
{
    try {
        const TemplateValue value = TemplateValue::parseJSON(body);
        const TemplateValue* name = value.member("name");
        if (!name || !name->stringValue())
            return std::nullopt;
        ToolCall call{*name->stringValue(), TemplateValue::Object{}, std::nullopt};
        if (const TemplateValue* arguments = value.member("arguments")) {
            if (arguments->isObject())
                call.arguments = *arguments;
            else if (arguments->stringValue())
                call.arguments = TemplateValue::parseJSON(*arguments->stringValue());
            else if (!arguments->isNull())
                return std::nullopt;
        }
        if (!call.arguments.isObject())
            return std::nullopt;
        return call;
    } catch (const TokenizerError&) {
        return std::nullopt;
    }
}
} // namespace

void ToolCallParser::emitText(std::vector<GenerationEvent>& events, std::string text)
{
    if (text.empty())
        return;
    m_text += text;
    events.emplace_back(TextChunk{std::move(text)});
}

std::vector<GenerationEvent> ToolCallParser::add(std::string_view text)
{
    std::vector<GenerationEvent> events;
    m_buffer += text;
    for (;;) {
        if (!m_inCall) {
            const size_t open = m_buffer.find(kOpen);
            if (open == std::string::npos) {
                const size_t hold = partialMarker(m_buffer, kOpen);
                emitText(events, m_buffer.substr(0, m_buffer.size() - hold));
                m_buffer.erase(0, m_buffer.size() - hold);
                return events;
            }
            emitText(events, m_buffer.substr(0, open));
            m_buffer.erase(0, open);
            m_inCall = true;
        }
        const size_t close = m_buffer.find(kClose);
        if (close == std::string::npos)
            return events;
        const std::string block = m_buffer.substr(0, close + kClose.size());
        m_buffer.erase(0, block.size());
        m_inCall = false;
        if (auto call = readCall(std::string_view(block).substr(kOpen.size(), close - kOpen.size()))) {
            m_calls.push_back(*call);
            events.emplace_back(std::move(*call));
        } else {
            emitText(events, block);
        }
    }
}

std::vector<GenerationEvent> ToolCallParser::finish()
{
    std::vector<GenerationEvent> events;
    emitText(events, std::move(m_buffer));
    m_buffer.clear();
    m_inCall = false;
    return events;
}

} // namespace vorlex::runtime
