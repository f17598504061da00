/*
 * Holds JSON-like trees behind shared, read-only storage and converts them from JSON text and to
 * and from JSONValue. Text goes through a recursive-descent reader that moves one cursor forward
 * and builds the tree bottom-up, each finished value passing through the same constructors that
 * callers use. Those constructors put the value in a variant whose active alternative gives the
 * kind, and the typed accessors return nothing when the kind does not match. Since storage is
 * never changed once built, setting a member builds a new object and leaves every other holder of
 * the old one unaffected.
 */
#include "runtime/TemplateValue.h"

#include "runtime/TokenizerError.h"
#include "runtime/Utf8.h"

#include "foundation/JSONValue.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <variant>

namespace vorlex::runtime {

namespace {
// A type of its own, so that the variant can tell an integer's digits from an ordinary string:
// stringValue() finds nothing in a big integer. The variant's comparison needs the equality
// operator.
struct Digits {
    std::string text;
    bool operator==(const Digits&) const = default;
};
} // namespace

// The order of the alternatives must match the order of Kind, because kind() casts the variant's
// index. Digits is at index 7, as BigInteger is in the enum; adding or moving one means changing
// both.
struct TemplateValue::Storage {
    std::variant<std::monostate, bool, int64_t, double, std::string, Array, Object, Digits> value;
};

namespace {

// Every Object constructor call comes through here, so parsed, converted and edited objects all
// end up with unique keys. Members a=1, b=2, a=3 become a=3, b=2. The search is linear for each
// member, so the cost grows with the square of the member count.
TemplateValue::Object uniqueMembers(TemplateValue::Object members)
{
    TemplateValue::Object out;
    out.reserve(members.size());
    for (auto& member : members) {
        auto it = std::find_if(out.begin(), out.end(), [&](const auto& m) { return m.first == member.first; });
        if (it == out.end())
            out.push_back(std::move(member));
        else
            it->second = std::move(member.second);
    }
    return out;
}

// Nesting deeper than this is refused rather than risking the stack on hostile input.
constexpr int kMaxDepth = 256;

// Keeps only a view, so the text must outlive the reader. Each parse method expects the cursor on
// the first character of its construct and leaves it just past the last one.
class Reader {
public:
    explicit Reader(std::string_view text) : m_text(text) {}

    TemplateValue document()
    {
        TemplateValue value = parseValue(0);
        // A value may be followed by whitespace only, so "1 2" is refused here. This also catches
        // "truex", whose first four characters parseValue accepts.
        skipSpace();
        if (m_pos != m_text.size())
            fail("unexpected text after the value");
        return value;
    }

private:
    // Reports the cursor's current byte offset, so checks should call it before moving past the
    // text they complain about.
    [[noreturn]] void fail(const char* what) const
    {
        throw TokenizerError("Invalid JSON at offset " + std::to_string(m_pos) + ": " + what);
    }

    void skipSpace()
    {
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                break;
            ++m_pos;
        }
    }

    bool consume(std::string_view word)
    {
        // substr shortens at the end of the text, so a cut-off "tru" compares unequal instead of
        // reading past the end.
        if (m_text.substr(m_pos, word.size()) != word)
            return false;
        m_pos += word.size();
        return true;
    }

    TemplateValue parseValue(int depth)
    {
        // The outermost value has depth 0 and each container passes depth + 1 to its children, so
        // 257 arrays inside one another are read and a value inside the innermost is refused.
        if (depth > kMaxDepth)
            fail("nested too deeply");
        skipSpace();
        if (m_pos >= m_text.size())
            fail("unexpected end");
        const char c = m_text[m_pos];
        if (c == '{')
            return parseObject(depth);
        if (c == '[')
            return parseArray(depth);
        if (c == '"')
            return TemplateValue(parseString());
        if (consume("true"))
            return TemplateValue(true);
        if (consume("false"))
            return TemplateValue(false);
        if (consume("null"))
            return TemplateValue();
        // Whatever matched nothing above ends up here, including misspelt words and a stray ']',
        // and is reported as an unexpected character.
        return parseNumber();
    }

