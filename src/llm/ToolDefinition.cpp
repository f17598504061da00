/*
 * Builds the payload of a provider-hosted tool and reads a function tool's payload leniently, so
 * an absent or wrongly typed schema gives no value instead of an error.
 */
#include "llm/ToolDefinition.h"

namespace vorlex {

ToolDefinition ToolDefinition::serverTool(const QString& name, const QString& type, const JSONValue::Object& extra)
{
    ToolDefinition tool;
    tool.name = name;
    tool.isServerTool = true;
    if (type.isEmpty())
        return tool;
    tool.payload.insert_or_assign("type", JSONValue(type));
    tool.payload.insert_or_assign("name", JSONValue(name));
    // Written last, so an extra key called "type" or "name" replaces the value set above.
    for (const auto& [key, value] : extra)
        tool.payload.insert_or_assign(std::string(key), value);
    return tool;
}

QString ToolDefinition::descriptionText() const
{
    const JSONValue* description = payload.find("description");
    return description ? description->toQString() : QString();
}

std::optional<JSONValue::Object> ToolDefinition::inputSchema() const
{
    const JSONValue* schema = payload.find("input_schema");
    if (!schema || !schema->objectValue())
        return std::nullopt;
    return *schema->objectValue();
}

} // namespace vorlex
