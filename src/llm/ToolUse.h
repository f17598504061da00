#pragma once

#include "foundation/JSONValue.h"

#include <QtCore/QString>

#include <optional>

namespace vorlex {

// One tool call the model asked for; its id comes back as "tool_use_id" in the matching
// "tool_result" block.
struct ToolUse {
    QString id;
    QString name;
    JSONValue input; // as a rule an object of arguments

    // The tool use of a "tool_use" content block; none when its id or name is missing. A
    // missing input counts as an empty object.
    static std::optional<ToolUse> fromContentBlock(const JSONValue& block);
};

} // namespace vorlex
