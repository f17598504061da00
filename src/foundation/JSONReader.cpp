/*
 * Reads JSON tokens in place, moving one cursor through the text as the caller asks for each
 * expected value. Strings go through scanString, which finds the closing quote and checks the
 * UTF-8; only those with escapes are then rebuilt in m_scratch. The cursor moves past a string or
 * number only once its scan has succeeded. A failure sets a flag that makes every later read
 * return false.
 */
#include "foundation/JSONReader.h"

#include "foundation/JSONText.h"

namespace vorlex {

bool JSONReader::scanString(const char*& begin, const char*& end, bool& escapes)
{
    if (!expect('"'))
        return false;
    begin = m_p;
    escapes = false;
    const char* p = m_p;
    for (;;) {
        // Stops at a quote, a backslash, a control character or a byte of 0x80 and above; the
        // branches below tell these apart.
        p = jsontext::plainRun(p, m_end);
        if (p == m_end)
            return fail();
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"')
            break;
        if (c == '\\') {
            // The escape itself is checked when the text is made; here it only must not end
            // the scan, so an escaped quote is stepped over.
            escapes = true;
            if (m_end - p < 2)
                return fail();
            p += 2;
        } else if (c < 0x20) {
            return fail();
        } else {
            const int n = jsontext::utf8LengthAt(p, m_end);
            if (n == 0)
                return fail();
            p += n;
        }
    }
    end = p;
    m_p = p + 1;
    return true;
}

bool JSONReader::key(std::string_view& name)
{
    std::string_view text;
    if (!plainString(text))
        return false;
    // Only ASCII keys are taken; any other key fails the reader.
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return fail();
    name = text;
    return expect(':');
}

bool JSONReader::plainString(std::string_view& text)
{
    const char* begin;
    const char* end;
    bool escapes;
    if (!scanString(begin, end, escapes))
        return false;
    if (escapes)
        return fail();
    text = std::string_view(begin, std::size_t(end - begin));
    return true;
}

bool JSONReader::string(QString& text)
{
    const char* begin;
    const char* end;
    bool escapes;
    if (!scanString(begin, end, escapes))
        return false;
    if (escapes) {
        if (!unescape(begin, end))
            return fail();
        // The scratch buffer is overwritten by the next escaped string, so the text is copied into
        // the QString right away.
        begin = m_scratch.data();
        end = begin + m_scratch.size();
    }
    text = QString::fromUtf8(begin, qsizetype(end - begin));
    return true;
}

// The escapes JSON has; half a surrogate pair alone names no character.
bool JSONReader::unescape(const char* p, const char* end)
{
    m_scratch.clear();
    while (p < end) {
        const char* backslash = static_cast<const char*>(std::memchr(p, '\\', std::size_t(end - p)));
        if (!backslash) {
            m_scratch.append(p, std::size_t(end - p));
            break;
        }
        m_scratch.append(p, std::size_t(backslash - p));
        // scanString has made sure that a byte follows each backslash, so backslash[1] is within
        // the body.
        p = backslash + 2;
        switch (backslash[1]) {
        case '"': m_scratch.push_back('"'); break;
        case '\\': m_scratch.push_back('\\'); break;
        case '/': m_scratch.push_back('/'); break;
        case 'b': m_scratch.push_back('\b'); break;
        case 'f': m_scratch.push_back('\f'); break;
        case 'n': m_scratch.push_back('\n'); break;
        case 'r': m_scratch.push_back('\r'); break;
        case 't': m_scratch.push_back('\t'); break;
        case 'u': {
            uint32_t cp;
            // A low surrogate may only come second, after a high one, so here it is refused.
            if (!jsontext::readHex4(p, end, cp) || (cp >= 0xDC00 && cp <= 0xDFFF))
                return false;
            p += 4;
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                uint32_t low;
                if (end - p < 2 || p[0] != '\\' || p[1] != 'u' || !jsontext::readHex4(p + 2, end, low) || low < 0xDC00
                    || low > 0xDFFF)
                    return false;
                p += 6;
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            char bytes[4];
            m_scratch.append(bytes, jsontext::encodeUtf8(cp, bytes));
            break;
        }
        default: return false;
        }
    }
    return true;
}

bool JSONReader::integer(int64_t& number)
{
    if (m_failed)
        return false;
    skipSpace();
    const char* p = m_p;
    const bool negative = p != m_end && *p == '-';
    p += negative;
    const char* digits = p;
    while (p != m_end && *p >= '0' && *p <= '9')
        ++p;
    const std::ptrdiff_t count = p - digits;
    // Fifteen digits stay below 2^53, where a double (what the tree holds) is exact.
    if (count == 0 || count > 15 || (count > 1 && *digits == '0'))
        return fail();
    // Without this, "12.5" would be read as 12 with the cursor left at the point.
    if (p != m_end && (*p == '.' || *p == 'e' || *p == 'E'))
        return fail();
    int64_t value = 0;
    for (const char* d = digits; d != p; ++d)
        value = value * 10 + (*d - '0');
    number = negative ? -value : value;
    m_p = p;
    return true;
}

bool JSONReader::null()
{
    if (m_failed)
        return false;
    skipSpace();
    if (m_end - m_p >= 4 && std::memcmp(m_p, "null", 4) == 0) {
        m_p += 4;
        return true;
    }
    // Not a failure: the cursor has passed only white space, so the caller can go on to read
    // another kind of value here.
    return false;
}

bool JSONReader::atEnd()
{
    if (m_failed)
        return false;
    skipSpace();
    // Text left over gives false but does not mark the reader as failed.
    return m_p == m_end;
}

} // namespace vorlex
