#pragma once

#include "runtime/TemplateValue.h"
#include "runtime/ToolCallParser.h"

#include <vector>

namespace vorlex::runtime {

// GLM's calls: <tool_call>NAME<arg_key>K</arg_key><arg_value>V</arg_value>…</tool_call>, with
// or without line breaks between the parts (GLM-4.5 writes them). V is kept as text where the
// offered tool's schema types K "string", else read as JSON, else kept as text; a call that
// cannot be read stays text.
class GlmToolCallParser : public ToolCallParser {
public:
    // tools: the tool descriptions offered with the reply, for their argument types.
    explicit GlmToolCallParser(std::vector<TemplateValue> tools) : m_tools(std::move(tools)) {}

    std::vector<GenerationEvent> add(std::string_view text) override;

protected:
    void reset() override { m_inCall = false; }

private:
    std::optional<ToolCall> readBlock(std::string_view body) const;
    bool isStringArgument(const std::string& tool, const std::string& key) const;

    std::vector<TemplateValue> m_tools;
    bool m_inCall = false;
};

} // namespace vorlex::runtime
