/*
 * Builds, converts, prints and compares the dynamically typed values a running template works on.
 * The alternative stored in m_data is the kind, so a constructor or factory picks the kind by the
 * type it stores. Text, lists, dicts and callables sit behind shared pointers to const data, so
 * copying a Value shares them; a namespace alone shares a Dict that can still change. Container
 * factories work out the nesting depth from their items' stored depths and throw past the limit,
 * which later recursion relies on. Printing goes through repr, equality through compareNumbers for
 * numbers and sameAs for identity.
 */
#include "runtime/JinjaValue.h"

#include "runtime/TokenizerError.h"
#include "runtime/Utf8.h"

#include <QtCore/QChar>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vorlex::runtime::jinja {

// Scans in insertion order and compares keys byte for byte. The pointer refers into members, so a
// later set that appends may leave it dangling.
const Value* Dict::find(std::string_view key) const
{
    for (const auto& [name, value] : members)
        if (name == key)
            return &value;
    return nullptr;
}

// Replacing a value keeps the key's original position, which is also its printing order. The depth
// field is not touched here, so a caller that adds nested values must update it, as setAttribute
// does.
void Dict::set(std::string key, Value value)
{
    for (auto& member : members) {
        if (member.first == key) {
            member.second = std::move(value);
            return;
        }
    }
    members.emplace_back(std::move(key), std::move(value));
}

Value::Value() : m_data(NoneTag{}) {}
Value::Value(bool value) : m_data(value) {}
// Without this overload a plain int would convert equally well to bool, int64_t and double, and
// the call would be ambiguous.
Value::Value(int value) : m_data(static_cast<int64_t>(value)) {}
Value::Value(int64_t value) : m_data(value) {}
Value::Value(double value) : m_data(value) {}
// A string literal would otherwise pick the bool constructor, since pointer to bool is a built-in
// conversion and std::string a user-defined one.
Value::Value(const char* value) : Value(std::string(value)) {}
Value::Value(std::string value) : m_data(std::make_shared<const std::string>(std::move(value))) {}

Value Value::undefined(std::string hint)
{
    Value v;
    v.m_data = UndefinedTag{std::make_shared<const std::string>(std::move(hint))};
    return v;
}

namespace {

// Takes the depth of the deepest item and returns that of the container around it. An item of
// depth 511 gives 512, which still passes; an item of depth 512 throws.
int containerDepth(int deepestItem)
{
    if (deepestItem + 1 > Value::kMaxDepth)
        throw ChatTemplateError("Chat template values nested deeper than " + std::to_string(Value::kMaxDepth) + " levels");
    return deepestItem + 1;
}

// Reads the depth stored in each direct member instead of walking the tree, so the cost grows only
// with the number of members. An empty Dict gives 0 and so becomes a container of depth 1.
int deepestMember(const Dict& members)
{
    int deepest = 0;
    for (const auto& member : members.members)
        deepest = std::max(deepest, member.second.depth());
    return deepest;
}

} // namespace

// The depth is measured before items is moved from; a scan after the move would find nothing to
// measure.
Value Value::list(std::vector<Value> items, bool tuple)
{
    int deepest = 0;
    for (const Value& item : items)
        deepest = std::max(deepest, item.depth());
    Value v;
    v.m_data = std::make_shared<const List>(List{std::move(items), tuple, containerDepth(deepest)});
    return v;
}

Value Value::dict(Dict members)
{
    // Overwrites whatever depth the caller's Dict carried, so callers may fill members directly
    // without keeping depth up to date.
    members.depth = containerDepth(deepestMember(members));
    Value v;
    v.m_data = std::make_shared<const Dict>(std::move(members));
    return v;
}

Value Value::makeNamespace(Dict members)
{
    members.depth = containerDepth(deepestMember(members));
    Value v;
    // The pointer to a non-const Dict selects the Namespace alternative. Copies of this Value
    // share the one Dict, so an attribute set through one copy shows in the others.
    v.m_data = std::make_shared<Dict>(std::move(members));
    return v;
}

int Value::depth() const
{
    switch (kind()) {
    case Kind::List: return list().depth;
    case Kind::Dict: return dict().depth;
    case Kind::Namespace: return namespaceMembers().depth;
    default: return 0;
    }
}

// Can be const because it changes the shared Dict and not the pointer held by this Value.
void Value::setAttribute(std::string name, Value value) const
{
    Dict& members = namespaceMembers();
    // A namespace may come to hold itself; its depth then only grows by the guard below.
    members.depth = std::max(members.depth, containerDepth(value.depth()));
    members.set(std::move(name), std::move(value));
}

Value Value::callable(std::string name, Function function)
{
    Value v;
    v.m_data = std::make_shared<const Callable>(Callable{std::move(name), std::move(function)});
    return v;
}

