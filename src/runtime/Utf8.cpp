/*
 * Converts between UTF-8 bytes and code points and classifies white space. next() is the single
 * decoder: isValid(), lossy() and decode() all step through it, so they agree on what is malformed
 * and how many bytes one error covers. append() is its counterpart for writing, used by lossy()
 * and encode(). Bad input never throws; it turns into U+FFFD.
 */
#include "runtime/Utf8.h"

#include <QtCore/QStringDecoder>

namespace vorlex::runtime::utf8 {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

} // namespace

// pos must be below text.size(), as the lead byte is read unchecked. For E2 82 AC the lead gives
// 2, the next byte 0x82 and the last 0x20AC, the euro sign.
char32_t next(std::string_view text, size_t& pos)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    int count = 0;
    char32_t value = 0;
    // Range allowed for the second byte. Narrowing it for some leads rejects overlong forms (E0,
    // F0), surrogates (ED) and values above U+10FFFF (F4) without checking the finished value.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 2;
        value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 3;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        // A stray continuation byte, C0, C1 or anything from F5 up can't start a sequence, so it
        // is consumed alone.
        ++pos;
        return kReplacement;
    }
    size_t i = pos + 1;
    for (int k = 0; k < count; ++k, ++i) {
        if (i >= text.size()) {
            pos = i;
            return kReplacement;
        }
        const unsigned char b = byte(i);
        const unsigned char lo = k == 0 ? low : 0x80;
        const unsigned char hi = k == 0 ? high : 0xBF;
        if (b < lo || b > hi) {
            // The offending byte is not consumed, since it may start the next character: E2 41
            // gives U+FFFD and then "A". ED A0 80 gives three U+FFFD, because A0 already fails and
            // both remaining bytes are stray.
            pos = i;
            return kReplacement;
        }
        value = (value << 6) | (b & 0x3F);
    }
    pos = i;
    return value;
}

void append(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // Surrogates have no UTF-8 form; the replacement also takes three bytes, so this branch
        // still fits.
        if (c >= 0xD800 && c <= 0xDFFF)
            c = kReplacement;
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c <= 0x10FFFF) {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        append(out, kReplacement);
    }
}

// True exactly when lossy() would change nothing. ASCII bytes skip the decoder for speed.
bool isValid(std::string_view text)
{
    size_t pos = 0;
    while (pos < text.size()) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const size_t start = pos;
        const char32_t c = next(text, pos);
        // next() also answers U+FFFD for bad input; only the character itself is valid.
        if (c == kReplacement && text.substr(start, pos - start) != "\xEF\xBF\xBD")
            return false;
    }
    return true;
}

std::string lossy(std::string_view bytes)
{
    if (isValid(bytes))
        return std::string(bytes);
    std::string out;
    // Only a starting size: a single bad byte grows to the three bytes of U+FFFD.
    out.reserve(bytes.size() + 8);
    size_t pos = 0;
    while (pos < bytes.size())
        append(out, next(bytes, pos));
    return out;
}

std::u32string decode(std::string_view text)
{
    std::u32string out;
    // The byte count is an upper bound, as next() consumes at least one byte per code point.
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size())
        out += next(text, pos);
    return out;
}

std::string encode(std::u32string_view codePoints)
{
    std::string out;
    out.reserve(codePoints.size());
    for (char32_t c : codePoints)
        append(out, c);
    return out;
}

// Counts the bytes that are not continuation bytes, which equals the number of code points only
// for valid text. The five bytes of "é€" give 2.
size_t length(std::string_view text)
{
    size_t count = 0;
    for (char c : text)
        count += !isContinuation(static_cast<unsigned char>(c));
    return count;
}

bool isPythonSpace(char32_t c)
{
    // Adds U+001C to U+001F, which Python counts as space but the White_Space property does not.
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || isWhiteSpace(c);
}

bool isWhiteSpace(char32_t c)
{
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

QString toQString(std::string_view text)
{
    // ConvertInitialBom keeps a leading U+FEFF as a character; the decoder's default would drop
    // it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(text.data(), qsizetype(text.size())));
}

} // namespace vorlex::runtime::utf8
