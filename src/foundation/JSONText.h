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
