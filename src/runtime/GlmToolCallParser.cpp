/*
 * Turns the text of one GLM call into a ToolCall. readBlock takes the name from before the first
 * key, then has take() cut keys and values in turn until only white space is left, and
 * isStringArgument decides whether a value may be read as JSON. A part out of place makes the
 * whole call none, so no call comes out with some arguments missing.
 */
#include "runtime/GlmToolCallParser.h"

namespace vorlex::runtime {
namespace {
constexpr std::string_view kKeyOpen = "<arg_key>";
constexpr std::string_view kKeyClose = "</arg_key>";
constexpr std::string_view kValueOpen = "<arg_value>";
constexpr std::string_view kValueClose = "</arg_value>";
constexpr std::string_view kSpace = " \t\r\n";

// The text between open and close at the start of rest (after white space), which then
// moves past close; none when rest does not start so.
std::optional<std::string_view> take(std::string_view& rest, std::string_view open, std::string_view close)
{
    // rest is changed only on success; a failed attempt leaves it where it was.
    const size_t start = rest.find_first_not_of(kSpace);
    if (start == std::string_view::npos || rest.substr(start, open.size()) != open)
        return std::nullopt;
    const size_t end = rest.find(close, start + open.size());
    if (end == std::string_view::npos)
        return std::nullopt;
    const std::string_view inside = rest.substr(start + open.size(), end - start - open.size());
    rest.remove_prefix(end + close.size());
    return inside;
}
} // namespace

std::optional<ToolCall> GlmToolCallParser::readBlock(std::string_view body) const
{
    // Without a key the whole body is the name, and the call gets an empty argument object.
    const size_t firstKey = body.find(kKeyOpen);
    const std::string name(trimmed(body.substr(0, firstKey)));
    if (name.empty() || name.find_first_of("<>") != std::string::npos || name.find_first_of(kSpace) != std::string::npos)
        return std::nullopt;
    ToolCall call{name, TemplateValue::Object{}, std::nullopt};
    TemplateValue::Object arguments;
    std::string_view rest = firstKey == std::string_view::npos ? std::string_view() : body.substr(firstKey);
    while (!trimmed(rest).empty()) {
        const auto key = take(rest, kKeyOpen, kKeyClose);
        // The value is sought only after a key was read, so the one test below covers both.
        const auto value = key ? take(rest, kValueOpen, kValueClose) : std::nullopt;
        if (!value)
            return std::nullopt;
        const std::string k(trimmed(*key));
        std::optional<TemplateValue> parsed;
        // With 42 as the value, a "string" argument stays text and another becomes a number. Text
        // that is not JSON is kept untrimmed.
        if (!isStringArgument(name, k))
            parsed = parseJson(*value);
        arguments.emplace_back(k, parsed ? std::move(*parsed) : TemplateValue(*value));
    }
    call.arguments = TemplateValue(std::move(arguments));
    return call;
}

bool GlmToolCallParser::isStringArgument(const std::string& tool, const std::string& key) const
{
    for (const TemplateValue& t : m_tools) {
        const TemplateValue* function = t.member("function");
        const TemplateValue* name = function ? function->member("name") : nullptr;
        // The first tool of that name decides; later ones are not looked at.
        if (!name || !name->stringValue() || *name->stringValue() != tool)
            continue;
        const TemplateValue* parameters = function->member("parameters");
        const TemplateValue* properties = parameters ? parameters->member("properties") : nullptr;
        const TemplateValue* property = properties ? properties->member(key) : nullptr;
        const TemplateValue* type = property ? property->member("type") : nullptr;
        // A type that is not itself a string, such as a list of types, counts as not "string".
        return type && type->stringValue() && *type->stringValue() == "string";
    }
    return false;
}

} // namespace vorlex::runtime
