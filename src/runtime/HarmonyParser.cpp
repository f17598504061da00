/*
 * Splits a stream of Harmony tokens into answer text and tool calls. Text before a message marker
 * gathers in m_header, from which openContent reads the channel and recipient; take then sends
 * final text on at once and holds other content until endMessage. Markers flush the decoder before
 * they act, so text lands in the part it was written in. finish must follow the last token, to
 * release what the decoder or an open message still holds.
 */
#include "runtime/HarmonyParser.h"

#include "runtime/TokenizerError.h"

#include <string_view>
#include <utility>

namespace vorlex::runtime {
namespace {

// Put once, by emitText, before the first text sent out.
constexpr std::string_view kFinalMarker = "<|channel|>final<|message|>";

// The word after the first `key` in header, up to white space or the next marker.
std::string wordAfter(const std::string& header, std::string_view key)
{
    // In "<|channel|>commentary to=functions.f<|constrain|>json" the channel is "commentary" and
    // the word after "to=" is "functions.f". A missing key gives an empty string.
    const size_t at = header.find(key);
    if (at == std::string::npos)
        return {};
    const size_t from = at + key.size();
    size_t to = from;
    while (to < header.size() && header[to] != '<' && header[to] != ' ' && header[to] != '\n' && header[to] != '\t')
        ++to;
    return header.substr(from, to - from);
}

} // namespace

std::optional<HarmonyParser::Markers> HarmonyParser::markersOf(const RuntimeTokenizer& tokenizer)
{
    Markers m;
    // The pointers lead into m, which the loop fills; a single missing marker makes the whole
    // result none.
    const std::pair<const char*, int32_t*> names[] = {
        {"<|start|>", &m.start},       {"<|end|>", &m.end},          {"<|message|>", &m.message},
        {"<|channel|>", &m.channel},   {"<|constrain|>", &m.constrain}, {"<|return|>", &m.returned},
        {"<|call|>", &m.call},
    };
    for (const auto& [name, id] : names) {
        const std::optional<int32_t> found = tokenizer.tokenToId(name);
        if (!found)
            return std::nullopt;
        *id = *found;
    }
    return m;
}

std::vector<GenerationEvent> HarmonyParser::add(int32_t token)
{
    std::vector<GenerationEvent> events;
    const Markers& m = m_markers;
    const bool marker = token == m.start || token == m.end || token == m.message || token == m.channel
                        || token == m.constrain || token == m.returned || token == m.call;
    if (!marker) {
        // Made at the first ordinary token and dropped by flush, so each stretch between markers
        // is decoded afresh.
        if (!m_decoder)
            m_decoder.emplace(m_tokenizer);
        take(events, m_decoder->add(token));
        return events;
    }
    // A marker ends the text decoded before it.
    flush(events);
    // Any of these four closes an open message; with none open they just clear the header.
    if (token == m.start || token == m.end || token == m.returned || token == m.call) {
        if (m_inContent)
            endMessage(events);
        m_header.clear();
    } else if (token == m.message && !m_inContent) {
        openContent();
    } else if (!m_inContent) {
        // Spelled out as text so that wordAfter can find the channel and stop at the next marker.
        // Inside content these markers are dropped.
        m_header += token == m.channel ? "<|channel|>" : "<|constrain|>";
    }
    return events;
}

std::vector<GenerationEvent> HarmonyParser::finish()
{
    std::vector<GenerationEvent> events;
    flush(events);
    // A message cut short is still closed, so a call with half its JSON comes out as text.
    if (m_inContent) {
        endMessage(events);
    } else if (!m_sawMessage && m_header.find("<|") == std::string::npos) {
        // A reply that never took up the format is all answer.
        emitText(events, std::move(m_header));
    }
    m_header.clear();
    return events;
}

void HarmonyParser::take(std::vector<GenerationEvent>& events, std::string text)
{
    if (!m_inContent)
        m_header += text;
    else if (isFinal())
        emitText(events, std::move(text));
    else
        m_content += text;
}

void HarmonyParser::flush(std::vector<GenerationEvent>& events)
{
    if (!m_decoder)
        return;
    std::string text = m_decoder->finish();
    m_decoder.reset();
    take(events, std::move(text));
}

void HarmonyParser::openContent()
{
    m_channel = wordAfter(m_header, "<|channel|>");
    m_recipient = wordAfter(m_header, "to=");
    m_inContent = true;
    m_sawMessage = true;
    m_content.clear();
}

void HarmonyParser::endMessage(std::vector<GenerationEvent>& events)
{
    m_inContent = false;
    constexpr std::string_view kFunctions = "functions.";
    // The size test refuses a bare "functions." with no name after it.
    if (m_recipient.size() > kFunctions.size() && m_recipient.starts_with(kFunctions)) {
        std::optional<TemplateValue> arguments;
        // A parse error leaves arguments unset and so takes the same path as JSON that is not an
        // object.
        try {
            arguments = TemplateValue::parseJSON(m_content);
        } catch (const TokenizerError&) {
        }
        if (arguments && arguments->isObject()) {
            ToolCall call{m_recipient.substr(kFunctions.size()), std::move(*arguments), std::nullopt};
            m_calls.push_back(call);
            events.emplace_back(std::move(call));
        } else {
            // Nothing the model wrote is lost: a call that cannot be read is shown.
            emitText(events, std::move(m_content));
        }
    }
    // Content held for neither the final channel nor a function ends here without an event. The
    // string may also have been moved from, and clear makes it usable again.
    m_content.clear();
    m_channel.clear();
    m_recipient.clear();
}

void HarmonyParser::emitText(std::vector<GenerationEvent>& events, std::string text)
{
    if (text.empty())
        return;
    // Stored before the marker is inserted, so m_text holds the bare answer while the first event
    // carries the prefix.
    m_text += text;
    if (!m_prefixed) {
        text.insert(0, kFinalMarker);
        m_prefixed = true;
    }
    events.emplace_back(TextChunk{std::move(text)});
}

} // namespace vorlex::runtime