Value Value::fromDigits(std::string digits)
{
    int64_t value = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Both tests are needed: the first catches overflow, the second text left over after the
    // number. "9223372036854775807" becomes an Int, while "9223372036854775808" is out of range
    // and keeps its digits as a BigInt.
    if (result.ec == std::errc() && result.ptr == digits.data() + digits.size())
        return Value(value);
    Value v;
    v.m_data = std::make_shared<const BigDigits>(BigDigits{std::move(digits)});
    return v;
}

// Copies the data recursively, children first, so list and dict can compute each level's depth
// from finished items.
Value Value::fromTemplate(const TemplateValue& value)
{
    switch (value.kind()) {
    case TemplateValue::Kind::Null:
        return Value();
    case TemplateValue::Kind::Bool:
        return Value(*value.boolValue());
    case TemplateValue::Kind::Integer:
        return Value(*value.intValue());
    case TemplateValue::Kind::Number:
        return Value(*value.numberValue());
    case TemplateValue::Kind::BigInteger:
        return fromDigits(*value.bigIntegerDigits());
    case TemplateValue::Kind::String:
        return Value(*value.stringValue());
    case TemplateValue::Kind::Array: {
        std::vector<Value> items;
        items.reserve(value.arrayValue()->size());
        for (const auto& item : *value.arrayValue())
            items.push_back(fromTemplate(item));
        return list(std::move(items));
    }
    case TemplateValue::Kind::Object: {
        Dict members;
        members.members.reserve(value.objectValue()->size());
        for (const auto& [key, item] : *value.objectValue())
            members.members.emplace_back(key, fromTemplate(item));
        return dict(std::move(members));
    }
    }
    return Value();
}

// Any kind other than Bool or Int, Float included, makes std::get throw std::bad_variant_access.
int64_t Value::integer() const
{
    if (kind() == Kind::Bool)
        return boolean() ? 1 : 0;
    return std::get<int64_t>(m_data);
}

double Value::real() const
{
    if (kind() == Kind::Float)
        return std::get<double>(m_data);
    // The result is the nearest double, so digits are lost here. compareNumbers therefore handles
    // a BigInt from its text and never through this conversion.
    if (kind() == Kind::BigInt)
        return std::strtod(digits().c_str(), nullptr);
    return static_cast<double>(integer());
}

const std::string& Value::undefinedHint() const
{
    return *std::get<UndefinedTag>(m_data).hint;
}

bool Value::truthy() const
{
    switch (kind()) {
    case Kind::Undefined:
    case Kind::None:
        return false;
    case Kind::Bool:
        return boolean();
    case Kind::Int:
        return integer() != 0;
    case Kind::Float:
        // NaN differs from 0.0 and so counts as true, while negative zero counts as false.
        return real() != 0.0;
    case Kind::String:
        return !text().empty();
    case Kind::List:
        return !list().items.empty();
    case Kind::Dict:
        return !dict().members.empty();
    case Kind::Namespace:
    case Kind::Callable:
    // A BigInt cannot be zero, because fromDigits turns zero into an Int.
    case Kind::BigInt:
        return true;
    }
    return false;
}

std::string formatFloat(double value)
{
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    char buffer[64];
    // Without a precision argument to_chars writes the shortest digits that read back as the same
    // double. 1234.5 gives "1.2345e+03", which splits into digits "12345" and exponent 3, so point
    // is 4 and the result "1234.5".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string scientific(buffer, result.ptr);
    // scientific is "[-]d[.ddd]e(+|-)xx": split into sign, digits and the decimal exponent.
    const size_t e = scientific.find('e');
    std::string mantissa = scientific.substr(0, e);
    const int exponent = std::stoi(scientific.substr(e + 1));
    const bool negative = mantissa[0] == '-';
    if (negative)
        mantissa.erase(0, 1);
    std::string digits;
    for (char c : mantissa)
        if (c != '.')
            digits += c;
    const int point = exponent + 1; // digits before the decimal point
    std::string out = negative ? "-" : "";
    // Picks positional or exponent notation. 0.0001 has point -3 and stays positional, 0.00001 has
    // -4 and prints as 1e-05; 1e15 has point 16 and prints in full, 1e16 has 17 and prints as
    // 1e+16.
    if (point > -4 && point <= 16) {
        if (point <= 0) {
            out += "0." + std::string(static_cast<size_t>(-point), '0') + digits;
        } else if (static_cast<size_t>(point) >= digits.size()) {
            // Pads with zeros up to the decimal point: 1500.0 has digits "15" and point 4, giving
            // "1500.0". The ".0" keeps a whole float distinguishable from an integer.
            out += digits + std::string(static_cast<size_t>(point) - digits.size(), '0') + ".0";
        } else {
            out += digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
        }
        return out;
    }
    out += digits[0];
    if (digits.size() > 1) {
        out += '.';
        out.append(digits, 1);
    }
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    const int magnitude = std::abs(exponent);
    // The exponent is written with at least two digits, as in 1e-05, and three where needed, as in
    // 1e+100.
    if (magnitude < 10)
        out += '0';
    out += std::to_string(magnitude);
    return out;
}

