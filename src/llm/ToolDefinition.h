#pragma once

#include "foundation/JSONValue.h"

#include <QtCore/QString>

#include <optional>

namespace vorlex {

// One tool offered to the model. A function tool's payload holds "name", "description" and
// "input_schema"; a provider-hosted tool's payload holds its "type", "name" and extra keys and
// is sent to its own provider unchanged (other providers render it by name).
struct ToolDefinition {
    QString name;
    bool isServerTool = false;
    JSONValue::Object payload;

    // A provider-hosted tool; an empty type gives an empty payload, whatever extra holds.
    static ToolDefinition serverTool(const QString& name, const QString& type, const JSONValue::Object& extra = {});

    // The payload's "description" when it is text, else empty.
    QString descriptionText() const;
    // The payload's "input_schema" when it is an object.
    std::optional<JSONValue::Object> inputSchema() const;
};

} // namespace vorlex
