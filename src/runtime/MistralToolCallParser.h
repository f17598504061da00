#pragma once

#include "runtime/ToolCallParser.h"

namespace vorlex::runtime {

// Mistral's calls, each after a [TOOL_CALLS] marker: "name[ARGS]{json}" (tokenizers with an
// [ARGS] token) or the older list [{"name": ..., "arguments": {...}}, ...].
class MistralToolCallParser : public ToolCallParser {
public:
    std::vector<GenerationEvent> add(std::string_view text) override;
};

} // namespace vorlex::runtime
