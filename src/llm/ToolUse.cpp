/*
 * Reads a tool call from a block's fields alone; neither the block's type nor the kind of its
 * input is checked here.
 */
#include "llm/ToolUse.h"

#include "llm/JSONRead.h"

namespace vorlex {

std::optional<ToolUse> ToolUse::fromContentBlock(const JSONValue& block)
{
    auto id = jsonread::qstring(block.member("id"));
    auto name = jsonread::qstring(block.member("name"));
    if (!id || !name)
        return std::nullopt;
    const JSONValue* input = block.member("input");
    return ToolUse{*id, *name, input ? *input : JSONValue(JSONValue::Object())};
}

} // namespace vorlex
