#pragma once

#include "runtime/LocalRuntime.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlex::runtime {

// Splits a reply's text into plain text and the tool calls a model family writes in its own
// format. Text that may still become a marker is held back until the next chunk decides; a
// call that cannot be read stays text, so nothing the model wrote is lost.
class ToolCallParser {
public:
    virtual ~ToolCallParser() = default;

    // The format the tokenizer's own markers name: Mistral's [TOOL_CALLS], Llama 3's
    // <|python_tag|> or <|eot_id|>, GLM's markers as tokens, else Qwen's <tool_call>. tools: the tool
    // descriptions offered with the reply, whose argument types GLM's format needs.
    static std::unique_ptr<ToolCallParser> forTokenizer(const RuntimeTokenizer& tokenizer,
                                                        const std::vector<TemplateValue>& tools = {});

    // Text chunks and tool calls, in order, that the new text completes.
    virtual std::vector<GenerationEvent> add(std::string_view text) = 0;
    // The same for the text a generated token completed, with that token: a format whose
    // markers are tokens of their own reads them by id.
    virtual std::vector<GenerationEvent> addToken(int32_t /*token*/, std::string_view text) { return add(text); }
    // Whatever is still held back, as text.
    std::vector<GenerationEvent> finish();

    // The reply without its tool calls, and its calls, as they came.
    const std::string& text() const { return m_text; }
    const std::vector<ToolCall>& calls() const { return m_calls; }

protected:
    void emitText(std::vector<GenerationEvent>& events, std::string text);
    void emitCall(std::vector<GenerationEvent>& events, ToolCall call);
    // Called before finish() hands the held text out, so a parser can reset its state.
    virtual void reset() {}

    // How many bytes at the end of text could be the beginning of marker.
    static size_t partialMarker(std::string_view text, std::string_view marker);
    // The end of the JSON object or array that starts text (after any white space): npos
    // while it is incomplete, 0 when text starts with something else.
    static size_t jsonEnd(std::string_view text);
    // A call from a JSON object with a "name" string and its arguments (an object, or a
    // string holding one) under argumentsKey; none when it is not one.
    static std::optional<ToolCall> readCall(const TemplateValue& value, std::string_view argumentsKey);
    static std::optional<TemplateValue> parseJson(std::string_view text);

    std::string m_buffer;

private:
    std::string m_text;
    std::vector<ToolCall> m_calls;
};

} // namespace vorlex::runtime
