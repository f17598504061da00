#pragma once

// Byte-level pieces shared by the JSON parser and writer: scanning string bodies, checking
// UTF-8, and the one rule for writing numbers, so that what one side writes the other reads.

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The last block of a scan may be loaded past the end of the text while the load stays within
// one page (so it cannot fault) and the bytes beyond the end are masked off. AddressSanitizer
// would report that load, so under it the function doing it is left uninstrumented.
#if defined(__SANITIZE_ADDRESS__)
#define VORLEX_LOADS_PAST_END __attribute__((no_sanitize_address, noinline))
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORLEX_LOADS_PAST_END __attribute__((no_sanitize_address, noinline))
#endif
#endif
#ifndef VORLEX_LOADS_PAST_END
#define VORLEX_LOADS_PAST_END
#endif

namespace vorlex::jsontext {

#if defined(__SSE2__)
// One bit per byte that a JSON string cannot hold as it stands: a quote, a backslash, a
// control character, or any byte of a non-ASCII sequence (signed compare: those are < 0x20).
inline unsigned specialMask(__m128i v) noexcept
{
    const __m128i special = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
        _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
    return unsigned(_mm_movemask_epi8(special));
}

// As specialMask, for text already known to be UTF-8: only what must be escaped.
inline unsigned escapeMask(__m128i v) noexcept
{
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
    const __m128i special = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))), control);
    return unsigned(_mm_movemask_epi8(special));
}

inline __m128i load16(const char* p) noexcept
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline unsigned specialMask16(const char* p) noexcept
{
    return specialMask(load16(p));
}

inline unsigned escapeMask16(const char* p) noexcept
{
    return escapeMask(load16(p));
}

// The masks of the block at p, of which only the bytes before end count.
VORLEX_LOADS_PAST_END inline unsigned specialTail16(const char* p, const char* end) noexcept
{
    return specialMask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))) & ((1u << (end - p)) - 1);
}

VORLEX_LOADS_PAST_END inline unsigned escapeTail16(const char* p, const char* end) noexcept
{
    return escapeMask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))) & ((1u << (end - p)) - 1);
}

inline bool sameBlockPage(const char* p) noexcept
{
    return (reinterpret_cast<uintptr_t>(p) & 4095) <= 4096 - 16;
}
#endif

// The first byte at or after p that must be escaped, for text known to be UTF-8.
inline const char* escapeRun(const char* p, const char* end) noexcept
{
#if defined(__SSE2__)
    while (end - p >= 16) {
        if (const unsigned mask = escapeMask16(p))
            return p + __builtin_ctz(mask);
        p += 16;
    }
    if (p == end)
        return end;
    if (sameBlockPage(p)) {
        const unsigned mask = escapeTail16(p, end);
        return mask ? p + __builtin_ctz(mask) : end;
    }
#endif
    while (p < end && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20)
        ++p;
    return p;
}

inline bool isSpecial(unsigned char c) noexcept
{
    return c == '"' || c == '\\' || c < 0x20 || c >= 0x80;
}

// The first byte at or after p that is special in the sense above; end when there is none.
// Base64 images and long tool outputs are mostly plain runs, so this is the hot loop of both
// reading and writing large strings.
inline const char* plainRun(const char* p, const char* end) noexcept
{
#if defined(__SSE2__)
    // Keys and short texts end within the first block.
    if (end - p >= 16) {
        if (const unsigned mask = specialMask16(p))
            return p + __builtin_ctz(mask);
        p += 16;
    }
    while (end - p >= 64) {
        const uint64_t mask = uint64_t(specialMask16(p)) | uint64_t(specialMask16(p + 16)) << 16
            | uint64_t(specialMask16(p + 32)) << 32 | uint64_t(specialMask16(p + 48)) << 48;
        if (mask)
            return p + __builtin_ctzll(mask);
        p += 64;
    }
    while (end - p >= 16) {
        if (const unsigned mask = specialMask16(p))
            return p + __builtin_ctz(mask);
        p += 16;
    }
    if (p == end)
        return end;
    if (sameBlockPage(p)) {
        const unsigned mask = specialTail16(p, end);
        return mask ? p + __builtin_ctz(mask) : end;
    }
#endif
    while (p < end && !isSpecial(static_cast<unsigned char>(*p)))
        ++p;
    return p;
}

// The length of the well-formed UTF-8 sequence that starts at p (whose first byte is >= 0x80),
// or 0 when it is not one: stray continuation bytes, overlong forms, encoded surrogates,
// code points above U+10FFFF and sequences cut short are all refused.
inline int utf8Length(const char* p, const char* end) noexcept
{
    const auto byte = [&](std::ptrdiff_t i) { return static_cast<unsigned char>(p[i]); };
    const auto cont = [&](std::ptrdiff_t i) { return (byte(i) & 0xC0) == 0x80; };
    const std::ptrdiff_t left = end - p;
    const unsigned char c = byte(0);
    if (c < 0xC2)
        return 0;
    if (c < 0xE0)
        return left >= 2 && cont(1) ? 2 : 0;
    if (c < 0xF0) {
        if (left < 3 || !cont(1) || !cont(2))
            return 0;
        if ((c == 0xE0 && byte(1) < 0xA0) || (c == 0xED && byte(1) > 0x9F))
            return 0;
        return 3;
    }
    if (c < 0xF5) {
        if (left < 4 || !cont(1) || !cont(2) || !cont(3))
            return 0;
        if ((c == 0xF0 && byte(1) < 0x90) || (c == 0xF4 && byte(1) > 0x8F))
            return 0;
        return 4;
    }
    return 0;
}

