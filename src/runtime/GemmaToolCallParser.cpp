/*
 * Turns a stream of tokens into plain text and tool calls, told apart by the ids of marker tokens
 * rather than by their text. Between the open and close markers the text is gathered twice: in
 * m_body, with each quote marker reduced to kQuote, for reading, and in m_buffer, as it came, for
 * giving back. At the close marker readBody rewrites the body as JSON and parses it; when that
 * fails, or the body outgrows kMaxBody, m_buffer goes out as text instead.
 */
#include "runtime/GemmaToolCallParser.h"

#include <cstdio>

namespace vorlex::runtime {
namespace {

std::string jsonString(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + '"';
}

// The JSON text of a value written in Gemma's form: strings between kQuote marks, object keys
// bare or marked; none when its brackets do not match.
std::optional<std::string> jsonOf(std::string_view body)
{
    constexpr char quote = GemmaToolCallParser::kQuote;
    std::string out;
    std::string closing; // the brackets open, innermost last
    // True where a bare word is a key: {n:3,on:true} gives {"n":3,"on":true}, while in [a,b] the
    // comma leaves it false and both words are copied as they are.
    bool expectKey = false;
    for (size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c == quote) {
            const size_t end = body.find(quote, i + 1);
            if (end == std::string_view::npos)
                return std::nullopt;
            out += jsonString(body.substr(i + 1, end - i - 1));
            i = end;
            // A marked key is already quoted by now, so its colon must fall to the plain copy at
            // the end.
            expectKey = false;
        } else if (c == '{' || c == '[') {
            closing += c == '{' ? '}' : ']';
            out += c;
            expectKey = c == '{';
        } else if (c == '}' || c == ']') {
            if (closing.empty() || closing.back() != c)
                return std::nullopt;
            closing.pop_back();
            out += c;
            expectKey = false;
        } else if (c == ',') {
            out += c;
            expectKey = !closing.empty() && closing.back() == '}';
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            out += c;
        } else if (expectKey) {
            const size_t colon = body.find(':', i);
            if (colon == std::string_view::npos)
                return std::nullopt;
            out += jsonString(ToolCallParser::trimmed(body.substr(i, colon - i)));
            out += ':';
            i = colon;
            expectKey = false;
        } else {
            // Numbers, literals and stray characters pass unchecked; parseJson judges the result.
            out += c;
        }
    }
    if (!closing.empty())
        return std::nullopt;
    return out;
}

} // namespace

std::optional<ToolCall> GemmaToolCallParser::readBody(std::string_view body)
{
    body = trimmed(body);
    constexpr std::string_view prefix = "call:";
    if (body.substr(0, prefix.size()) != prefix)
        return std::nullopt;
    const size_t open = body.find('{');
    if (open == std::string_view::npos)
        return std::nullopt;
    const std::string_view name = trimmed(body.substr(prefix.size(), open - prefix.size()));
    if (name.empty() || name.find(kQuote) != std::string_view::npos)
        return std::nullopt;
    const auto json = jsonOf(body.substr(open));
    if (!json)
        return std::nullopt;
    auto arguments = parseJson(*json);
    if (!arguments || !arguments->isObject())
        return std::nullopt;
    return ToolCall{std::string(name), std::move(*arguments), std::nullopt};
}

std::vector<GenerationEvent> GemmaToolCallParser::add(std::string_view text)
{
    // A negative id matches no marker, so the text counts as ordinary even if it spells one.
    return addToken(-1, text);
}

std::vector<GenerationEvent> GemmaToolCallParser::addToken(int32_t token, std::string_view text)
{
    std::vector<GenerationEvent> events;
    // A marker's text may follow text that the detokenizer held back until then.
    const auto split = [&](std::string_view markerText) {
        const bool ends = text.size() >= markerText.size() && text.substr(text.size() - markerText.size()) == markerText;
        return ends ? text.substr(0, text.size() - markerText.size()) : text;
    };
    const auto addBody = [&](std::string_view ordinary) {
        // A kQuote in ordinary text would pass for a string's bound in jsonOf, so the call is
        // given up as unreadable.
        m_unreadable = m_unreadable || ordinary.find(kQuote) != std::string_view::npos;
        m_body += ordinary;
    };
    if (token < 0 || (token != m_markers.open && token != m_markers.close && token != m_markers.quote)) {
        if (!m_inCall) {
            emitText(events, std::string(text));
            return events;
        }
        addBody(text);
    } else if (token == m_markers.open && !m_inCall) {
        emitText(events, std::string(split(kOpenText)));
        m_inCall = true;
        // Text ahead of the marker has just gone out, so the buffer starts with the marker's own
        // text alone.
        m_buffer.assign(text.substr(split(kOpenText).size()));
        return events;
    } else if (token == m_markers.close && m_inCall) {
        addBody(split(kCloseText));
        m_buffer += text;
        auto call = m_unreadable ? std::nullopt : readBody(m_body);
        if (call)
            emitCall(events, std::move(*call));
        else
            emitText(events, std::move(m_buffer));
        reset();
        return events;
    } else if (token == m_markers.quote && m_inCall) {
        addBody(split(kQuoteText));
        // Added directly, since addBody would mark the call unreadable.
        m_body += kQuote;
    } else {
        // A marker out of place: text.
        if (!m_inCall) {
            emitText(events, std::string(text));
            return events;
        }
        // Only a second open marker gets here; gathering goes on, and the close marker then
        // releases it all as text.
        m_unreadable = true;
    }
    m_buffer += text;
    // Bounds what a call that never closes can hold back; a close marker arriving later is then
    // plain text.
    if (m_body.size() > kMaxBody) {
        emitText(events, std::move(m_buffer));
        reset();
    }
    return events;
}

void GemmaToolCallParser::reset()
{
    m_inCall = false;
    m_buffer.clear();
    m_body.clear();
    m_unreadable = false;
}

} // namespace vorlex::runtime
