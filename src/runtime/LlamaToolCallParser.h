#pragma once

#include "runtime/ToolCallParser.h"

namespace vorlex::runtime {

// Llama 3's calls: a JSON object {"name": ..., "parameters": {...}} that opens the reply (or
// follows a call, after white space or ";"), or one after <|python_tag|> anywhere.
class LlamaToolCallParser : public ToolCallParser {
public:
    std::vector<GenerationEvent> add(std::string_view text) override;

protected:
    void reset() override { m_callMayStart = true; }

private:
    // Nothing but white space, calls and ";" came so far: a bare JSON object is a call.
    bool m_callMayStart = true;
};

} // namespace vorlex::runtime
