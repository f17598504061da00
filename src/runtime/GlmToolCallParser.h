#pragma once

#include "runtime/TemplateValue.h"
#include "runtime/ToolCallParser.h"

#include <array>
#include <utility>
#include <vector>

namespace vorlex::runtime {

// GLM's calls: <tool_call>NAME<arg_key>K</arg_key><arg_value>V</arg_value>…</tool_call>, with
// or without line breaks between the parts (GLM-4.5 writes them). The markers are tokens of
// their own, so a call is read by token id: text that only spells a marker (a value quoting
// "</arg_value>", a page about the format) stays text. V is kept as text where the offered
// tool's schema types K "string", else read as JSON, else kept as text; a call that cannot be
// read stays text.
class GlmToolCallParser : public ToolCallParser {
public:
    enum Marker { Call, CallEnd, Key, KeyEnd, Value, ValueEnd, MarkerCount };
    using Markers = std::array<int32_t, MarkerCount>;

    // The tokenizer's ids of the six markers, or none when it lacks one.
    static std::optional<Markers> markersOf(const RuntimeTokenizer& tokenizer);

    // tools: the tool descriptions offered with the reply, for their argument types.
    GlmToolCallParser(Markers markers, std::vector<TemplateValue> tools)
        : m_markers(markers), m_tools(std::move(tools))
    {
    }

    // Text of no token of its own (the think marker a prompt leaves open) is plain text.
    std::vector<GenerationEvent> add(std::string_view text) override { return addToken(-1, text); }
    std::vector<GenerationEvent> addToken(int32_t token, std::string_view text) override;

protected:
    void reset() override;

private:
    // Where in a call the text goes.
    enum class Part { Name, Key, AfterKey, Value, AfterValue };

    void take(std::string_view text);
    void step(Marker marker);
    void endCall(std::vector<GenerationEvent>& events);
    bool isStringArgument(const std::string& tool, const std::string& key) const;

    Markers m_markers;
    std::vector<TemplateValue> m_tools;
    // The call's text so far is m_buffer, which finish() hands out should it never end.
    bool m_inCall = false;
    bool m_broken = false;
    Part m_part = Part::Name;
    std::string m_name, m_key, m_value;
    std::vector<std::pair<std::string, std::string>> m_arguments;
};

} // namespace vorlex::runtime
