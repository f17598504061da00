#pragma once

#include "foundation/JSONValue.h"

#include <QtCore/QString>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

// Short reads of provider JSON, where every member may be absent or of another kind.
namespace vorlex::jsonread {

// The value at a chain of object members, or nullptr.
inline const JSONValue* at(const JSONValue* value, std::initializer_list<std::string_view> keys)
{
    for (std::string_view key : keys) {
        if (!value)
            return nullptr;
        value = value->member(key);
    }
    return value;
}

inline const std::string* string(const JSONValue* value) { return value ? value->stringValue() : nullptr; }

inline std::optional<QString> qstring(const JSONValue* value)
{
    const std::string* s = string(value);
    if (!s)
        return std::nullopt;
    return QString::fromStdString(*s);
}

inline std::optional<int64_t> integer(const JSONValue* value)
{
    return value ? value->intValue() : std::nullopt;
}

inline bool hasType(const JSONValue& value, std::string_view type)
{
    const std::string* s = string(value.member("type"));
    return s && *s == type;
}

} // namespace vorlex::jsonread
