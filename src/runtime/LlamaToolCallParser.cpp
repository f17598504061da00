#include "runtime/LlamaToolCallParser.h"

namespace vorlex::runtime {
namespace {
constexpr std::string_view kTag = "<|python_tag|>";

} // namespace

std::vector<GenerationEvent> LlamaToolCallParser::add(std::string_view text)
{
    // "parameters" is Llama 3's own name; some templates write "arguments".
    const auto callOf = [](const std::optional<TemplateValue>& value) -> std::optional<ToolCall> {
        if (!value || !value->isObject())
            return std::nullopt;
        return readCall(*value, value->member("parameters") ? "parameters" : "arguments");
    };
    std::vector<GenerationEvent> events;
    m_buffer += text;
    for (;;) {
        size_t skip = 0;
        if (m_callMayStart) {
            skip = m_buffer.find_first_not_of(" \t\r\n;");
            if (skip == std::string::npos)
                return events; // only white space yet: it may still lead to a call
        }
        const bool tagged = m_buffer.compare(skip, kTag.size(), kTag) == 0;
        const bool bare = m_callMayStart && m_buffer[skip] == '{';
        if (!tagged && !bare) {
            m_callMayStart = false;
            const size_t tag = m_buffer.find(kTag);
            const size_t upTo = tag == std::string::npos ? m_buffer.size() - partialMarker(m_buffer, kTag) : tag;
            emitText(events, m_buffer.substr(0, upTo));
            m_buffer.erase(0, upTo);
            if (tag == std::string::npos)
                return events;
            continue;
        }
        const size_t from = skip + (tagged ? kTag.size() : 0);
        const size_t end = jsonEnd(std::string_view(m_buffer).substr(from));
        if (end == std::string::npos)
            return events;
        const size_t blockSize = from + end;
        std::optional<ToolCall> call;
        if (end > 0)
            call = callOf(parseJson(std::string_view(m_buffer).substr(from, end)));
        if (call) {
            // What led up to the call (white space, ";") is no reply text.
            emitCall(events, std::move(*call));
            m_callMayStart = true;
        } else {
            // Not a call (code after the tag, or other JSON): the text it was.
            emitText(events, m_buffer.substr(0, std::max(blockSize, from)));
            m_callMayStart = false;
        }
        m_buffer.erase(0, std::max(blockSize, from));
    }
}

} // namespace vorlex::runtime