    TemplateValue parseObject(int depth)
    {
        ++m_pos;
        TemplateValue::Object members;
        skipSpace();
        // The empty object is handled before the loop because the loop insists on a member name.
        // That is also what refuses a trailing comma: after the ',' in {"a":1,} it finds '}'
        // instead of a quote.
        if (m_pos < m_text.size() && m_text[m_pos] == '}') {
            ++m_pos;
            return TemplateValue(std::move(members));
        }
        while (true) {
            skipSpace();
            if (m_pos >= m_text.size() || m_text[m_pos] != '"')
                fail("expected a member name");
            std::string key = parseString();
            skipSpace();
            if (m_pos >= m_text.size() || m_text[m_pos] != ':')
                fail("expected ':'");
            ++m_pos;
            // The key is only moved from inside emplace_back, after parseValue has returned, so
            // nested parsing cannot disturb it.
            members.emplace_back(std::move(key), parseValue(depth + 1));
            skipSpace();
            if (m_pos < m_text.size() && m_text[m_pos] == ',') {
                ++m_pos;
                continue;
            }
            if (m_pos < m_text.size() && m_text[m_pos] == '}') {
                ++m_pos;
                return TemplateValue(std::move(members));
            }
            fail("expected ',' or '}'");
        }
    }

    TemplateValue parseArray(int depth)
    {
        ++m_pos;
        TemplateValue::Array items;
        skipSpace();
        if (m_pos < m_text.size() && m_text[m_pos] == ']') {
            ++m_pos;
            return TemplateValue(std::move(items));
        }
        while (true) {
            // After a comma another value is required, so [1,] fails when parseValue meets the
            // ']'.
            items.push_back(parseValue(depth + 1));
            skipSpace();
            if (m_pos < m_text.size() && m_text[m_pos] == ',') {
                ++m_pos;
                continue;
            }
            if (m_pos < m_text.size() && m_text[m_pos] == ']') {
                ++m_pos;
                return TemplateValue(std::move(items));
            }
            fail("expected ',' or ']'");
        }
    }

    unsigned hex4()
    {
        if (m_pos + 4 > m_text.size())
            fail("short \\u escape");
        unsigned value = 0;
        const auto result = std::from_chars(m_text.data() + m_pos, m_text.data() + m_pos + 4, value, 16);
        // from_chars stops at the first character that is not a hex digit and still reports
        // success, so the end pointer has to be checked too: "12G4" would otherwise pass as 0x12.
        if (result.ec != std::errc() || result.ptr != m_text.data() + m_pos + 4)
            fail("bad \\u escape");
        m_pos += 4;
        return value;
    }

    std::string parseString()
    {
        ++m_pos;
        std::string out;
        const size_t start = m_pos;
        while (true) {
            if (m_pos >= m_text.size())
                fail("unterminated string");
            // Unsigned, because where char is signed the bytes of a multi-byte UTF-8 character are
            // negative and the control-character check below would refuse them.
            const unsigned char c = static_cast<unsigned char>(m_text[m_pos]);
            if (c == '"') {
                ++m_pos;
                break;
            }
            if (c < 0x20)
                fail("control character in string");
            if (c != '\\') {
                out += static_cast<char>(c);
                ++m_pos;
                continue;
            }
            ++m_pos;
            if (m_pos >= m_text.size())
                fail("unterminated string");
            const char e = m_text[m_pos++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                char32_t code = hex4();
                if (code >= 0xD800 && code <= 0xDBFF && m_text.substr(m_pos, 2) == "\\u") {
                    const size_t save = m_pos;
                    m_pos += 2;
                    const unsigned low = hex4();
                    if (low >= 0xDC00 && low <= 0xDFFF)
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    else
                        m_pos = save;
                }
                utf8::append(out, code); // a lone surrogate becomes U+FFFD
                break;
            }
            default:
                fail("bad escape");
            }
        }
        // Raw bytes were copied unexamined, so the whole string is checked once here. It throws
        // directly because the cursor is already past the closing quote; the offset given is that
        // of the string's first character.
        if (!utf8::isValid(out))
            throw TokenizerError("Invalid JSON: a string starting at offset " + std::to_string(start)
                                 + " is not UTF-8");
        return out;
    }

