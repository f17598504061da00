/*
 * Supplies the filters, tests, methods and global functions that a chat template can call, after
 * Jinja and Python. A filter or test name is resolved through its alias table, looked up in a
 * static table and run at once; methods and globals are handed back as callables to be run later.
 * Filters such as map and select call back into the interpreter for each item, so they can run
 * other filters and tests. Strings are UTF-8 and are decoded where a result depends on characters.
 * Errors go through the interpreter's fail, and the code after it relies on fail not returning.
 */
#include "runtime/JinjaBuiltins.h"

#include "foundation/Clock.h"
#include "runtime/JinjaInterpreter.h"
#include "runtime/TokenizerError.h"
#include "runtime/Utf8.h"

#include <QtCore/QString>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <map>

namespace vorlex::runtime::jinja::builtins {

namespace {

// Arguments matched to a parameter list by position or by name, as Python binds them.
class Bound {
public:
    // Each parameter has one slot, in the order of names, and callers read slots by that index, so
    // the list and the indexes passed to get must change together. With an empty list the
    // constructor is only a check that no argument was given: filters without parameters build a
    // temporary Bound and drop it.
    Bound(Interpreter& interpreter, Arguments& arguments, std::string_view function,
          std::initializer_list<std::string_view> names)
        : m_values(names.size())
    {
        if (arguments.positional.size() > names.size())
            interpreter.fail(std::string(function) + "() takes at most " + std::to_string(names.size())
                             + " arguments");
        for (size_t i = 0; i < arguments.positional.size(); ++i)
            m_values[i] = arguments.positional[i];
        for (const auto& [key, value] : arguments.named) {
            const auto it = std::find(names.begin(), names.end(), key);
            if (it == names.end())
                interpreter.fail(std::string(function) + "() got an unexpected keyword argument '" + key + "'");
            m_values[static_cast<size_t>(it - names.begin())] = value;
        }
    }
    bool has(size_t i) const { return m_values[i].has_value(); }
    // The fallback stands in only for an argument that was not given; an explicit none comes back
    // as none. Without a fallback a missing argument reads as none, which callers test with
    // isNone.
    Value get(size_t i, Value fallback = Value()) const { return m_values[i] ? *m_values[i] : fallback; }

private:
    std::vector<std::optional<Value>> m_values;
};

// Nothing is converted here: a number fails rather than turning into its digits. The what text
// opens the error message, so it should name the argument as a template's author knows it.
std::string requireString(Interpreter& interpreter, const Value& value, std::string_view what)
{
    if (!value.isString())
        interpreter.fail(std::string(what) + " must be a string, not '" + value.typeName() + "'");
    return value.text();
}

int64_t requireInt(Interpreter& interpreter, const Value& value, std::string_view what)
{
    // Tested before the general check so that a big integer is reported for its size and not for
    // its type.
    if (value.kind() == Value::Kind::BigInt)
        interpreter.fail(std::string(what) + " does not fit 64 bits");
    if (!value.isIntegral())
        interpreter.fail(std::string(what) + " must be an integer, not '" + value.typeName() + "'");
    return value.integer();
}

// --- Python string operations, on code points ---

std::string toUpper(const std::string& text) { return utf8::toQString(text).toUpper().toStdString(); }
std::string toLower(const std::string& text) { return utf8::toQString(text).toLower().toStdString(); }

// Turns "hELLO" into "Hello": the first code point gets its title case and everything after it is
// lowered. Empty text returns early because cps[0] needs a character.
std::string titleCaseFirst(const std::string& text)
{
    std::u32string cps = utf8::decode(text);
    if (cps.empty())
        return text;
    const std::string rest = toLower(utf8::encode(std::u32string_view(cps).substr(1)));
    std::string out;
    utf8::append(out, QChar::toTitleCase(cps[0]));
    return out + rest;
}

// The characters in chars form a set, not a prefix or suffix: stripping "xy" from "xyxhixy" leaves
// "hi". None or undefined means Python's white space. Callers choose the ends with left and right.
std::string strip(const std::string& text, const Value& chars, bool left, bool right)
{
    const std::u32string cps = utf8::decode(text);
    std::u32string set;
    const bool whitespace = chars.isNone() || chars.isUndefined();
    if (!whitespace)
        set = utf8::decode(chars.text());
    const auto strippable = [&](char32_t c) {
        return whitespace ? utf8::isPythonSpace(c) : set.find(c) != std::u32string::npos;
    };
    // Both loops stop where begin and end meet, so text made wholly of strippable characters gives
    // the empty string.
    size_t begin = 0, end = cps.size();
    if (left)
        while (begin < end && strippable(cps[begin]))
            ++begin;
    if (right)
        while (end > begin && strippable(cps[end - 1]))
            --end;
    return utf8::encode(std::u32string_view(cps).substr(begin, end - begin));
}

// Splits at runs of white space and yields no empty parts. For a split from the right the text is
// reversed, split by the same forward scan, and then each part and the list are turned back: "a b
// c" with maxSplit 1 is scanned as "c b a", gives "c" and "b a", and ends as "a b" and "c".
// Reversing code points rather than bytes keeps the UTF-8 intact. A negative maxSplit means no
// limit.
std::vector<std::string> splitWhitespace(const std::string& text, int64_t maxSplit, bool fromRight)
{
    std::u32string cps = utf8::decode(text);
    if (fromRight)
        std::reverse(cps.begin(), cps.end());
    std::vector<std::u32string> parts;
    size_t i = 0;
    while (i < cps.size()) {
        while (i < cps.size() && utf8::isPythonSpace(cps[i]))
            ++i;
        if (i >= cps.size())
            break;
        // Reached only at the start of a word, so the remainder becomes a last part only when
        // there is one: from the left with maxSplit 1, "a b c" gives "a" and "b c".
        if (maxSplit >= 0 && static_cast<int64_t>(parts.size()) == maxSplit) {
            size_t end = cps.size();
            while (end > i && utf8::isPythonSpace(cps[end - 1]))
                --end;
            parts.push_back(cps.substr(i, end - i));
            break;
        }
        const size_t start = i;
        while (i < cps.size() && !utf8::isPythonSpace(cps[i]))
            ++i;
        parts.push_back(cps.substr(start, i - start));
    }
    std::vector<std::string> out;
    for (auto& part : parts) {
        if (fromRight)
            std::reverse(part.begin(), part.end());
        out.push_back(utf8::encode(part));
    }
    if (fromRight)
        std::reverse(out.begin(), out.end());
    return out;
}

// Searches bytes, which works for UTF-8 because a whole character never matches in the middle of
// another. Unlike the white space split it keeps empty parts: "a,,b" gives "a", "" and "b". The
// separator must not be empty, or the forward search would match at the same place for ever; the
// split method refuses one before calling.
std::vector<std::string> splitOn(const std::string& text, const std::string& separator, int64_t maxSplit, bool fromRight)
{
    std::vector<std::string> out;
    if (!fromRight) {
        size_t start = 0;
        // Each part pushed so far stands for one cut, so the size of out is compared with maxSplit
        // directly. What is left after the last cut is added below the loop, so the result has at
        // least one part.
        while (maxSplit < 0 || static_cast<int64_t>(out.size()) < maxSplit) {
            const size_t at = text.find(separator, start);
            if (at == std::string::npos)
                break;
            out.push_back(text.substr(start, at - start));
            start = at + separator.size();
        }
        out.push_back(text.substr(start));
        return out;
    }
    size_t end = text.size();
    while (maxSplit < 0 || static_cast<int64_t>(out.size()) < maxSplit) {
        // Keeps the subtraction below from wrapping round when less text is left than the
        // separator is long.
        if (end < separator.size())
            break;
        // Starting the search at end minus the separator's length finds only matches that lie
        // wholly in the unsplit part. For "a,b,c" with maxSplit 1, end is 5 and the match is at 3,
        // so "c" is pushed, end becomes 3, and "a,b" follows as the remainder.
        const size_t at = text.rfind(separator, end - separator.size());
        if (at == std::string::npos)
            break;
        out.push_back(text.substr(at + separator.size(), end - at - separator.size()));
        end = at;
    }
    out.push_back(text.substr(0, end));
    std::reverse(out.begin(), out.end());
    return out;
}

// Python's str.splitlines().
std::vector<std::string> splitLines(const std::string& text, bool keepEnds)
{
    std::vector<std::string> lines;
    size_t start = 0, pos = 0;
    while (pos < text.size()) {
        const size_t at = pos;
        const char32_t c = utf8::next(text, pos);
        const bool isBreak = c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x1C || c == 0x1D
            || c == 0x1E || c == 0x85 || c == 0x2028 || c == 0x2029;
        if (!isBreak)
            continue;
        // A carriage return followed by a line feed is one break, so "a\r\nb" has two lines and
        // not three.
        if (c == '\r' && pos < text.size() && text[pos] == '\n')
            ++pos;
        // Here at is where the break starts and pos is just after it, so keepEnds decides only
        // whether the break is part of the line.
        lines.push_back(text.substr(start, (keepEnds ? pos : at) - start));
        start = pos;
    }
    // Text that ends in a break adds no empty last line: "a\n" is one line, and the empty string
    // has none.
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

// Replaces from left to right, at most count times; a negative count means no limit. The search
// goes on after each match in the source, so inserted text is never searched again: replacing "aa"
// with "b" in "aaa" gives "ba". The size is checked as the result grows, because a short template
// can ask for a very long string.
std::string replace(Interpreter& interpreter, const std::string& text, const std::string& from, const std::string& to,
                    int64_t count)
{
    std::string out;
    int64_t done = 0;
    if (from.empty()) {
        // Python inserts the replacement before every character and at the end.
        size_t pos = 0;
        // With "-" as the replacement, "ab" becomes "-a-b-". The loop admits pos equal to the size
        // for the insertion at the end; with a count of 1 the rest is copied after the first
        // insertion, giving "-ab".
        while (pos <= text.size()) {
            if (count >= 0 && done >= count) {
                out += text.substr(pos);
                break;
            }
            out += to;
            ++done;
            if (pos == text.size())
                break;
            // Steps over one whole code point, so that nothing is inserted between the bytes of a
            // character.
            const size_t start = pos;
            utf8::next(text, pos);
            out += text.substr(start, pos - start);
            interpreter.checkSize(out.size());
        }
        return out;
    }
    size_t start = 0;
    while (count < 0 || done < count) {
        const size_t at = text.find(from, start);
        if (at == std::string::npos)
            break;
        out += text.substr(start, at - start);
        out += to;
        interpreter.checkSize(out.size());
        start = at + from.size();
        ++done;
    }
    out += text.substr(start);
    return out;
}

Value stringList(const std::vector<std::string>& parts)
{
    std::vector<Value> items(parts.begin(), parts.end());
    return Value::list(std::move(items));
}

// Empty text gives false, as Python's isdigit() and its kin do, although no character fails the
// predicate.
bool allCodePoints(const std::string& text, bool (*predicate)(char32_t))
{
    if (text.empty())
        return false;
    size_t pos = 0;
    while (pos < text.size())
        if (!predicate(utf8::next(text, pos)))
            return false;
    return true;
}

// Python's islower()/isupper(): at least one cased character and none of the other case.
bool hasCase(const std::string& text, bool upper)
{
    bool cased = false;
    size_t pos = 0;
    while (pos < text.size()) {
        const char32_t c = utf8::next(text, pos);
        if (QChar::isUpper(c) || QChar::isTitleCase(c)) {
            if (!upper)
                return false;
            cased = true;
        } else if (QChar::isLower(c)) {
            if (upper)
                return false;
            cased = true;
        }
    }
    return cased;
}

// Strings count code points, not bytes, and mappings count their members. An undefined value has
// length 0, so a template can measure a variable that was never set.
size_t length(Interpreter& interpreter, const Value& value)
{
    switch (value.kind()) {
    case Value::Kind::Undefined: return 0;
    case Value::Kind::String: return utf8::length(value.text());
    case Value::Kind::List: return value.list().items.size();
    case Value::Kind::Dict: return value.dict().members.size();
    default: interpreter.fail("object of type '" + value.typeName() + "' has no len()");
    }
}

// --- JSON as Python's json.dumps writes it ---

struct JsonStyle {
    // Non-ASCII text is written as it is unless asked otherwise, where json.dumps would escape it
    // by default. The separators are those of Python's one-line form; toJson swaps the item
    // separator when it turns indenting on.
    bool ensureAscii = false;
    bool indented = false;
    std::string indent;
    std::string itemSeparator = ", ";
    std::string keySeparator = ": ";
    bool sortKeys = false;
};

// Writes one quoted string, code point by code point. The short escapes in the switch go straight
// on to the next character through continue, so only the others reach the range check below.
void jsonString(std::string& out, const std::string& text, bool ensureAscii)
{
    out += '"';
    size_t pos = 0;
    char escaped[16];
    while (pos < text.size()) {
        const char32_t c = utf8::next(text, pos);
        switch (c) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        case '\b': out += "\\b"; continue;
        case '\f': out += "\\f"; continue;
        default: break;
        }
        // The remaining control characters are escaped in either mode. In ASCII mode everything
        // above "~" is too, which takes in 0x7F.
        if (c < 0x20 || (ensureAscii && c > 0x7E)) {
            if (c >= 0x10000) {
                const char32_t v = c - 0x10000;
                std::snprintf(escaped, sizeof escaped, "\\u%04x\\u%04x", static_cast<unsigned>(0xD800 + (v >> 10)),
                              static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
            } else {
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            }
            out += escaped;
        } else {
            utf8::append(out, c);
        }
    }
    out += '"';
}

// Nesting deeper than this is refused: namespaces can hold themselves.
constexpr int kMaxJsonDepth = 512;

// Appends value to out, calling itself for members with level one higher; the top value is level
// 0. Kinds without a JSON form, undefined among them, fail instead of being written as null.
void writeJson(Interpreter& interpreter, std::string& out, const Value& value, const JsonStyle& style, int level)
{
    if (level > kMaxJsonDepth)
        interpreter.fail("value nested too deeply for tojson");
    // Does nothing in the one-line style. Otherwise it is called with level + 1 before each item
    // and with level before the closing bracket, which puts that bracket under the line that
    // opened it.
    const auto newline = [&](int depth) {
        if (!style.indented)
            return;
        out += '\n';
        for (int i = 0; i < depth; ++i)
            out += style.indent;
    };
    switch (value.kind()) {
    case Value::Kind::None: out += "null"; break;
    case Value::Kind::Bool: out += value.boolean() ? "true" : "false"; break;
    case Value::Kind::Int: out += std::to_string(value.integer()); break;
    case Value::Kind::BigInt: out += value.digits(); break;
    case Value::Kind::Float: {
        const double d = value.real();
        // NaN and the infinities are spelled as Python does, though strict JSON has no such
        // values.
        out += std::isnan(d) ? "NaN" : std::isinf(d) ? (d > 0 ? "Infinity" : "-Infinity") : formatFloat(d);
        break;
    }
    case Value::Kind::String: jsonString(out, value.text(), style.ensureAscii); break;
    case Value::Kind::List: {
        const auto& items = value.list().items;
        // An empty list is written as "[]" even when indenting, with no line break inside; an
        // empty mapping is treated alike.
        if (items.empty()) {
            out += "[]";
            break;
        }
        out += '[';
        for (size_t i = 0; i < items.size(); ++i) {
            if (i > 0)
                out += style.itemSeparator;
            newline(level + 1);
            writeJson(interpreter, out, items[i], style, level + 1);
        }
        newline(level);
        out += ']';
        break;
    }
    case Value::Kind::Dict: {
        // Pointers let the members be sorted without copying their values or changing the mapping
        // itself. Without sorting they keep the order in which the mapping holds them.
        std::vector<const std::pair<std::string, Value>*> members;
        for (const auto& member : value.dict().members)
            members.push_back(&member);
        if (members.empty()) {
            out += "{}";
            break;
        }
        // Comparing UTF-8 bytes gives the same order as comparing code points, so keys sort as
        // they do in Python.
        if (style.sortKeys)
            std::stable_sort(members.begin(), members.end(), [](auto* a, auto* b) { return a->first < b->first; });
        out += '{';
        for (size_t i = 0; i < members.size(); ++i) {
            if (i > 0)
                out += style.itemSeparator;
            newline(level + 1);
            jsonString(out, members[i]->first, style.ensureAscii);
            out += style.keySeparator;
            writeJson(interpreter, out, members[i]->second, style, level + 1);
        }
        newline(level);
        out += '}';
        break;
    }
    default:
        interpreter.fail("Object of type " + value.typeName() + " is not JSON serializable");
    }
    // Runs after every value, nested ones included, so a large structure is stopped while it is
    // being written and not only at the end.
    interpreter.checkSize(out.size());
}

// Reads the options into a JsonStyle and writes input in one go. The order of the steps matters:
// indent changes the item separator, and an explicit separators argument, read after it, overrides
// that choice.
Value toJson(Interpreter& interpreter, const Value& input, Arguments& arguments)
{
    const Bound args(interpreter, arguments, "tojson", {"ensure_ascii", "indent", "separators", "sort_keys"});
    JsonStyle style;
    style.ensureAscii = args.get(0, Value(false)).truthy();
    const Value indent = args.get(1);
    if (!indent.isNone()) {
        style.indented = true;
        // The space after the comma goes, since a line break follows each comma. An indent of 0 or
        // below still breaks lines but puts no spaces before them; a string is used as the indent
        // itself.
        style.itemSeparator = ",";
        if (indent.isString())
            style.indent = indent.text();
        else
            style.indent = std::string(static_cast<size_t>(std::max<int64_t>(requireInt(interpreter, indent, "indent"), 0)), ' ');
    }
    const Value separators = args.get(2);
    if (!separators.isNone()) {
        if (separators.kind() != Value::Kind::List || separators.list().items.size() != 2)
            interpreter.fail("separators must be a pair of strings");
        style.itemSeparator = requireString(interpreter, separators.list().items[0], "separator");
        style.keySeparator = requireString(interpreter, separators.list().items[1], "separator");
    }
    style.sortKeys = args.get(3, Value(false)).truthy();
    std::string out;
    writeJson(interpreter, out, input, style, 0);
    return Value(std::move(out));
}

// --- filters ---

using FilterFunction = Value (*)(Interpreter&, const Value&, Arguments&);

// Follows a dotted path one lookup at a time, the result of each step being the input of the next.
// For "messages.0.role" it looks up "messages", then the integer 0, then "role". A path without a
// dot is a single lookup.
Value attributePath(Interpreter& interpreter, const Value& item, const std::string& path)
{
    Value value = item;
    size_t start = 0;
    while (true) {
        const size_t dot = path.find('.', start);
        const std::string part = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        int64_t index = 0;
        // Only a part that is a number from end to end becomes an index; "0a" stays a string key
        // because parsing stops before its end.
        const auto parsed = std::from_chars(part.data(), part.data() + part.size(), index);
        if (parsed.ec == std::errc() && parsed.ptr == part.data() + part.size())
            value = interpreter.item(value, Value(index));
        else
            value = interpreter.item(value, Value(part));
        if (dot == std::string::npos)
            return value;
        start = dot + 1;
    }
}

// Folds only strings, and only the key: callers keep the item itself, so sorting or removing
// duplicates never changes the case of what the template sees.
Value sortKey(const Value& value, bool caseSensitive)
{
    if (!caseSensitive && value.isString())
        return Value(toLower(value.text()));
    return value;
}

// Works out each key once, sorts pairs of key and item, and then drops the keys. A none attribute
// sorts by the items themselves. The sort, max and min filters all use it.
std::vector<Value> sorted(Interpreter& interpreter, std::vector<Value> items, bool reverse, bool caseSensitive,
                          const Value& attribute)
{
    std::vector<std::pair<Value, Value>> keyed;
    for (Value& item : items) {
        Value key = attribute.isNone() ? item : attributePath(interpreter, item, attribute.str());
        keyed.emplace_back(sortKey(key, caseSensitive), std::move(item));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
        // Reversing swaps the operands instead of turning the finished list round, so items with
        // equal keys keep their input order in both directions, as with Python's reverse=True.
        return reverse ? interpreter.compare(b.first, a.first) < 0 : interpreter.compare(a.first, b.first) < 0;
    });
    std::vector<Value> out;
    for (auto& [key, item] : keyed)
        out.push_back(std::move(item));
    return out;
}

// Serves select, reject, selectattr and rejectattr; keep tells selecting from rejecting. For
// selectattr("role", "equalto", "user") the attribute is "role", the test is "equalto" and rest
// holds "user" as the test's argument. Without a test name the subject's truth decides.
Value selectOrReject(Interpreter& interpreter, const Value& input, Arguments& arguments, bool byAttribute, bool keep)
{
    std::vector<Value> rest = arguments.positional;
    std::string attribute;
    if (byAttribute) {
        if (rest.empty())
            interpreter.fail("missing attribute name");
        attribute = requireString(interpreter, rest.front(), "attribute");
        rest.erase(rest.begin());
    }
    std::string testName;
    if (!rest.empty()) {
        testName = requireString(interpreter, rest.front(), "test name");
        rest.erase(rest.begin());
        // Checked before the loop, so an unknown test name fails even when the input is empty.
        if (!isTest(testName))
            interpreter.fail("no test named '" + testName + "'");
    }
    std::vector<Value> out;
    for (const Value& item : interpreter.iterate(input)) {
        const Value subject = byAttribute ? attributePath(interpreter, item, attribute) : item;
        bool passes = false;
        if (testName.empty()) {
            passes = subject.truthy();
        } else {
            // Built afresh for each item because applyTest gets it as an object it may change.
            Arguments testArguments{rest, arguments.named};
            passes = interpreter.applyTest(testName, subject, testArguments);
        }
        // The item itself is kept, not the attribute that was tested.
        if (passes == keep)
            out.push_back(item);
    }
    return Value::list(std::move(out));
}

// Works byte by byte, which leaves other characters whole: the five that are replaced are ASCII,
// and no byte of a longer UTF-8 character has an ASCII value.
std::string htmlEscape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&#34;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// Accepts what Python's float() is commonly given: white space around the number, underscores
// between digits, a leading plus, and the words inf, infinity and nan in either case. Anything
// else, trailing text or a number out of double's range included, gives nullopt, and the caller
// picks the fallback.
std::optional<double> parseFloat(const std::string& text)
{
    const std::string trimmed = strip(text, Value(), true, true);
    std::string digits;
    for (char c : trimmed)
        if (c != '_')
            digits += c;
    const std::string lower = toLower(digits);
    const bool negative = !lower.empty() && lower[0] == '-';
    const std::string body = (negative || (!lower.empty() && lower[0] == '+')) ? lower.substr(1) : lower;
    if (body == "inf" || body == "infinity")
        return negative ? -INFINITY : INFINITY;
    if (body == "nan")
        return NAN;
    double value = 0;
    // Steps over a leading plus, which from_chars does not accept; it handles a minus itself.
    const char* first = digits.data() + (!digits.empty() && digits[0] == '+' ? 1 : 0);
    const auto result = std::from_chars(first, digits.data() + digits.size(), value);
    // The whole text must be used up, so "3.5kg" is refused and not read as 3.5.
    if (digits.empty() || result.ec != std::errc() || result.ptr != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

// Built on first use and never changed. The keys are views of string literals, which live as long
// as the program, and the lambdas capture nothing, so they convert to plain function pointers. A
// new filter needs an entry here; alternative names belong in filterAliases.
const std::map<std::string_view, FilterFunction>& filters()
{
    static const std::map<std::string_view, FilterFunction> table = {
        {"abs", [](Interpreter& in, const Value& v, Arguments& a) {
             Bound(in, a, "abs", {});
             if (!v.isNumber())
                 in.fail("bad operand type for abs(): '" + v.typeName() + "'");
             // Dropping the minus sign from the digits avoids any arithmetic on a number beyond 64
             // bits.
             if (v.kind() == Value::Kind::BigInt)
                 return v.digits()[0] == '-' ? Value::fromDigits(v.digits().substr(1)) : v;
             // The smallest 64-bit integer has no positive counterpart in 64 bits, so negating it
             // would overflow. Its digits without the sign, 9223372036854775808, go into a big
             // integer instead.
             if (v.isIntegral() && v.integer() == std::numeric_limits<int64_t>::min())
                 return Value::fromDigits(std::to_string(v.integer()).substr(1));
             if (v.isIntegral())
                 return Value(v.integer() < 0 ? -v.integer() : v.integer());
             return Value(std::fabs(v.real()));
         }},
        {"attr", [](Interpreter& in, const Value& v, Arguments& a) {
             const Bound args(in, a, "attr", {"name"});
             // Uses the interpreter's attribute lookup, where attributePath uses its item lookup,
             // and takes the name whole: a dot in it does not start a path.
             return in.attribute(v, requireString(in, args.get(0), "attribute name"));
         }},
        {"capitalize", [](Interpreter& in, const Value& v, Arguments& a) {
             Bound(in, a, "capitalize", {});
             return Value(titleCaseFirst(v.str()));
         }},
        {"default", [](Interpreter& in, const Value& v, Arguments& a) {
             const Bound args(in, a, "default", {"default_value", "boolean"});
             const bool boolean = args.get(1, Value(false)).truthy();
             // Only an undefined value is replaced unless boolean is set; then every falsy value
             // is, such as an empty string or 0. None counts as defined, so it passes through
             // without boolean.
             if (v.isUndefined() || (boolean && !v.truthy()))
                 return args.get(0, Value(""));
             return v;
         }},
        {"dictsort", [](Interpreter& in, const Value& v, Arguments& a) {
             const Bound args(in, a, "dictsort", {"case_sensitive", "by", "reverse"});
             if (v.kind() != Value::Kind::Dict)
                 in.fail("dictsort expects a mapping");
             // Any other value of by, misspelt ones included, sorts by key.
             const bool byValue = args.get(1, Value("key")).str() == "value";
             const bool caseSensitive = args.get(0, Value(false)).truthy();
             // Holds the sort key beside the finished pair of key and value. The key may be
             // lowered for comparing while the pair keeps the member as it was.
             std::vector<std::pair<Value, Value>> keyed;
             for (const auto& [key, value] : v.dict().members)
                 keyed.emplace_back(sortKey(byValue ? value : Value(key), caseSensitive),
                                    Value::list({Value(key), value}, true));
             const bool reverse = args.get(2, Value(false)).truthy();
             std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& x, const auto& y) {
                 return reverse ? in.compare(y.first, x.first) < 0 : in.compare(x.first, y.first) < 0;
             });
             std::vector<Value> out;
             for (auto& entry : keyed)
                 out.push_back(entry.second);
             return Value::list(std::move(out));
         }},
        {"escape", [](Interpreter& in, const Value& v, Arguments& a) {
             Bound(in, a, "escape", {});
             return Value(htmlEscape(v.str()));
         }},
        {"first", [](Interpreter& in, const Value& v, Arguments& a) {
             Bound(in, a, "first", {});
             const std::vector<Value> items = in.iterate(v);
             // An empty input gives an undefined value that carries a message, not an error, so a
             // template can still test it or give it a default.
             return items.empty() ? Value::undefined("No first item, sequence was empty.") : items.front();
         }},
        {"float", [](Interpreter& in, const Value& v, Arguments& a) {
             const Bound args(in, a, "float", {"default"});
             // Numbers convert directly and strings are parsed. Whatever is left, such as a list,
             // none or text that is no number, gives the default, 0.0 if none was passed.
             if (v.isNumber())
                 return Value(v.real());
             if (v.isString())
                 if (const auto parsed = parseFloat(v.text()))
                     return Value(*parsed);
             return args.get(0, Value(0.0));
         }},
        {"int", [](Interpreter& in, const Value& v, Arguments& a) {
             const Bound args(in, a, "int", {"default", "base"});
             const Value fallback = args.get(0, Value(0));
             // Tries the most exact reading first: integers as they are, then floats, then text as
             // an integer, and last text as a float. A value that fits none of them gives the
             // default and not an error.
             if (v.isIntegral())
                 return Value(v.integer());
             if (v.kind() == Value::Kind::BigInt)
                 return v;
             // The limit of 9.2e18 lies just under the largest 64-bit integer, so the cast, which
             // drops the fraction, stays within range; infinities and NaN are turned away first.
             if (v.kind() == Value::Kind::Float)
                 return std::isfinite(v.real()) && std::fabs(v.real()) < 9.2e18 ? Value(static_cast<int64_t>(v.real())) : fallback;
             if (!v.isString())
                 return fallback;
             const int base = static_cast<int>(requireInt(in, args.get(1, Value(10)), "base"));
             std::string digits;
             for (char c : strip(v.text(), Value(), true, true))
                 if (c != '_')
                     digits += c;
             int64_t value = 0;
             // As in parseFloat, from_chars would stop at a leading plus, so it is stepped over
             // here.
             const char* first = digits.data() + (!digits.empty() && digits[0] == '+' ? 1 : 0);
             const auto result = std::from_chars(first, digits.data() + digits.size(), value, base);
             if (!digits.empty() && result.ec == std::errc() && result.ptr == digits.data() + digits.size())
                 return Value(value);
             // Text such as "3.9" stops the integer parser at the point and lands here, where it
             // is read as a float and cut to 3. Values too large for 64 bits give the fallback.
             if (const auto parsed = parseFloat(v.text()); parsed && std::isfinite(*parsed) && std::fabs(*parsed) < 9.2e18)
                 return Value(static_cast<int64_t>(*parsed));
             return fallback;
         }},
        {"indent", [](Interpreter& in, const Value& v, Arguments& a) {
             const Bound args(in, a, "indent", {"width", "first", "blank"});
             const Value width = args.get(0, Value(4));
             // A string width is itself the prefix; a number gives that many spaces, and a
             // negative one gives none.
             const std::string indention = width.isString()
                 ? width.text()
                 : std::string(static_cast<size_t>(std::max<int64_t>(requireInt(in, width, "width"), 0)), ' ');
             const bool first = args.get(1, Value(false)).truthy();
             const bool blank = args.get(2, Value(false)).truthy();
             // Jinja's rule: the first line stays as it is, unless `first`; blank lines only with `blank`.
             const std::vector<std::string> lines = splitLines(v.str() + "\n", false);
             std::string out;
             // The newline added before splitting closes the last line. Thus "a\n" splits into "a"
             // and an empty line and keeps its final newline, and an empty input gives one empty
             // line.
             for (size_t i = 0; i < lines.size(); ++i) {
                 if (i > 0)
                     out += "\n";
                 // With the defaults and width 4, "a\n\nb" becomes "a\n\n    b": the first line
                 // and the blank one stay bare.
                 if (i == 0 ? first : (blank || !lines[i].empty()))
                     out += indention;
                 out += lines[i];
                 in.checkSize(out.size());
             }
             return Value(std::move(out));
         }},
        {"items", [](Interpreter& in, const Value& v, Arguments& a) {
             Bound(in, a, "items", {});
             // An undefined value gives no pairs, so a loop over a mapping that was never set
             // simply does not run.
             if (v.isUndefined())
                 return Value::list({});
             if (v.kind() != Value::Kind::Dict)
                 in.fail("Can only get item pairs from a mapping.");
             std::vector<Value> out;
             for (const auto& [key, value] : v.dict().members)
                 out.push_back(Value::list({Value(key), value}, true));
             return Value::list(std::move(out));
         }},
        {"join", [](Interpreter& in, const Value& v, Arguments& a) {
             const Bound args(in, a, "join", {"d", "attribute"});
             const std::string separator = args.get(0, Value("")).str();
             const Value attribute = args.get(1);
             std::string out;
             bool firstItem = true;
             for (const Value& item : in.iterate(v)) {
                 if (!firstItem)
                     out += separator;
                 firstItem = false;
                 // Items are turned into text here, so numbers can be joined. The string method of
                 // the same name refuses anything but strings.
                 out += (attribute.isNone() ? item : attributePath(in, item, attribute.str())).str();
                 in.checkSize(out.size());
             }
             return Value(std::move(out));
         }},
        {"last", [](Interpreter& in, const Value& v, Arguments& a) {
             Bound(in, a, "last", {});
             const std::vector<Value> items = in.iterate(v);
             return items.empty() ? Value::undefined("No last item, sequence was empty.") : items.back();
         }},
        {"length", [](Interpreter& in, const Value& v, Arguments& a) {
             Bound(in, a, "length", {});
             return Value(static_cast<int64_t>(length(in, v)));
         }},
        {"list", [](Interpreter& in, const Value& v, Arguments& a) {
             Bound(in, a, "list", {});
             return Value::list(in.iterate(v));
         }},
        {"lower", [](Interpreter& in, const Value& v, Arguments& a) {
             Bound(in, a, "lower", {});
             return Value(toLower(v.str()));
         }},
        {"map", [](Interpreter& in, const Value& v, Arguments& a) {
             std::vector<Value> out;
             const Value* attribute = nullptr;
             const Value* fallback = nullptr;
             // Only the two names of the attribute form are picked out. The pointers refer to
             // values inside a.named, which stays unchanged while they are in use.
             for (const auto& [key, value] : a.named) {
                 if (key == "attribute")
                     attribute = &value;
                 else if (key == "default")
                     fallback = &value;
             }
             // The attribute form comes first and ignores positional arguments. Its default
             // replaces only an attribute that is undefined, not one that is none or empty.
             if (attribute) {
                 for (const Value& item : in.iterate(v)) {
                     Value mapped = attributePath(in, item, attribute->str());
                     out.push_back(mapped.isUndefined() && fallback ? *fallback : mapped);
                 }
                 return Value::list(std::move(out));
             }
             if (a.positional.empty())
                 in.fail("map requires a filter name or attribute=");
             const std::string name = requireString(in, a.positional.front(), "filter name");
             // Checked once before the loop, so a wrong name fails for an empty input as well.
             if (!isFilter(name))
                 in.fail("no filter named '" + name + "'");
             // What follows the filter's name goes on to that filter: map("replace", "a", "b")
             // calls replace with "a" and "b" for each item.
             std::vector<Value> rest(a.positional.begin() + 1, a.positional.end());
             for (const Value& item : in.iterate(v)) {
                 // A fresh copy per item, because applyFilter takes its arguments by non-const
                 // reference.
                 Arguments filterArguments{rest, a.named};
                 out.push_back(in.applyFilter(name, item, filterArguments));
             }
             return Value::list(std::move(out));
         }},
        {"max", [](Interpreter& in, const Value& v, Arguments& a) {
             const Bound args(in, a, "max", {"case_sensitive", "attribute"});
             // The largest key comes first after a reversed sort. Since equal keys keep their
             // order, the earliest of several equal items wins, and it is returned with its own
             // case.
             std::vector<Value> items = sorted(in, in.iterate(v), true, args.get(0, Value(false)).truthy(), args.get(1));
             return items.empty() ? Value::undefined("No aggregated item, sequence was empty.") : items.front();
         }},
        {"min", [](Interpreter& in, const Value& v, Arguments& a) {
             const Bound args(in, a, "min", {"case_sensitive", "attribute"});
             std::vector<Value> items = sorted(in, in.iterate(v), false, args.get(0, Value(false)).truthy(), args.get(1));
             return items.empty() ? Value::undefined("No aggregated item, sequence was empty.") : items.front();
         }},
        {"reject", [](Interpreter& in, const Value& v, Arguments& a) { return selectOrReject(in, v, a, false, false); }},
        {"rejectattr", [](Interpreter& in, const Value& v, Arguments& a) { return selectOrReject(in, v, a, true, false); }},
        {"replace", [](Interpreter& in, const Value& v, Arguments& a) {
             const Bound args(in, a, "replace", {"old", "new", "count"});
             // None, and so a missing count, becomes −1, which replaces every match.
             const Value count = args.get(2);
             return Value(replace(in, v.str(), args.get(0).str(), args.get(1).str(),
                                  count.isNone() ? -1 : requireInt(in, count, "count")));
         }},
        {"reverse", [](Interpreter& in, const Value& v, Arguments& a) {
             Bound(in, a, "reverse", {});
             if (v.isString()) {
                 // Reversed by code point, so characters of several bytes survive. Other inputs
                 // are iterated and come back as a list.
                 std::u32string cps = utf8::decode(v.text());
                 std::reverse(cps.begin(), cps.end());
                 return Value(utf8::encode(cps));
             }
             std::vector<Value> items = in.iterate(v);
             std::reverse(items.begin(), items.end());
             return Value::list(std::move(items));
         }},
        {"round", [](Interpreter& in, const Value& v, Arguments& a) {
             const Bound args(in, a, "round", {"precision", "method"});
             if (!v.isNumber())
                 in.fail("round expects a number");
             const int64_t precision = requireInt(in, args.get(0, Value(0)), "precision");
             const std::string method = args.get(1, Value("common")).str();
             // Whole numbers are already round and return at once. Going through double would lose
             // digits beyond 2 to the power of 53.
             if (v.isIntegral() && method == "common")
                 return Value(v.integer());
             if (v.kind() == Value::Kind::BigInt && method == "common")
                 return v;
             // Shifts the wanted decimals in front of the point and back again: 3.14159 with
             // precision 2 becomes 314.159, rounds to 314 and returns 3.14.
             const double scale = std::pow(10.0, static_cast<double>(precision));
             const double x = v.real() * scale;
             double rounded = 0;
             // In the default rounding mode nearbyint sends halves to the even neighbour, so 2.5
             // gives 2 and 3.5 gives 4, as Python's round() does.
             if (method == "common")
                 rounded = std::nearbyint(x);
             else if (method == "ceil")
                 rounded = std::ceil(x);
             else if (method == "floor")
                 rounded = std::floor(x);
             else
                 in.fail("method must be 'common', 'ceil' or 'floor'");
             return Value(rounded / scale);
         }},
        {"safe", [](Interpreter& in, const Value& v, Arguments& a) {
             Bound(in, a, "safe", {});
             // Only turns the value into a string; the result carries no mark, so a later escape
             // still replaces its special characters.
             return Value(v.str());
         }},
        {"select", [](Interpreter& in, const Value& v, Arguments& a) { return selectOrReject(in, v, a, false, true); }},
        {"selectattr", [](Interpreter& in, const Value& v, Arguments& a) { return selectOrReject(in, v, a, true, true); }},
        {"sort", [](Interpreter& in, const Value& v, Arguments& a) {
             const Bound args(in, a, "sort", {"reverse", "case_sensitive", "attribute"});
             return Value::list(sorted(in, in.iterate(v), args.get(0, Value(false)).truthy(),
                                       args.get(1, Value(false)).truthy(), args.get(2)));
         }},
        {"string", [](Interpreter& in, const Value& v, Arguments& a) {
             Bound(in, a, "string", {});
             return Value(v.str());
         }},
        {"sum", [](Interpreter& in, const Value& v, Arguments& a) {
             const Bound args(in, a, "sum", {"attribute", "start"});
             // An empty input returns start itself, 0 by default.
             Value total = args.get(1, Value(0));
             const Value attribute = args.get(0);
             for (const Value& item : in.iterate(v)) {
                 const Value addend = attribute.isNone() ? item : attributePath(in, item, attribute.str());
                 // Checked before each addition because the interpreter's + may mean more than
                 // adding numbers. A start value that is no number fails at the first item.
                 if (!total.isNumber() || !addend.isNumber())
                     in.fail("sum expects numbers");
                 total = in.binary("+", total, addend);
             }
             return total;
         }},
        {"title", [](Interpreter& in, const Value& v, Arguments& a) {
             Bound(in, a, "title", {});
             // Jinja's rule: a word starts after "-", white space or an opening bracket.
             const std::u32string cps = utf8::decode(v.str());
             std::string out;
             size_t i = 0;
             while (i < cps.size()) {
                 const auto separator = [](char32_t c) {
                     return c == '-' || c == '(' || c == '{' || c == '[' || c == '<' || utf8::isPythonSpace(c);
                 };
                 // Takes the longest run in which all characters are separators or none is, so
                 // each pass handles either one gap or one word.
                 size_t end = i;
                 const bool isSeparator = separator(cps[i]);
                 while (end < cps.size() && separator(cps[end]) == isSeparator)
                     ++end;
                 const std::u32string piece = cps.substr(i, end - i);
                 if (isSeparator) {
                     out += utf8::encode(piece);
                 } else {
                     // Only the first character of a word is raised and the rest is lowered, so
                     // "it's NEW" becomes "It's New". The string method title() differs: it starts
                     // a new word after the apostrophe.
                     out += toUpper(utf8::encode(piece.substr(0, 1)));
                     out += toLower(utf8::encode(piece.substr(1)));
                 }
                 i = end;
             }
             return Value(std::move(out));
         }},
        {"tojson", toJson},
        {"trim", [](Interpreter& in, const Value& v, Arguments& a) {
             const Bound args(in, a, "trim", {"chars"});
             return Value(strip(v.str(), args.get(0), true, true));
         }},
        {"unique", [](Interpreter& in, const Value& v, Arguments& a) {
             const Bound args(in, a, "unique", {"case_sensitive", "attribute"});
             const bool caseSensitive = args.get(0, Value(false)).truthy();
             const Value attribute = args.get(1);
             // Holds the keys met so far, beside the items kept. Keys are compared with ==, one
             // after another, so the time grows with the square of the number of distinct items.
             std::vector<Value> seen;
             std::vector<Value> out;
             for (const Value& item : in.iterate(v)) {
                 const Value key = sortKey(attribute.isNone() ? item : attributePath(in, item, attribute.str()), caseSensitive);
                 // The first item of each key is kept as written: "a", "A" and "b" give "a" and
                 // "b" unless case_sensitive is set.
                 if (std::find(seen.begin(), seen.end(), key) != seen.end())
                     continue;
                 seen.push_back(key);
                 out.push_back(item);
             }
             return Value::list(std::move(out));
         }},
        {"upper", [](Interpreter& in, const Value& v, Arguments& a) {
             Bound(in, a, "upper", {});
             return Value(toUpper(v.str()));
         }},
    };
    return table;
}

// Short names and the table entries they stand for. Each target must be a key of filters(), since
// an alias is resolved once and not followed further.
const std::map<std::string_view, std::string_view>& filterAliases()
{
    static const std::map<std::string_view, std::string_view> table = {
        {"count", "length"}, {"d", "default"}, {"e", "escape"}};
    return table;
}

// --- tests ---

using TestFunction = bool (*)(Interpreter&, const Value&, const Value&);

// Each test gets the tested value and at most one argument, which is undefined when the template
// gave none. Tests that take no argument leave that parameter unnamed, so one passed to them is
// ignored.
const std::map<std::string_view, TestFunction>& tests()
{
    using K = Value::Kind;
    // In the entry for "in" the operands are swapped, because contains takes the container first.
    // The test for odd compares with != 0 and not with 1, since −3 % 2 is −1 in C++. Booleans are
    // a kind of their own, so true is not an integer here.
    static const std::map<std::string_view, TestFunction> table = {
        {"boolean", [](Interpreter&, const Value& v, const Value&) { return v.kind() == K::Bool; }},
        {"callable", [](Interpreter&, const Value& v, const Value&) { return v.kind() == K::Callable || v.isUndefined(); }},
        {"defined", [](Interpreter&, const Value& v, const Value&) { return !v.isUndefined(); }},
        {"divisibleby", [](Interpreter& in, const Value& v, const Value& n) {
             const int64_t d = requireInt(in, n, "divisor");
             // Tested first because a remainder by zero is undefined in C++, where Python raises
             // an error.
             if (d == 0)
                 in.fail("integer division or modulo by zero");
             return requireInt(in, v, "value") % d == 0;
         }},
        {"eq", [](Interpreter&, const Value& v, const Value& o) { return v == o; }},
        {"escaped", [](Interpreter&, const Value&, const Value&) { return false; }},
        {"even", [](Interpreter& in, const Value& v, const Value&) { return requireInt(in, v, "value") % 2 == 0; }},
        {"false", [](Interpreter&, const Value& v, const Value&) { return v.kind() == K::Bool && !v.boolean(); }},
        {"filter", [](Interpreter&, const Value& v, const Value&) { return v.isString() && isFilter(v.text()); }},
        {"float", [](Interpreter&, const Value& v, const Value&) { return v.kind() == K::Float; }},
        {"ge", [](Interpreter& in, const Value& v, const Value& o) { return in.compare(v, o) >= 0; }},
        {"gt", [](Interpreter& in, const Value& v, const Value& o) { return in.compare(v, o) > 0; }},
        {"in", [](Interpreter& in, const Value& v, const Value& o) { return in.contains(o, v); }},
        {"integer", [](Interpreter&, const Value& v, const Value&) { return v.kind() == K::Int || v.kind() == K::BigInt; }},
        {"iterable", [](Interpreter&, const Value& v, const Value&) {
             return v.isUndefined() || v.isString() || v.kind() == K::List || v.kind() == K::Dict;
         }},
        {"le", [](Interpreter& in, const Value& v, const Value& o) { return in.compare(v, o) <= 0; }},
        {"lower", [](Interpreter&, const Value& v, const Value&) { return hasCase(v.str(), false); }},
        {"lt", [](Interpreter& in, const Value& v, const Value& o) { return in.compare(v, o) < 0; }},
        {"mapping", [](Interpreter&, const Value& v, const Value&) { return v.kind() == K::Dict; }},
        {"ne", [](Interpreter&, const Value& v, const Value& o) { return !(v == o); }},
        {"none", [](Interpreter&, const Value& v, const Value&) { return v.isNone(); }},
        {"number", [](Interpreter&, const Value& v, const Value&) { return v.isNumber(); }},
        {"odd", [](Interpreter& in, const Value& v, const Value&) { return requireInt(in, v, "value") % 2 != 0; }},
        {"sameas", [](Interpreter&, const Value& v, const Value& o) { return v.sameAs(o); }},
        {"sequence", [](Interpreter&, const Value& v, const Value&) {
             // As in Jinja, strings and mappings count as sequences too, so a template that wants
             // lists alone has to rule out both.
             return v.isUndefined() || v.isString() || v.kind() == K::List || v.kind() == K::Dict;
         }},
        {"string", [](Interpreter&, const Value& v, const Value&) { return v.isString(); }},
        {"test", [](Interpreter&, const Value& v, const Value&) { return v.isString() && isTest(v.text()); }},
        {"true", [](Interpreter&, const Value& v, const Value&) { return v.kind() == K::Bool && v.boolean(); }},
        {"undefined", [](Interpreter&, const Value& v, const Value&) { return v.isUndefined(); }},
        {"upper", [](Interpreter&, const Value& v, const Value&) { return hasCase(v.str(), true); }},
    };
    return table;
}

// The operator spellings let a template name a comparison as text, as in selectattr("n", ">=", 3).
const std::map<std::string_view, std::string_view>& testAliases()
{
    static const std::map<std::string_view, std::string_view> table = {
        {"==", "eq"}, {"equalto", "eq"}, {"!=", "ne"}, {"<", "lt"}, {"lessthan", "lt"}, {"<=", "le"},
        {">", "gt"}, {"greaterthan", "gt"}, {">=", "ge"}};
    return table;
}

// A name that is no alias comes back as it is, so the result is either a view of the caller's name
// or of a literal, and must not outlive the former.
std::string_view resolve(std::string_view name, const std::map<std::string_view, std::string_view>& aliases)
{
    const auto it = aliases.find(name);
    return it == aliases.end() ? name : it->second;
}

// --- methods ---

Value boundMethod(const Value& receiver, const std::string& name,
                  Value (*body)(Interpreter&, const Value&, const std::string&, Arguments&))
{
    // The lambda keeps its own receiver and name, so the callable can be stored and called after
    // the expression that made it is gone. The name goes along because one body serves all methods
    // of a type and chooses by it.
    return Value::callable(name, [receiver, name, body](Interpreter& in, Arguments& a) { return body(in, receiver, name, a); });
}

// Takes one string or a list of them, as Python's startswith takes a tuple, and is true when at
// least one fits; an empty list gives false.
bool matchesAffix(Interpreter& in, const std::string& text, const Value& affix, bool prefix)
{
    const auto one = [&](const Value& candidate) {
        const std::string part = requireString(in, candidate, prefix ? "startswith argument" : "endswith argument");
        // Without this check the subtraction for a suffix would wrap round when the affix is
        // longer than the text.
        if (part.size() > text.size())
            return false;
        return prefix ? text.compare(0, part.size(), part) == 0
                      : text.compare(text.size() - part.size(), part.size(), part) == 0;
    };
    if (affix.kind() == Value::Kind::List)
        return std::any_of(affix.list().items.begin(), affix.list().items.end(), one);
    return one(affix);
}

// Carries out every name in kStringMethods by comparing it branch by branch. Names that no branch
// claims fall through to the last line, which answers for islower and isupper, so a new method
// needs its branch as well as its entry in that list.
Value stringMethod(Interpreter& in, const Value& self, const std::string& name, Arguments& a)
{
    const std::string& text = self.text();
    if (name == "startswith" || name == "endswith") {
        const Bound args(in, a, name, {"prefix"});
        return Value(matchesAffix(in, text, args.get(0), name == "startswith"));
    }
    if (name == "strip" || name == "lstrip" || name == "rstrip") {
        const Bound args(in, a, name, {"chars"});
        const Value chars = args.get(0);
        // The returned copy is not needed: the call only makes sure that strip gets a string or
        // none.
        if (!chars.isNone())
            requireString(in, chars, "chars");
        // Each one-sided name switches off the other side, so lstrip leaves the right end alone
        // and strip works on both.
        return Value(strip(text, chars, name != "rstrip", name != "lstrip"));
    }
    if (name == "split" || name == "rsplit") {
        const Bound args(in, a, name, {"sep", "maxsplit"});
        const Value separator = args.get(0);
        const int64_t maxSplit = requireInt(in, args.get(1, Value(-1)), "maxsplit");
        // Without a separator Python splits at runs of white space and drops empty parts, which is
        // another rule than splitting on a single space.
        if (separator.isNone())
            return stringList(splitWhitespace(text, maxSplit, name == "rsplit"));
        const std::string sep = requireString(in, separator, "separator");
        // An empty separator is an error in Python too, and splitOn could not make progress with
        // one.
        if (sep.empty())
            in.fail("empty separator");
        return stringList(splitOn(text, sep, maxSplit, name == "rsplit"));
    }
    if (name == "replace") {
        const Bound args(in, a, name, {"old", "new", "count"});
        return Value(replace(in, text, requireString(in, args.get(0), "old"), requireString(in, args.get(1), "new"),
                             requireInt(in, args.get(2, Value(-1)), "count")));
    }
    if (name == "upper" || name == "lower" || name == "capitalize" || name == "title") {
        Bound(in, a, name, {});
        if (name == "upper")
            return Value(toUpper(text));
        if (name == "lower")
            return Value(toLower(text));
        if (name == "capitalize")
            return Value(titleCaseFirst(text));
        // str.title(): a cased character after an uncased one starts a word.
        std::string out;
        // Tells whether the character before this one was cased, judged on the source text and not
        // on the converted output. In "it's" the apostrophe is uncased, so the s after it starts a
        // word and the result is "It'S", as in Python.
        bool previousCased = false;
        size_t pos = 0;
        while (pos < text.size()) {
            const char32_t c = utf8::next(text, pos);
            utf8::append(out, previousCased ? QChar::toLower(c) : QChar::toTitleCase(c));
            previousCased = QChar::isLower(c) || QChar::isUpper(c) || QChar::isTitleCase(c);
        }
        return Value(std::move(out));
    }
    if (name == "find" || name == "rfind" || name == "count") {
        const Bound args(in, a, name, {"sub"});
        const std::string sub = requireString(in, args.get(0), "substring");
        if (name == "count") {
            // Python counts an empty string once before each character and once at the end, so
            // "ab" gives 3. It must return here, because the loop below would find an empty match
            // at the same place for ever.
            if (sub.empty())
                return Value(static_cast<int64_t>(utf8::length(text) + 1));
            int64_t count = 0;
            // Goes on behind each match, so matches do not overlap: "aa" occurs twice in "aaaa".
            for (size_t at = text.find(sub); at != std::string::npos; at = text.find(sub, at + sub.size()))
                ++count;
            return Value(count);
        }
        const size_t at = name == "find" ? text.find(sub) : text.rfind(sub);
        // The search gives a byte offset, while templates count characters, so the code points
        // before the match are counted. In "héllo" the first "l" is at byte 3, and the two
        // characters before it make the answer 2.
        return Value(at == std::string::npos ? int64_t{-1} : static_cast<int64_t>(utf8::length(text.substr(0, at))));
    }
    if (name == "join") {
        const Bound args(in, a, name, {"iterable"});
        std::string out;
        bool firstItem = true;
        for (const Value& item : in.iterate(args.get(0))) {
            if (!firstItem)
                out += text;
            firstItem = false;
            // Like Python's str.join, this fails on an item that is not a string.
            out += requireString(in, item, "join item");
            in.checkSize(out.size());
        }
        return Value(std::move(out));
    }
    if (name == "splitlines") {
        const Bound args(in, a, name, {"keepends"});
        return stringList(splitLines(text, args.get(0, Value(false)).truthy()));
    }
    // isdigit, isalpha, isalnum, isspace, islower, isupper
    Bound(in, a, name, {});
    if (name == "isdigit")
        return Value(allCodePoints(text, [](char32_t c) { return QChar::isDigit(c); }));
    if (name == "isalpha")
        return Value(allCodePoints(text, [](char32_t c) { return QChar::isLetter(c); }));
    if (name == "isalnum")
        return Value(allCodePoints(text, [](char32_t c) { return QChar::isLetterOrNumber(c); }));
    if (name == "isspace")
        return Value(allCodePoints(text, utf8::isPythonSpace));
    // Only islower and isupper are left at this point, so comparing with one of them settles both.
    return Value(hasCase(text, name == "isupper"));
}

// Answers get, keys, values and items. The last three return lists filled at the time of the call,
// in the order in which the mapping holds its members.
Value dictMethod(Interpreter& in, const Value& self, const std::string& name, Arguments& a)
{
    if (name == "get") {
        const Bound args(in, a, name, {"key", "default"});
        const Value key = args.get(0);
        // Members are stored under strings, so a key of another kind cannot be present and goes
        // straight to the default, which is none if not given.
        if (key.isString())
            if (const Value* value = self.dict().find(key.text()))
                return *value;
        return args.get(1);
    }
    Bound(in, a, name, {});
    std::vector<Value> out;
    for (const auto& [key, value] : self.dict().members) {
        // Anything but keys and values is taken as items, so a name added to kDictMethods needs
        // its own branch here.
        if (name == "keys")
            out.emplace_back(key);
        else if (name == "values")
            out.push_back(value);
        else
            out.push_back(Value::list({Value(key), value}, true));
    }
    return Value::list(std::move(out));
}

// The names that method() hands out as callables. This list decides what exists, and stringMethod
// what it does, so the two have to change together.
const std::vector<std::string_view> kStringMethods = {
    "startswith", "endswith", "strip", "lstrip", "rstrip", "split", "rsplit", "replace", "upper", "lower",
    "capitalize", "title", "find", "rfind", "count", "join", "splitlines", "isdigit", "isalpha", "isalnum",
    "isspace", "islower", "isupper"};
const std::vector<std::string_view> kDictMethods = {"get", "items", "keys", "values"};
// These are not offered by method(); the list only lets isMutatingMethod recognise them on a
// mapping.
const std::vector<std::string_view> kDictMutators = {"clear", "pop", "popitem", "setdefault", "update"};

bool listed(const std::vector<std::string_view>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// --- globals ---

Value range(Interpreter& in, Arguments& a)
{
    // Keyword arguments are refused, as by Python's range.
    if (!a.named.empty() || a.positional.empty() || a.positional.size() > 3)
        in.fail("range expects 1 to 3 integer arguments");
    int64_t start = 0, stop = 0, step = 1;
    if (a.positional.size() == 1) {
        stop = requireInt(in, a.positional[0], "range argument");
    } else {
        start = requireInt(in, a.positional[0], "range argument");
        stop = requireInt(in, a.positional[1], "range argument");
        if (a.positional.size() == 3)
            step = requireInt(in, a.positional[2], "range argument");
    }
    if (step == 0)
        in.fail("range() arg 3 must not be zero");
    // The same bound as Jinja's sandbox.
    constexpr int64_t kMaxRange = 100000;
    std::vector<Value> items;
    // The sign of step chooses the comparison, so range(5, 0, -2) gives 5, 3 and 1, and a start
    // already past stop gives an empty list.
    for (int64_t i = start; step > 0 ? i < stop : i > stop; i += step) {
        // Tested before an item is added, so exactly 100000 items pass and one more fails. The
        // items are all stored in a list, so the bound also limits memory.
        if (static_cast<int64_t>(items.size()) >= kMaxRange)
            in.fail("range too big: at most 100000 items");
        items.emplace_back(i);
    }
    return Value::list(std::move(items));
}

// Gathers members as Python's dict() does for a call such as dict(base, a=1): the mapping first,
// then the keyword arguments in turn. The function name serves only the messages.
Dict keywordDict(Interpreter& in, Arguments& a, std::string_view function)
{
    Dict members;
    if (a.positional.size() > 1)
        in.fail(std::string(function) + "() takes at most one positional argument");
    if (!a.positional.empty()) {
        if (a.positional[0].kind() != Value::Kind::Dict)
            in.fail(std::string(function) + "() expects a mapping");
        members = a.positional[0].dict();
    }
    for (const auto& [key, value] : a.named)
        members.set(key, value);
    return members;
}

// Formats the current local time with the C library's strftime, so the template's format uses its
// % codes.
Value strftimeNow(Interpreter& in, Arguments& a)
{
    const Bound args(in, a, "strftime_now", {"format"});
    const std::string format = requireString(in, args.get(0), "format");
    const QDateTime local = Clock::sharedNow().toLocalTime();
    // The C structure counts differently from Qt: years from 1900, and months and days of the year
    // from 0, hence the subtractions below. Days of the month start at 1 in both.
    std::tm tm{};
    tm.tm_year = local.date().year() - 1900;
    tm.tm_mon = local.date().month() - 1;
    tm.tm_mday = local.date().day();
    tm.tm_hour = local.time().hour();
    tm.tm_min = local.time().minute();
    tm.tm_sec = local.time().second();
    // Qt numbers Monday 1 to Sunday 7 and C numbers Sunday 0 to Saturday 6; the remainder changes
    // only Sunday, from 7 to 0.
    tm.tm_wday = local.date().dayOfWeek() % 7;
    tm.tm_yday = local.date().dayOfYear() - 1;
    // A negative value says that it is not known whether daylight saving time is in force.
    tm.tm_isdst = -1;
    char buffer[512];
    const size_t written = std::strftime(buffer, sizeof buffer, format.c_str(), &tm);
    // Uses the returned length and not the terminator, because strftime returns 0 and leaves the
    // buffer's content unspecified when the text does not fit; the result is then the empty
    // string.
    return Value(std::string(buffer, written));
}

} // namespace

// Accepts aliases as well as table names, so it agrees with what filter() can run. The map filter
// and the test named "filter" ask it before a name is used.
bool isFilter(std::string_view name)
{
    return filters().count(resolve(name, filterAliases())) > 0;
}

bool isTest(std::string_view name)
{
    return tests().count(resolve(name, testAliases())) > 0;
}

// Looks the name up and runs it. The error quotes the name as the template wrote it, not the one
// an alias resolved to.
Value filter(Interpreter& interpreter, std::string_view name, const Value& input, Arguments& arguments)
{
    const auto it = filters().find(resolve(name, filterAliases()));
    if (it == filters().end())
        interpreter.fail("no filter named '" + std::string(name) + "'");
    return it->second(interpreter, input, arguments);
}

bool test(Interpreter& interpreter, std::string_view name, const Value& input, Arguments& arguments)
{
    const auto it = tests().find(resolve(name, testAliases()));
    if (it == tests().end())
        interpreter.fail("no test named '" + std::string(name) + "'");
    // The table's functions have room for a single argument, so more cannot be passed on, and
    // keyword arguments have no name to match.
    if (!arguments.named.empty() || arguments.positional.size() > 1)
        interpreter.fail("test '" + std::string(name) + "' takes at most one argument");
    // A missing argument is passed as undefined, so a test that needs one decides itself how to
    // treat that: divisibleby fails because it needs an integer, while eq simply compares.
    const Value other = arguments.positional.empty() ? Value::undefined("missing test argument") : arguments.positional[0];
    return it->second(interpreter, input, other);
}

// Gives back the method tied to its receiver without calling it; arguments are checked only when
// the callable runs. No value means that the receiver's kind has no such method.
std::optional<Value> method(const Value& receiver, const std::string& name)
{
    if (receiver.isString() && listed(kStringMethods, name))
        return boundMethod(receiver, name, stringMethod);
    if (receiver.kind() == Value::Kind::Dict && listed(kDictMethods, name))
        return boundMethod(receiver, name, dictMethod);
    return std::nullopt;
}

// True only for a mapping, so a caller can tell an attempt to change one from a name that does not
// exist.
bool isMutatingMethod(const Value& receiver, const std::string& name)
{
    return receiver.kind() == Value::Kind::Dict && listed(kDictMutators, name);
}

// Gives the function for a global name, or no value, which leaves it to the caller to treat the
// name as unknown.
std::optional<Value> global(const std::string& name)
{
    if (name == "range")
        return Value::callable(name, range);
    if (name == "namespace")
        return Value::callable(name, [](Interpreter& in, Arguments& a) {
            // The members are gathered as for dict, but the interpreter makes the object, so the
            // result is its namespace and not a plain mapping.
            return in.makeNamespace(keywordDict(in, a, "namespace"));
        });
    if (name == "dict")
        return Value::callable(name, [](Interpreter& in, Arguments& a) { return Value::dict(keywordDict(in, a, "dict")); });
    if (name == "raise_exception")
        return Value::callable(name, [](Interpreter& in, Arguments& a) -> Value {
            const Bound args(in, a, "raise_exception", {"message"});
            // Throws the template's own message directly instead of going through the
            // interpreter's fail. As the body never returns, the lambda has to state its return
            // type, or it would be taken as void.
            throw ChatTemplateError(args.get(0).str());
        });
    if (name == "strftime_now")
        return Value::callable(name, strftimeNow);
    return std::nullopt;
}

} // namespace vorlex::runtime::jinja::builtins
