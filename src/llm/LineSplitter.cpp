#include "llm/LineSplitter.h"

#include <algorithm>

namespace vorlex {

std::optional<QByteArray> LineSplitter::next()
{
    if (m_skipLineFeed && m_start < m_buffer.size()) {
        m_skipLineFeed = false;
        if (m_buffer[m_start] == '\n')
            ++m_start;
    }
    const char* data = m_buffer.constData();
    const qsizetype size = m_buffer.size();
    for (qsizetype i = std::max(m_scanned, m_start); i < size; ++i) {
        const char c = data[i];
        if (c != '\n' && c != '\r')
            continue;
        QByteArray line(data + m_start, i - m_start);
        m_start = i + 1;
        if (c == '\r') {
            if (m_start < size) {
                if (data[m_start] == '\n')
                    ++m_start;
            } else {
                m_skipLineFeed = true;
            }
        }
        m_scanned = m_start;
        return line;
    }
    // Drop what was returned, so the buffer holds only the unfinished line.
    m_buffer.remove(0, m_start);
    m_scanned = m_buffer.size();
    m_start = 0;
    return std::nullopt;
}

std::optional<QByteArray> LineSplitter::finish()
{
    if (auto line = next())
        return line;
    if (m_buffer.isEmpty())
        return std::nullopt;
    return takeRest();
}

QByteArray LineSplitter::takeRest()
{
    QByteArray rest = m_buffer.mid(m_start);
    m_buffer.clear();
    m_start = 0;
    m_scanned = 0;
    return rest;
}

} // namespace vorlex
