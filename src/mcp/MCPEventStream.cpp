#include "mcp/MCPEventStream.h"

#include "foundation/Localization.h"
#include "mcp/MCPError.h"
#include "mcp/MCPTransport.h"

#include <cstring>

namespace vorlex {
namespace {

QByteArrayView trimBlanks(QByteArrayView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t'))
        ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    return text.sliced(begin, end - begin);
}

} // namespace

void MCPEventStream::clear()
{
    m_pending.clear();
    m_depth = 0;
    m_broken = false;
}

void MCPEventStream::track(QByteArrayView text)
{
    // A string cannot go on past its line: the line feed that joins the next one would stand
    // raw inside it. So each line starts outside strings, and strings are skipped to their
    // closing quote at memchr's pace.
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const char c = *p++;
        if (c == '"') {
            for (;;) {
                const char* quote = static_cast<const char*>(std::memchr(p, '"', size_t(end - p)));
                if (!quote) {
                    m_broken = true;
                    return;
                }
                const char* slash = quote;
                while (slash > p && slash[-1] == '\\')
                    --slash;
                p = quote + 1;
                if ((quote - slash) % 2 == 0)
                    break;
            }
        } else if (c == '{' || c == '[') {
            ++m_depth;
        } else if ((c == '}' || c == ']') && --m_depth < 0) {
            m_broken = true;
            return;
        }
    }
}

std::optional<JSONValue> MCPEventStream::takeLine(QByteArrayView line)
{
    if (line.isEmpty()) {
        clear();
        return std::nullopt;
    }
    if (!line.startsWith("data:"))
        return std::nullopt;
    const QByteArrayView payload = trimBlanks(line.sliced(5));
    if (payload == "[DONE]")
        return std::nullopt;
    if (m_pending.isEmpty()) {
        if (payload.size() > MCPTransport::messageLimit)
            throw MCPError::tooLarge();
        // A message on one line, the common case, is decoded where it stands; the brackets
        // are followed only when it needs the lines after it.
        JSONValue value = JSONValue::parse(std::string_view(payload.data(), size_t(payload.size())));
        if (!value.isNull())
            return reply(std::move(value));
        m_pending = payload.toByteArray();
        track(payload);
        return std::nullopt;
    }
    m_pending += '\n';
    m_pending += payload;
    if (m_pending.size() > MCPTransport::messageLimit) {
        clear();
        throw MCPError::tooLarge();
    }
    if (!m_broken)
        track(payload);
    if (m_broken || m_depth != 0)
        return std::nullopt;
    JSONValue value = JSONValue::parse(std::string_view(m_pending.constData(), size_t(m_pending.size())));
    if (value.isNull())
        return std::nullopt;
    clear();
    return reply(std::move(value));
}

std::optional<JSONValue> MCPEventStream::reply(JSONValue value)
{
    const JSONValue::Object* members = value.objectValue();
    const JSONValue* id = members ? members->find("id") : nullptr;
    if (!id)
        return std::nullopt;
    if (members->contains("method")) {
        m_requests.push_back(std::move(value));
        return std::nullopt;
    }
    if (*id == m_requestID)
        return value;
    return std::nullopt;
}

} // namespace vorlex