namespace {

bool isPrintable(char32_t c)
{
    // Has to come before the category test, which rejects space separators and would have the
    // ordinary space escaped.
    if (c == ' ')
        return true;
    if (c < 0x20 || c == 0x7F)
        return false;
    if (c < 0x7F)
        return true;
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Separator_Space:
        return false;
    default:
        return true;
    }
}

std::string stringRepr(const std::string& text)
{
    const bool hasSingle = text.find('\'') != std::string::npos;
    const bool hasDouble = text.find('"') != std::string::npos;
    // Double quotes are used only if they save escaping: it's prints as "it's". Text holding both
    // kinds gets single quotes, with the inner single quotes escaped.
    const char quote = hasSingle && !hasDouble ? '"' : '\'';
    std::string out(1, quote);
    size_t pos = 0;
    while (pos < text.size()) {
        const char32_t c = utf8::next(text, pos);
        if (c == static_cast<char32_t>(quote) || c == '\\') {
            out += '\\';
            // The cast loses nothing, since a quote or backslash is ASCII.
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (!isPrintable(c)) {
            char escaped[16];
            if (c < 0x100)
                std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned>(c));
            else if (c < 0x10000)
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            else
                std::snprintf(escaped, sizeof escaped, "\\U%08x", static_cast<unsigned>(c));
            out += escaped;
        } else {
            utf8::append(out, c);
        }
    }
    out += quote;
    return out;
}

} // namespace

// Differs from repr only for undefined values, which give empty text, and for strings, which come
// without quotes. Strings inside a container are still quoted, because repr prints its items with
// repr.
std::string Value::str() const
{
    switch (kind()) {
    case Kind::Undefined:
        return {};
    case Kind::String:
        return text();
    default:
        return repr();
    }
}

std::string Value::repr() const
{
    // A namespace that holds itself would print forever.
    thread_local int nesting = 0;
    struct Nesting {
        Nesting()
        {
            if (++nesting > 2 * kMaxDepth) {
                // A constructor that throws never has its destructor run, so the count is taken
                // back by hand. Otherwise every refused print would lower the limit for later ones
                // on this thread.
                --nesting;
                throw ChatTemplateError("A chat template value is nested too deeply to print");
            }
        }
        ~Nesting() { --nesting; }
    } guard;
    switch (kind()) {
    case Kind::Undefined:
        return "Undefined";
    case Kind::None:
        return "None";
    case Kind::Bool:
        return boolean() ? "True" : "False";
    case Kind::Int:
        return std::to_string(integer());
    case Kind::Float:
        return formatFloat(real());
    case Kind::BigInt:
        return digits();
    case Kind::String:
        return stringRepr(text());
    case Kind::List: {
        const List& l = list();
        std::string out = l.tuple ? "(" : "[";
        for (size_t i = 0; i < l.items.size(); ++i) {
            if (i > 0)
                out += ", ";
            out += l.items[i].repr();
        }
        // A tuple of one item prints as (1,) so that it does not read as a parenthesized value.
        if (l.tuple && l.items.size() == 1)
            out += ",";
        return out + (l.tuple ? ")" : "]");
    }
    case Kind::Dict:
    case Kind::Namespace: {
        const Dict& d = kind() == Kind::Dict ? dict() : namespaceMembers();
        std::string out = "{";
        for (size_t i = 0; i < d.members.size(); ++i) {
            if (i > 0)
                out += ", ";
            out += stringRepr(d.members[i].first) + ": " + d.members[i].second.repr();
        }
        out += "}";
        return kind() == Kind::Dict ? out : "<Namespace " + out + ">";
    }
    case Kind::Callable:
        return "<function " + callable().name + ">";
    }
    return {};
}

std::string Value::typeName() const
{
    switch (kind()) {
    case Kind::Undefined: return "Undefined";
    case Kind::None: return "NoneType";
    case Kind::Bool: return "bool";
    case Kind::Int:
    case Kind::BigInt: return "int";
    case Kind::Float: return "float";
    case Kind::String: return "str";
    case Kind::List: return list().tuple ? "tuple" : "list";
    case Kind::Dict: return "dict";
    case Kind::Namespace: return "Namespace";
    case Kind::Callable: return "function";
    }
    return {};
}

