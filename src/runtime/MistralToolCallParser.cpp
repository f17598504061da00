#include "runtime/MistralToolCallParser.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace vorlex::runtime {
namespace {
constexpr std::string_view kCalls = "[TOOL_CALLS]";
constexpr std::string_view kArguments = "[ARGS]";

bool isName(std::string_view name)
{
    if (name.empty())
        return false;
    for (unsigned char c : name) {
        if (!(std::isalnum(c) || c == '_' || c == '-' || c == '.'))
            return false;
    }
    return true;
}
} // namespace

std::string MistralToolCallParser::templateId(std::string_view id)
{
    constexpr size_t kLength = 9;
    if (id.size() == kLength && std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isalnum(c); }))
        return std::string(id);
    // FNV-1a: 64 bits hold the 62^9 ids of that form.
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : id)
        hash = (hash ^ c) * 1099511628211ull;
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string out(kLength, '0');
    for (size_t i = 0; i < kLength; ++i) {
        out[i] = kDigits[hash % 62];
        hash /= 62;
    }
    return out;
}

std::vector<GenerationEvent> MistralToolCallParser::add(std::string_view text)
{
    std::vector<GenerationEvent> events;
    m_buffer += text;
    for (;;) {
        const size_t marker = m_buffer.find(kCalls);
        if (marker != 0) {
            const size_t upTo = marker == std::string::npos ? m_buffer.size() - partialMarker(m_buffer, kCalls) : marker;
            emitText(events, m_buffer.substr(0, upTo));
            m_buffer.erase(0, upTo);
            if (marker == std::string::npos)
                return events;
        }
        // The buffer starts with the marker, which stays there until the call is decided:
        // a call that cannot be read goes out as the text it was.
        const std::string_view body = std::string_view(m_buffer).substr(kCalls.size());
        const size_t start = body.find_first_not_of(" \t\r\n");
        if (start == std::string_view::npos)
            return events;
        size_t used = 0; // bytes of body the decided block takes
        std::vector<ToolCall> calls;
        if (body[start] == '[' || body[start] == '{') {
            const size_t end = jsonEnd(body);
            if (end == std::string_view::npos)
                return events;
            used = end;
            if (const auto value = parseJson(body.substr(0, end))) {
                const TemplateValue::Array single{*value};
                const TemplateValue::Array* list = value->arrayValue() ? value->arrayValue() : &single;
                for (const TemplateValue& entry : *list) {
                    auto call = readCall(entry, "arguments");
                    if (!call) {
                        calls.clear();
                        break;
                    }
                    calls.push_back(std::move(*call));
                }
            }
        } else {
            const size_t arguments = body.find(kArguments);
            if (arguments == std::string_view::npos) {
                // A name is short; text that runs on without [ARGS] is no call.
                if (isName(trimmed(body)) || body.size() < 256)
                    return events;
                used = body.size();
            } else {
                const std::string_view name = trimmed(body.substr(0, arguments));
                const std::string_view json = body.substr(arguments + kArguments.size());
                const size_t end = isName(name) ? jsonEnd(json) : 0;
                if (end == std::string_view::npos)
                    return events;
                used = arguments + kArguments.size() + end;
                if (end > 0) {
                    if (const auto value = parseJson(json.substr(0, end)); value && value->isObject())
                        calls.push_back({std::string(name), *value, std::nullopt});
                }
            }
        }
        const size_t blockSize = kCalls.size() + used;
        if (calls.empty())
            emitText(events, m_buffer.substr(0, blockSize));
        for (ToolCall& call : calls)
            emitCall(events, std::move(call));
        m_buffer.erase(0, blockSize);
    }
}

} // namespace vorlex::runtime