    // Walks the JSON number grammar first and converts afterwards, because from_chars alone would
    // accept forms JSON forbids, such as "01" or "1.".
    TemplateValue parseNumber()
    {
        const size_t start = m_pos;
        bool integral = true;
        if (m_pos < m_text.size() && m_text[m_pos] == '-')
            ++m_pos;
        const auto digits = [&] {
            const size_t from = m_pos;
            while (m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9')
                ++m_pos;
            return m_pos - from;
        };
        const size_t intDigits = digits();
        if (intDigits == 0)
            fail("unexpected character");
        // m_pos - intDigits is the first digit after any sign, so "01" and "-01" are refused while
        // "0" and "0.5" pass.
        if (intDigits > 1 && m_text[m_pos - intDigits] == '0')
            fail("leading zero");
        if (m_pos < m_text.size() && m_text[m_pos] == '.') {
            ++m_pos;
            // A fraction or an exponent makes the number floating-point even if its value is
            // whole: 1.0 and 1e2 become Number, not Integer.
            integral = false;
            if (digits() == 0)
                fail("expected digits after '.'");
        }
        if (m_pos < m_text.size() && (m_text[m_pos] == 'e' || m_text[m_pos] == 'E')) {
            ++m_pos;
            integral = false;
            if (m_pos < m_text.size() && (m_text[m_pos] == '+' || m_text[m_pos] == '-'))
                ++m_pos;
            if (digits() == 0)
                fail("expected exponent digits");
        }
        const char* first = m_text.data() + start;
        const char* last = m_text.data() + m_pos;
        if (integral) {
            int64_t value = 0;
            // The digits are already checked, so the only failure left is overflow:
            // 9223372036854775807 becomes an Integer, and one more than that keeps its digits as a
            // BigInteger.
            if (std::from_chars(first, last, value).ec == std::errc())
                return TemplateValue(value);
            return TemplateValue::bigInteger(std::string(first, last));
        }
        double value = 0;
        const auto result = std::from_chars(first, last, value);
        if (result.ec != std::errc() && result.ec != std::errc::result_out_of_range)
            fail("bad number");
        return TemplateValue(value);
    }

    std::string_view m_text;
    size_t m_pos = 0;
};

} // namespace

// A null value has no storage at all, so code that reads m_storage must test the pointer or the
// kind first.
TemplateValue::TemplateValue() = default;
TemplateValue::TemplateValue(std::nullptr_t) {}
TemplateValue::TemplateValue(std::shared_ptr<const Storage> storage) : m_storage(std::move(storage)) {}
TemplateValue::TemplateValue(bool value) : m_storage(std::make_shared<Storage>(Storage{value})) {}
// Without this overload an int argument would be ambiguous between bool, int64_t and double.
TemplateValue::TemplateValue(int value) : TemplateValue(static_cast<int64_t>(value)) {}
TemplateValue::TemplateValue(int64_t value) : m_storage(std::make_shared<Storage>(Storage{value})) {}
TemplateValue::TemplateValue(double value) : m_storage(std::make_shared<Storage>(Storage{value})) {}
// Without this overload a string literal would turn into a bool, since the built-in pointer
// conversion wins over building a std::string. The pointer must not be null.
TemplateValue::TemplateValue(const char* value) : TemplateValue(std::string(value)) {}
TemplateValue::TemplateValue(std::string value) : m_storage(std::make_shared<Storage>(Storage{std::move(value)})) {}
TemplateValue::TemplateValue(std::string_view value) : TemplateValue(std::string(value)) {}
TemplateValue::TemplateValue(Array value) : m_storage(std::make_shared<Storage>(Storage{std::move(value)})) {}
TemplateValue::TemplateValue(Object value)
    : m_storage(std::make_shared<Storage>(Storage{uniqueMembers(std::move(value))}))
{
}

TemplateValue TemplateValue::object(std::initializer_list<Member> members)
{
    return TemplateValue(Object(members));
}

TemplateValue TemplateValue::array(std::initializer_list<TemplateValue> items)
{
    return TemplateValue(Array(items));
}

// The digits are stored unchecked. A number that would fit in 64 bits stays a BigInteger here and
// does not equal the Integer of the same value.
TemplateValue TemplateValue::bigInteger(std::string digits)
{
    return TemplateValue(std::make_shared<Storage>(Storage{Digits{std::move(digits)}}));
}

TemplateValue TemplateValue::parseJSON(std::string_view utf8)
{
    return Reader(utf8).document();
}

TemplateValue TemplateValue::fromJSON(const JSONValue& value)
{
    switch (value.kind()) {
    case JSONValue::Kind::Null:
        return TemplateValue();
    case JSONValue::Kind::Bool:
        return TemplateValue(*value.boolValue());
    case JSONValue::Kind::Number: {
        const double x = *value.numberValue();
        // Within this bound the cast to int64_t is exact. NaN fails the first test and infinity
        // the second, so both stay floating-point; 3.0 becomes the integer 3.
        if (std::trunc(x) == x && std::fabs(x) <= 9007199254740992.0)
            return TemplateValue(int64_t(x));
        return TemplateValue(x);
    }
    case JSONValue::Kind::String:
        return TemplateValue(*value.stringValue());
    case JSONValue::Kind::Array: {
        Array items;
        items.reserve(value.arrayValue()->size());
        for (const JSONValue& item : *value.arrayValue())
            items.push_back(fromJSON(item));
        return TemplateValue(std::move(items));
    }
    case JSONValue::Kind::Object: {
        Object members;
        members.reserve(value.objectValue()->size());
        for (const auto& [key, member] : *value.objectValue())
            members.emplace_back(key, fromJSON(member));
        return TemplateValue(std::move(members));
    }
    }
    return TemplateValue();
}

