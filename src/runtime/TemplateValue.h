#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorlex {
class JSONValue;
}

namespace vorlex::runtime {

// A JSON-like value handed to chat templates: the messages, the tool descriptions and any extra
// context. Unlike JSONValue it keeps object members in the order they were given, because
// templates print tool schemas and call arguments member by member, and it tells integers from
// floating-point numbers, which print differently ("1" and "1.0"), and keeps the digits of
// integers too large for 64 bits, which JSON text may hold and templates print exactly.
// Copies share storage.
class TemplateValue {
public:
    enum class Kind { Null, Bool, Integer, Number, String, Array, Object, BigInteger };
    using Array = std::vector<TemplateValue>;
    using Member = std::pair<std::string, TemplateValue>;
    // Members in order; keys are unique.
    using Object = std::vector<Member>;

    TemplateValue();
    TemplateValue(std::nullptr_t);
    TemplateValue(bool value);
    TemplateValue(int value);
    TemplateValue(int64_t value);
    TemplateValue(double value);
    TemplateValue(const char* value);
    TemplateValue(std::string value);
    TemplateValue(std::string_view value);
    TemplateValue(Array value);
    // A key given twice keeps its first place and its last value.
    TemplateValue(Object value);

    static TemplateValue object(std::initializer_list<Member> members);
    static TemplateValue array(std::initializer_list<TemplateValue> items);
    // An integer outside the 64-bit range, as its decimal digits with an optional "-".
    static TemplateValue bigInteger(std::string digits);

    // Reads JSON text, keeping member order and the digits of every integer; throws
    // TokenizerError on malformed text.
    static TemplateValue parseJSON(std::string_view utf8);
    // The same tree; a whole number up to 2^53 becomes an integer, members keep the order
    // the JSON object walks them in.
    static TemplateValue fromJSON(const JSONValue& value);
    // The same tree as a JSONValue; none when a number is not finite.
    std::optional<JSONValue> toJSON() const;

    Kind kind() const;
    bool isNull() const { return kind() == Kind::Null; }
    bool isString() const { return kind() == Kind::String; }
    bool isArray() const { return kind() == Kind::Array; }
    bool isObject() const { return kind() == Kind::Object; }

    std::optional<bool> boolValue() const;
    std::optional<int64_t> intValue() const;
    // Integers (big ones rounded) and floating-point numbers alike.
    std::optional<double> numberValue() const;
    const std::string* bigIntegerDigits() const;
    const std::string* stringValue() const;
    const Array* arrayValue() const;
    const Object* objectValue() const;
    const TemplateValue* member(std::string_view key) const;

    // A copy of this object with `key` set (replaced in place, or appended).
    TemplateValue with(std::string key, TemplateValue value) const;

    friend bool operator==(const TemplateValue& a, const TemplateValue& b);

private:
    struct Storage;
    explicit TemplateValue(std::shared_ptr<const Storage> storage);
    std::shared_ptr<const Storage> m_storage;
};

} // namespace vorlex::runtime
