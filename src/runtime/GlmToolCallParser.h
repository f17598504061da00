#pragma once

#include "runtime/QwenToolCallParser.h"
#include "runtime/TemplateValue.h"

#include <vector>

namespace vorlex::runtime {

// GLM's calls: <tool_call>NAME<arg_key>K</arg_key><arg_value>V</arg_value>…</tool_call>, with
// or without line breaks between the parts (GLM-4.5 writes them). V is kept as text where the
// offered tool's schema types K "string", else read as JSON, else kept as text; a call that
// cannot be read stays text. The blocks' markers are Qwen's.
class GlmToolCallParser : public QwenToolCallParser {
public:
    // tools: the tool descriptions offered with the reply, for their argument types.
    explicit GlmToolCallParser(std::vector<TemplateValue> tools) : m_tools(std::move(tools)) {}

protected:
    std::optional<ToolCall> readBlock(std::string_view body) const override;

private:
    bool isStringArgument(const std::string& tool, const std::string& key) const;

    std::vector<TemplateValue> m_tools;
};

} // namespace vorlex::runtime
