#pragma once

#include "runtime/LocalRuntime.h"
#include "runtime/StreamingDetokenizer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorlex::runtime {

// A reply in the harmony format (gpt-oss), read on its token ids rather than its text, so
// that text which merely looks like a marker stays text. Messages run
// [<|start|>ROLE] [to=RECIPIENT] <|channel|>CHANNEL [to=RECIPIENT] [<|constrain|>TYPE]
// <|message|>CONTENT and end at <|end|>, <|call|> or <|return|>. Only final-channel content
// is passed on as text, prefixed once with "<|channel|>final<|message|>"; analysis and
// commentary preambles are for the model alone. A message to functions.NAME is a call whose
// content holds its arguments as JSON; one that cannot be read stays text.
class HarmonyParser {
public:
    struct Markers {
        int32_t start = -1, end = -1, message = -1, channel = -1, constrain = -1, returned = -1, call = -1;
    };
    // The tokenizer's harmony markers; none unless it has them all.
    static std::optional<Markers> markersOf(const RuntimeTokenizer& tokenizer);

    HarmonyParser(const RuntimeTokenizer& tokenizer, Markers markers) : m_tokenizer(tokenizer), m_markers(markers) {}

    // The text and calls, in order, that the token completes.
    std::vector<GenerationEvent> add(int32_t token);
    // Ends the message still open, as the stop tokens <|call|> and <|return|> do.
    std::vector<GenerationEvent> finish();

    // The reply's text without the marker, as the conversation keeps it, and its calls.
    const std::string& text() const { return m_text; }
    const std::vector<ToolCall>& calls() const { return m_calls; }

private:
    // Decoded text to the header, or to the content: shown at once in the final channel.
    void take(std::vector<GenerationEvent>& events, std::string text);
    // What the decoder still holds, taken before a marker or at the end.
    void flush(std::vector<GenerationEvent>& events);
    // The header's channel and recipient, once <|message|> opens the content.
    void openContent();
    void endMessage(std::vector<GenerationEvent>& events);
    void emitText(std::vector<GenerationEvent>& events, std::string text);
    bool isFinal() const { return m_channel == "final" && m_recipient.empty(); }

    const RuntimeTokenizer& m_tokenizer;
    Markers m_markers;
    // The header's text so far, markers written out; the content's decoder and text.
    std::string m_header;
    std::optional<StreamingDetokenizer> m_decoder;
    bool m_inContent = false;
    bool m_sawMessage = false;
    std::string m_content;
    std::string m_channel, m_recipient;
    bool m_prefixed = false;
    std::string m_text;
    std::vector<ToolCall> m_calls;
};

} // namespace vorlex::runtime
