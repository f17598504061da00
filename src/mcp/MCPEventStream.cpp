#include "mcp/MCPEventStream.h"

#include "foundation/Localization.h"
#include "mcp/MCPError.h"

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
    m_inString = false;
    m_escaped = false;
    m_broken = false;
}

void MCPEventStream::track(QByteArrayView text)
{
    for (const char c : text) {
        if (m_inString) {
            if (m_escaped)
                m_escaped = false;
            else if (c == '\\')
                m_escaped = true;
            else if (c == '"')
                m_inString = false;
        } else if (c == '"') {
            m_inString = true;
        } else if (c == '{' || c == '[') {
            ++m_depth;
        } else if ((c == '}' || c == ']') && --m_depth < 0) {
            m_broken = true;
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
    if (!m_pending.isEmpty()) {
        // The line feed that joins the lines would stand raw inside the string.
        if (m_inString)
            m_broken = true;
        m_pending += '\n';
    }
    m_pending += payload;
    if (m_pending.size() > pendingLimit) {
        clear();
        throw MCPError(MCPError::Case::protocolError, QStringLiteral("> 16 MB"));
    }
    track(payload);
    if (m_broken || m_inString || m_depth != 0)
        return std::nullopt;
    JSONValue value = JSONValue::parse(std::string_view(m_pending.constData(), size_t(m_pending.size())));
    if (value.isNull())
        return std::nullopt;
    clear();
    const JSONValue::Object* members = value.objectValue();
    if (members && !members->empty() && members->contains("id") && !members->contains("method"))
        return value;
    return std::nullopt;
}

} // namespace vorlex
