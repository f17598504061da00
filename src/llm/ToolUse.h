#pragma once

#include "foundation/JSONValue.h"

#include <QtCore/QString>

namespace vorlex {

// One tool call the model asked for; its id comes back as "tool_use_id" in the matching
// "tool_result" block.
struct ToolUse {
    QString id;
    QString name;
    JSONValue input; // as a rule an object of arguments
};

} // namespace vorlex
