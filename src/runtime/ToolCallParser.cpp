/*
 * Picks the tool call parser that fits a tokenizer's vocabulary and gives the parsers their common
 * tools for emitting events and reading JSON calls. Text that can't be decided yet waits in
 * m_buffer, and finish() turns what is left there into a last text event. emitText and emitCall
 * both add to the event list and to the running record behind text() and calls(), so a parser that
 * bypasses them lets the two drift apart.
 */
#include "runtime/ToolCallParser.h"

#include "runtime/GemmaToolCallParser.h"
#include "runtime/GlmToolCallParser.h"
#include "runtime/LlamaToolCallParser.h"
#include "runtime/MistralToolCallParser.h"
#include "runtime/QwenToolCallParser.h"
#include "runtime/TokenizerError.h"

namespace vorlex::runtime {

// The first match wins, so the order of the checks decides for a vocabulary that holds markers of
// several families. Only the GLM parser receives tools.
std::unique_ptr<ToolCallParser> ToolCallParser::forTokenizer(const RuntimeTokenizer& tokenizer,
                                                             const std::vector<TemplateValue>& tools)
{
    if (tokenizer.tokenToId("[TOOL_CALLS]"))
        return std::make_unique<MistralToolCallParser>();
    if (tokenizer.tokenToId("<|python_tag|>") || tokenizer.tokenToId("<|eot_id|>"))
        return std::make_unique<LlamaToolCallParser>();
    if (const auto markers = GlmToolCallParser::markersOf(tokenizer))
        return std::make_unique<GlmToolCallParser>(*markers, tools);
    const auto open = tokenizer.tokenToId(GemmaToolCallParser::kOpenText);
    const auto close = tokenizer.tokenToId(GemmaToolCallParser::kCloseText);
    const auto quote = tokenizer.tokenToId(GemmaToolCallParser::kQuoteText);
    // All three markers are required; the response marker is optional and is passed as -1 when the
    // vocabulary lacks it.
    if (open && close && quote) {
        const auto response = tokenizer.tokenToId(GemmaToolCallParser::kResponseText);
        return std::make_unique<GemmaToolCallParser>(GemmaToolCallParser::Markers{*open, *close, *quote, response.value_or(-1)});
    }
    return std::make_unique<QwenToolCallParser>();
}

std::vector<GenerationEvent> ToolCallParser::finish()
{
    std::vector<GenerationEvent> events;
    emitText(events, std::move(m_buffer));
    // A moved-from string has an unspecified value, so it is cleared before the parser is used
    // again.
    m_buffer.clear();
    reset();
    return events;
}

void ToolCallParser::emitText(std::vector<GenerationEvent>& events, std::string text)
{
    if (text.empty())
        return;
    // Must come before the move below, which empties text.
    m_text += text;
    events.emplace_back(TextChunk{std::move(text)});
}

void ToolCallParser::emitCall(std::vector<GenerationEvent>& events, ToolCall call)
{
    m_calls.push_back(call);
    events.emplace_back(std::move(call));
}

size_t ToolCallParser::partialMarker(std::string_view text, std::string_view marker)
{
    // Tries the longest overlap first and stops one byte short of the whole marker, which callers
    // must find themselves. With marker "<tool_call>", text ending in "ab<tool" gives 5.
    for (size_t n = std::min(text.size(), marker.size() - 1); n > 0; --n) {
        if (text.substr(text.size() - n) == marker.substr(0, n))
            return n;
    }
    return 0;
}

// Finds the end by bracket depth alone, without validating the JSON. For ` {"a":"}"} x` the brace
// inside the string is ignored and the result is 10, one past the closing brace.
size_t ToolCallParser::jsonEnd(std::string_view text)
{
    size_t i = text.find_first_not_of(" \t\r\n");
    if (i == std::string_view::npos)
        return std::string_view::npos;
    if (text[i] != '{' && text[i] != '[')
        return 0;
    int depth = 0;
    bool inString = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped byte, so \" does not close the string. A backslash at the very end
            // runs past the text and yields npos, meaning incomplete.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if ((c == '}' || c == ']') && --depth == 0) {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

std::string_view ToolCallParser::trimmed(std::string_view text)
{
    constexpr std::string_view space = " \t\r\n";
    const size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

std::optional<TemplateValue> ToolCallParser::parseJson(std::string_view text)
{
    try {
        return TemplateValue::parseJSON(text);
    } catch (const TokenizerError&) {
        return std::nullopt;
    }
}

std::optional<ToolCall> ToolCallParser::readCall(const TemplateValue& value, std::string_view argumentsKey)
{
    const TemplateValue* name = value.member("name");
    if (!name || !name->stringValue())
        return std::nullopt;
    // Arguments start as an empty object, which stands when the key is absent or its value is
    // null.
    ToolCall call{*name->stringValue(), TemplateValue::Object{}, std::nullopt};
    if (const TemplateValue* arguments = value.member(argumentsKey)) {
        if (arguments->isObject()) {
            call.arguments = *arguments;
        } else if (arguments->stringValue()) {
            auto parsed = parseJson(*arguments->stringValue());
            if (!parsed)
                return std::nullopt;
            call.arguments = std::move(*parsed);
        } else if (!arguments->isNull()) {
            return std::nullopt;
        }
    }
    // A string can hold valid JSON that is no object, such as "[1]"; that is rejected here.
    if (!call.arguments.isObject())
        return std::nullopt;
    return call;
}

} // namespace vorlex::runtime
