#include "runtime/GlmToolCallParser.h"

namespace vorlex::runtime {
namespace {
constexpr std::string_view kMarkerText[] = {"<tool_call>", "</tool_call>", "<arg_key>", "</arg_key>", "<arg_value>",
                                            "</arg_value>"};
constexpr std::string_view kSpace = " \t\r\n";
} // namespace

std::optional<GlmToolCallParser::Markers> GlmToolCallParser::markersOf(const RuntimeTokenizer& tokenizer)
{
    Markers markers{};
    for (int m = 0; m < MarkerCount; ++m) {
        const auto id = tokenizer.tokenToId(kMarkerText[m]);
        if (!id)
            return std::nullopt;
        markers[size_t(m)] = *id;
    }
    return markers;
}

std::vector<GenerationEvent> GlmToolCallParser::addToken(int32_t token, std::string_view text)
{
    std::vector<GenerationEvent> events;
    int marker = 0;
    while (marker < MarkerCount && m_markers[size_t(marker)] != token)
        ++marker;
    if (marker == MarkerCount) {
        if (m_inCall) {
            m_buffer += text;
            take(text);
        } else {
            emitText(events, std::string(text));
        }
        return events;
    }
    // The detokenizer hands a marker out whole, after whatever text came before it.
    const std::string_view markerText = kMarkerText[marker];
    const std::string_view before = text.ends_with(markerText) ? text.substr(0, text.size() - markerText.size()) : text;
    if (!m_inCall) {
        emitText(events, std::string(before));
        if (marker != Call) {
            emitText(events, std::string(markerText));
            return events;
        }
        m_inCall = true;
        m_buffer.assign(markerText);
        return events;
    }
    m_buffer.append(before).append(markerText);
    take(before);
    if (marker == CallEnd)
        endCall(events);
    else
        step(Marker(marker));
    return events;
}

void GlmToolCallParser::take(std::string_view text)
{
    switch (m_part) {
    case Part::Name:
        m_name += text;
        break;
    case Part::Key:
        m_key += text;
        break;
    case Part::Value:
        m_value += text;
        break;
    case Part::AfterKey:
    case Part::AfterValue:
        if (!trimmed(text).empty())
            m_broken = true;
        break;
    }
}

void GlmToolCallParser::step(Marker marker)
{
    const auto expect = [&](bool allowed, Part next) {
        if (allowed)
            m_part = next;
        else
            m_broken = true;
    };
    switch (marker) {
    case Key:
        expect(m_part == Part::Name || m_part == Part::AfterValue, Part::Key);
        m_key.clear();
        break;
    case KeyEnd:
        expect(m_part == Part::Key, Part::AfterKey);
        break;
    case Value:
        expect(m_part == Part::AfterKey, Part::Value);
        m_value.clear();
        break;
    case ValueEnd:
        if (m_part == Part::Value)
            m_arguments.emplace_back(std::move(m_key), std::move(m_value));
        expect(m_part == Part::Value, Part::AfterValue);
        break;
    default: // a call inside a call
        m_broken = true;
        break;
    }
}

void GlmToolCallParser::endCall(std::vector<GenerationEvent>& events)
{
    const std::string name(trimmed(m_name));
    const bool readable = !m_broken && (m_part == Part::Name || m_part == Part::AfterValue) && !name.empty()
                          && name.find_first_of("<>") == std::string::npos && name.find_first_of(kSpace) == std::string::npos;
    if (readable) {
        TemplateValue::Object arguments;
        for (const auto& [rawKey, value] : m_arguments) {
            const std::string key(trimmed(rawKey));
            std::optional<TemplateValue> parsed;
            if (!isStringArgument(name, key))
                parsed = parseJson(value);
            arguments.emplace_back(key, parsed ? std::move(*parsed) : TemplateValue(value));
        }
        emitCall(events, ToolCall{name, TemplateValue(std::move(arguments)), std::nullopt});
    } else {
        emitText(events, std::move(m_buffer));
    }
    m_buffer.clear();
    reset();
}

void GlmToolCallParser::reset()
{
    m_inCall = false;
    m_broken = false;
    m_part = Part::Name;
    m_name.clear();
    m_key.clear();
    m_value.clear();
    m_arguments.clear();
}

bool GlmToolCallParser::isStringArgument(const std::string& tool, const std::string& key) const
{
    for (const TemplateValue& t : m_tools) {
        const TemplateValue* function = t.member("function");
        const TemplateValue* name = function ? function->member("name") : nullptr;
        if (!name || !name->stringValue() || *name->stringValue() != tool)
            continue;
        const TemplateValue* parameters = function->member("parameters");
        const TemplateValue* properties = parameters ? parameters->member("properties") : nullptr;
        const TemplateValue* property = properties ? properties->member(key) : nullptr;
        const TemplateValue* type = property ? property->member("type") : nullptr;
        return type && type->stringValue() && *type->stringValue() == "string";
    }
    return false;
}

} // namespace vorlex::runtime
