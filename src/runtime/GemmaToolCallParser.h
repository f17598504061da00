#pragma once

#include "runtime/ToolCallParser.h"

#include <cstdint>

namespace vorlex::runtime {

// Gemma 4's calls: <|tool_call>call:NAME{key:value,…}<tool_call|>, several in a reply, keys
// bare, strings between <|"|> marks and other values as JSON writes them. The markers are
// single tokens and are told by their ids, so the same text written in ordinary tokens stays
// text; a call that cannot be read stays text as well. Text without ids is all ordinary.
class GemmaToolCallParser : public ToolCallParser {
public:
    // The ids of <|tool_call>, <tool_call|>, <|"|> and <|tool_response>.
    struct Markers {
        int32_t open = -1, close = -1, quote = -1, response = -1;
    };
    explicit GemmaToolCallParser(Markers markers) : m_markers(markers) {}

    std::vector<GenerationEvent> add(std::string_view text) override;
    std::vector<GenerationEvent> addToken(int32_t token, std::string_view text) override;
    // <|tool_response> after a call: the model waits for the results.
    bool endsReply(int32_t token) const override { return token == m_markers.response && !calls().empty(); }

    // The call one block's body holds (between the markers, each <|"|> as kQuote); none
    // when it holds something else.
    static std::optional<ToolCall> readBody(std::string_view body);
    static constexpr char kQuote = '\x1f';
    static constexpr std::string_view kOpenText = "<|tool_call>", kCloseText = "<tool_call|>", kQuoteText = "<|\"|>",
                                      kResponseText = "<|tool_response>";

protected:
    void reset() override;

private:
    Markers m_markers;
    bool m_inCall = false;
    // The block's body so far; it cannot be read once ordinary text held kQuote itself, or
    // past kMaxBody.
    std::string m_body;
    bool m_unreadable = false;
    static constexpr size_t kMaxBody = size_t(1) << 20;
};

} // namespace vorlex::runtime