// True when the bytes can stand between quotes as they are: valid UTF-8, nothing to escape.
inline bool isVerbatim(const char* p, const char* end) noexcept
{
    for (;;) {
        p = plainRun(p, end);
        if (p == end)
            return true;
        if (static_cast<unsigned char>(*p) < 0x80)
            return false;
        const int n = utf8Length(p, end);
        if (n == 0)
            return false;
        p += n;
    }
}

// What a lead byte allows: the length of its sequence (0 for a byte that cannot start one) and
// the range of the byte after it, which rules out overlong forms, surrogates and code points
// above U+10FFFF.
struct Utf8Lead {
    uint8_t length;
    uint8_t low;
    uint8_t high;
};

constexpr auto utf8Leads = [] {
    struct Table {
        Utf8Lead lead[256];
    } t{};
    for (int c = 0xC2; c < 0xE0; ++c)
        t.lead[c] = {2, 0x80, 0xBF};
    for (int c = 0xE0; c < 0xF0; ++c)
        t.lead[c] = {3, uint8_t(c == 0xE0 ? 0xA0 : 0x80), uint8_t(c == 0xED ? 0x9F : 0xBF)};
    for (int c = 0xF0; c < 0xF5; ++c)
        t.lead[c] = {4, uint8_t(c == 0xF0 ? 0x90 : 0x80), uint8_t(c == 0xF4 ? 0x8F : 0xBF)};
    return t;
}();

// As utf8Length, with table lookups in place of a branch per kind of lead byte: in mixed text
// the kinds follow no pattern a branch predictor could learn.
inline int utf8LengthAt(const char* p, const char* end) noexcept
{
    if (end - p < 4)
        return utf8Length(p, end);
    uint32_t word;
    std::memcpy(&word, p, 4);
    // Two-byte sequences (most accented Latin, Greek, Cyrillic) need no table: 110xxxxx
    // 10xxxxxx, and a lead of C0 or C1 would be overlong.
    if ((word & 0xC0E0) == 0x80C0)
        return (word & 0x1E) ? 2 : 0;
    const Utf8Lead lead = utf8Leads.lead[word & 0xFF];
    const unsigned second = (word >> 8) & 0xFF;
    // The third and fourth bytes, where the sequence has them, must be continuation bytes.
    static constexpr uint32_t tails[5] = {0, 0, 0, 0x00C00000, 0xC0C00000};
    const uint32_t tail = tails[lead.length];
    const bool ok = lead.length != 0 && second >= lead.low && second <= lead.high
        && (word & tail) == (0x80800000 & tail);
    return ok ? lead.length : 0;
}

// The four hex digits of a \u escape at p (of either case); false when they are not there.
inline bool readHex4(const char* p, const char* end, uint32_t& value) noexcept
{
    if (end - p < 4)
        return false;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = p[i];
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = uint32_t(c - 'A' + 10);
        else
            return false;
        v = v << 4 | digit;
    }
    value = v;
    return true;
}

// The UTF-8 of a code point (not a surrogate) at out; returns how many bytes it took.
inline std::size_t encodeUtf8(uint32_t cp, char* out) noexcept
{
    if (cp < 0x80) {
        out[0] = char(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = char(0xC0 | cp >> 6);
        out[1] = char(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = char(0xE0 | cp >> 12);
        out[1] = char(0x80 | (cp >> 6 & 0x3F));
        out[2] = char(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | cp >> 18);
    out[1] = char(0x80 | (cp >> 12 & 0x3F));
    out[2] = char(0x80 | (cp >> 6 & 0x3F));
    out[3] = char(0x80 | (cp & 0x3F));
    return 4;
}

// Room enough for any number this writes.
constexpr std::size_t maxNumberLength = 32;

// Writes x the one way both sides agree on: an integral x with |x| < 2^53 as an integer
// (no fraction, no exponent, so 3 stays "3" and -0 is "0"); any other finite x as the
// shortest text that reads back as the same double. Returns nullptr for a NaN or an infinity,
// which JSON cannot hold.
inline char* writeNumber(char* out, double x) noexcept
{
    if (!std::isfinite(x))
        return nullptr;
    if (std::fabs(x) < 9007199254740992.0 && std::trunc(x) == x)
        return std::to_chars(out, out + maxNumberLength, static_cast<int64_t>(x)).ptr;
    return std::to_chars(out, out + maxNumberLength, x).ptr;
}

} // namespace vorlex::jsontext