// Kinds must match first, so true is not the same as 1 although == finds them equal. Numbers then
// compare by value, which makes NaN differ even from itself. Text and containers compare by
// address: copies of one Value are the same, two separately built equal lists are not.
bool Value::sameAs(const Value& other) const
{
    if (kind() != other.kind())
        return false;
    switch (kind()) {
    case Kind::Undefined:
    case Kind::None:
        return true;
    case Kind::Bool:
        return boolean() == other.boolean();
    case Kind::Int:
    case Kind::Float:
    case Kind::BigInt:
        return *this == other;
    case Kind::String:
        return &text() == &other.text();
    case Kind::List:
        return &list() == &other.list();
    case Kind::Dict:
        return &dict() == &other.dict();
    case Kind::Namespace:
        return &namespaceMembers() == &other.namespaceMembers();
    case Kind::Callable:
        return &callable() == &other.callable();
    }
    return false;
}

namespace {

// Two integers as decimal digits, without leading zeros.
int compareDigits(const std::string& a, const std::string& b)
{
    const bool negative = a[0] == '-';
    if (negative != (b[0] == '-'))
        return negative ? -1 : 1;
    // Without leading zeros the longer text has the larger magnitude, so 100 beats 99 before any
    // digit is compared; equal lengths compare as text. For two negatives the result is flipped:
    // -10 is longer than -9, which gives 1 and then -1.
    int order = a.size() != b.size() ? (a.size() < b.size() ? -1 : 1) : a.compare(b) < 0 ? -1 : a == b ? 0 : 1;
    return negative ? -order : order;
}

// A BigInt against any number.
std::optional<int> compareBig(const std::string& big, const Value& other)
{
    const int sign = big[0] == '-' ? -1 : 1;
    if (other.kind() == Value::Kind::BigInt)
        return compareDigits(big, other.digits());
    // A BigInt lies outside the 64-bit range, so its sign alone tells on which side of any Int or
    // Bool it falls.
    if (other.isIntegral())
        return sign;
    const double x = other.real();
    if (std::isnan(x))
        return std::nullopt;
    // Below 2^63 in size a float lies between the 64-bit integers and any BigInt; above, it
    // is a whole number whose exact digits compare.
    if (std::fabs(x) < 0x1p63)
        return sign;
    if (std::isinf(x))
        return x > 0 ? -1 : 1;
    // The largest double has 309 digits before the point, so sign and terminator fit as well.
    // Infinity and NaN have to be ruled out first, as they print as words and not digits.
    char exact[400];
    std::snprintf(exact, sizeof exact, "%.0f", x);
    return compareDigits(big, exact);
}

} // namespace

std::optional<int> compareNumbers(const Value& a, const Value& b)
{
    const auto order = [](auto x, auto y) { return x < y ? -1 : x > y ? 1 : 0; };
    if (a.kind() == Value::Kind::BigInt)
        return compareBig(a.digits(), b);
    if (b.kind() == Value::Kind::BigInt) {
        // The operands are swapped, so the order is negated; an absent result for NaN stays
        // absent.
        const std::optional<int> reversed = compareBig(b.digits(), a);
        return reversed ? std::optional<int>(-*reversed) : std::nullopt;
    }
    // Integers compare as integers because a double holds whole numbers exactly only up to 2^53,
    // beyond which neighbours could look equal.
    if (a.isIntegral() && b.isIntegral())
        return order(a.integer(), b.integer());
    const double x = a.real(), y = b.real();
    // With NaN both tests in order are false, so without this check it would report 0, meaning
    // equal.
    if (std::isnan(x) || std::isnan(y))
        return std::nullopt;
    return order(x, y);
}

bool operator==(const Value& a, const Value& b)
{
    using Kind = Value::Kind;
    if (a.isNumber() && b.isNumber())
        return compareNumbers(a, b) == 0;
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case Kind::Undefined:
    case Kind::None:
        return true;
    case Kind::String:
        return a.text() == b.text();
    case Kind::List: {
        const List& x = a.list();
        const List& y = b.list();
        // A tuple never equals a list, even with equal items. Comparing the vectors calls this
        // operator again for each pair.
        return x.tuple == y.tuple && x.items == y.items;
    }
    case Kind::Dict: {
        const Dict& x = a.dict();
        const Dict& y = b.dict();
        if (x.members.size() != y.members.size())
            return false;
        // Insertion order does not matter. With distinct keys and equal sizes, finding each member
        // of x in y is enough, and no second pass over y is needed.
        for (const auto& [key, value] : x.members) {
            const Value* other = y.find(key);
            if (!other || !(*other == value))
                return false;
        }
        return true;
    }
    default:
        // Only namespaces and callables get here, and they are equal only if they are the same
        // object. This also keeps a namespace that holds itself from being compared without end.
        return a.sameAs(b);
    }
}

} // namespace vorlex::runtime::jinja
