#pragma once

#include "foundation/AppError.h"
#include "foundation/JSONValue.h"
#include "foundation/UuidSource.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <cmath>
#include <optional>
#include <string_view>

// Reading the fields of a stored record: a required key that is missing or of the wrong type
// stops the whole decode with an AppError that names the key; an optional key that is missing
// or null reads as absent.
namespace vorlex::recordfields {

[[noreturn]] inline void fail(std::string_view key, const char* problem)
{
    throw AppError(QStringLiteral("\"%1\" %2").arg(QString::fromUtf8(key.data(), qsizetype(key.size())),
                                                   QString::fromLatin1(problem)));
}

inline const JSONValue::Object& object(const JSONValue& value, std::string_view what)
{
    const JSONValue::Object* object = value.objectValue();
    if (!object)
        fail(what, "is not an object");
    return *object;
}

inline const JSONValue& required(const JSONValue::Object& object, std::string_view key)
{
    const JSONValue* value = object.find(key);
    if (!value)
        fail(key, "is missing");
    return *value;
}

// Absent for a missing key and for null.
inline const JSONValue* optional(const JSONValue::Object& object, std::string_view key)
{
    const JSONValue* value = object.find(key);
    return value && !value->isNull() ? value : nullptr;
}

inline const std::string& string(const JSONValue& value, std::string_view key)
{
    const std::string* text = value.stringValue();
    if (!text)
        fail(key, "is not a string");
    return *text;
}

inline QString qstring(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

inline QString qstring(const JSONValue& value, std::string_view key) { return qstring(string(value, key)); }

inline bool boolean(const JSONValue& value, std::string_view key)
{
    const std::optional<bool> flag = value.boolValue();
    if (!flag)
        fail(key, "is not true or false");
    return *flag;
}

// A whole number in the range a double holds exactly; a fraction is not one.
inline int64_t integer(const JSONValue& value, std::string_view key)
{
    const std::optional<double> number = value.numberValue();
    if (!number || std::trunc(*number) != *number || std::fabs(*number) > 9007199254740992.0)
        fail(key, "is not an integer");
    return int64_t(*number);
}

inline QUuid uuid(const JSONValue& value, std::string_view key)
{
    const std::optional<QUuid> id = UuidSource::parse(std::string_view(string(value, key)));
    if (!id)
        fail(key, "is not a UUID");
    return *id;
}

inline const JSONValue::Array& array(const JSONValue& value, std::string_view key)
{
    const JSONValue::Array* items = value.arrayValue();
    if (!items)
        fail(key, "is not an array");
    return *items;
}

// Standard Base64 with its padding, nothing else.
inline QByteArray base64(const JSONValue& value, std::string_view key)
{
    const std::string& text = string(value, key);
    auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromRawData(text.data(), qsizetype(text.size())),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || text.size() % 4 != 0)
        fail(key, "is not Base64");
    return *decoded;
}

} // namespace vorlex::recordfields
