#pragma once

#include "runtime/ToolCallParser.h"

namespace vorlex::runtime {

// Mistral's calls, each after a [TOOL_CALLS] marker: "name[ARGS]{json}" (tokenizers with an
// [ARGS] token) or the older list [{"name": ..., "arguments": {...}}, ...].
class MistralToolCallParser : public ToolCallParser {
public:
    std::vector<GenerationEvent> add(std::string_view text) override;

    // id itself when it is 9 letters and digits, else 9 of them derived from it, the same
    // for the same id and different for different ones in all likelihood.
    static std::string templateId(std::string_view id);
};

} // namespace vorlex::runtime
