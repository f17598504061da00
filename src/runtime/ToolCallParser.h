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
    // <|python_tag|> or <|eot_id|>, GLM's <arg_key>, Gemma 4's <|tool_call>, else Qwen's
    // <tool_call>. tools: the tool
    // descriptions offered with the reply, whose argument types GLM's format needs.
    static std::unique_ptr<ToolCallParser> forTokenizer(const RuntimeTokenizer& tokenizer,
                                                        const std::vector<TemplateValue>& tools = {});

    // Text chunks and tool calls, in order, that the new text completes.
    virtual std::vector<GenerationEvent> add(std::string_view text) = 0;
    // The same for the text that a generated token completes, for formats whose markers are
    // told by their token ids.
    virtual std::vector<GenerationEvent> addToken(int32_t token, std::string_view text)
    {
        (void)token;
        return add(text);
    }
    // Whether the token, generated next, ends the reply instead.
    virtual bool endsReply(int32_t token) const
    {
        (void)token;
        return false;
    }
    // Whatever is still held back, as text.
    std::vector<GenerationEvent> finish();

    // text without the white space around it.
    static std::string_view trimmed(std::string_view text);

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