std::optional<JSONValue> TemplateValue::toJSON() const
{
    switch (kind()) {
    case Kind::Null:
        return JSONValue();
    case Kind::Bool:
        return JSONValue(*boolValue());
    case Kind::Integer:
        return JSONValue(*intValue());
    case Kind::Number:
    case Kind::BigInteger: {
        const double x = *numberValue();
        // A big integer beyond the range of double arrives here as infinity. One such number
        // anywhere makes the whole conversion return nothing, since each enclosing array and
        // object passes the failure up.
        if (!std::isfinite(x))
            return std::nullopt;
        return JSONValue(x);
    }
    case Kind::String:
        return JSONValue(*stringValue());
    case Kind::Array: {
        JSONValue::Array items;
        for (const TemplateValue& item : *arrayValue()) {
            auto converted = item.toJSON();
            if (!converted)
                return std::nullopt;
            items.push_back(std::move(*converted));
        }
        return JSONValue(std::move(items));
    }
    case Kind::Object: {
        JSONValue::Object members;
        for (const auto& [key, member] : *objectValue()) {
            auto converted = member.toJSON();
            if (!converted)
                return std::nullopt;
            members.insert_or_assign(key, std::move(*converted));
        }
        return JSONValue(std::move(members));
    }
    }
    return std::nullopt;
}

TemplateValue::Kind TemplateValue::kind() const
{
    if (!m_storage)
        return Kind::Null;
    return static_cast<Kind>(m_storage->value.index());
}

std::optional<bool> TemplateValue::boolValue() const
{
    if (kind() != Kind::Bool)
        return std::nullopt;
    return std::get<bool>(m_storage->value);
}

std::optional<int64_t> TemplateValue::intValue() const
{
    if (kind() != Kind::Integer)
        return std::nullopt;
    return std::get<int64_t>(m_storage->value);
}

std::optional<double> TemplateValue::numberValue() const
{
    if (kind() == Kind::Integer)
        return static_cast<double>(std::get<int64_t>(m_storage->value));
    if (kind() == Kind::Number)
        return std::get<double>(m_storage->value);
    // strtod needs the terminating zero that std::string provides, and gives infinity when the
    // digits exceed the range of double.
    if (const std::string* digits = bigIntegerDigits())
        return std::strtod(digits->c_str(), nullptr);
    return std::nullopt;
}

const std::string* TemplateValue::bigIntegerDigits() const
{
    const Digits* digits = m_storage ? std::get_if<Digits>(&m_storage->value) : nullptr;
    return digits ? &digits->text : nullptr;
}

const std::string* TemplateValue::stringValue() const
{
    return m_storage ? std::get_if<std::string>(&m_storage->value) : nullptr;
}

const TemplateValue::Array* TemplateValue::arrayValue() const
{
    return m_storage ? std::get_if<Array>(&m_storage->value) : nullptr;
}

const TemplateValue::Object* TemplateValue::objectValue() const
{
    return m_storage ? std::get_if<Object>(&m_storage->value) : nullptr;
}

// Null means either that this is not an object or that the key is absent; a member whose value is
// null gives a valid pointer. The pointer refers into the shared storage and lasts only as long as
// some value holds it.
const TemplateValue* TemplateValue::member(std::string_view key) const
{
    const Object* members = objectValue();
    if (!members)
        return nullptr;
    for (const auto& [name, value] : *members)
        if (name == key)
            return &value;
    return nullptr;
}

TemplateValue TemplateValue::with(std::string key, TemplateValue value) const
{
    // A value that is not an object counts as an empty one, so the result has just the new member.
    // Appending is enough for an existing key too: the Object constructor moves the new value into
    // the old place.
    Object members = objectValue() ? *objectValue() : Object();
    members.emplace_back(std::move(key), std::move(value));
    return TemplateValue(std::move(members));
}

// Kinds must match, so the integer 1 and the number 1.0 differ, and objects compare member by
// member in order, so the same members in another order are unequal. Copies sharing storage are
// equal at once, even when they hold NaN.
bool operator==(const TemplateValue& a, const TemplateValue& b)
{
    if (a.m_storage == b.m_storage)
        return true;
    if (a.kind() != b.kind())
        return false;
    if (a.kind() == TemplateValue::Kind::Null)
        return true;
    // Both sides have the same kind and it is not Null, so both storage pointers are set.
    return a.m_storage->value == b.m_storage->value;
}

} // namespace vorlex::runtime
