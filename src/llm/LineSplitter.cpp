#include "llm/LineSplitter.h"

#include <algorithm>
#include <cstring>

namespace vorlex {

std::optional<QByteArray> LineSplitter::next()
{
    if (const std::optional<QByteArrayView> line = nextView())
        return line->toByteArray();
    return std::nullopt;
}

std::optional<QByteArrayView> LineSplitter::nextView()
{
    if (m_skipLineFeed && m_start < m_buffer.size()) {
        m_skipLineFeed = false;
        if (m_buffer[m_start] == '\n')
            ++m_start;
    }
    const char* data = m_buffer.constData();
    const qsizetype size = m_buffer.size();
    const qsizetype from = std::max(m_scanned, m_start);
    // Two vectorised scans beat one byte loop: a line feed ends almost every line, and a
    // carriage return before it is looked for only up to there.
    const char* found = nullptr;
    if (from < size) {
        const char* lineFeed = static_cast<const char*>(std::memchr(data + from, '\n', size_t(size - from)));
        const char* limit = lineFeed ? lineFeed : data + size;
        const char* carriageReturn = static_cast<const char*>(std::memchr(data + from, '\r', size_t(limit - (data + from))));
        found = carriageReturn ? carriageReturn : lineFeed;
    }
    if (found) {
        const qsizetype i = found - data;
        const QByteArrayView line(data + m_start, i - m_start);
        m_start = i + 1;
        if (*found == '\r') {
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
