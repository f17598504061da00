/*
 * Encodes bytes as base64 by table lookup, twelve bits at a time, into either a byte string or
 * UTF-16 code units. Both forms run the same three stages over one index: six bytes a step while
 * an 8-byte load fits, then three bytes a step, then a padded tail of one or two bytes. The tables
 * are built at compile time and never change, so calls share no mutable state.
 */
#include "llm/Base64.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace vorlex::Base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every 12-bit group as its two output characters, so one lookup writes two of them.
constexpr std::array<uint16_t, 4096> makePairs()
{
    std::array<uint16_t, 4096> pairs{};
    for (unsigned i = 0; i < 4096; ++i) {
        // The upper six bits pick the first character and the lower six the second. For i = 1
        // these are 'A' (0x41) and 'B' (0x42), giving 0x4241, which lies in memory as "AB".
        const auto first = uint16_t(uint8_t(kAlphabet[i >> 6]));
        const auto second = uint16_t(uint8_t(kAlphabet[i & 63]));
        pairs[i] = uint16_t(first | (second << 8));  // little-endian: first character first
    }
    return pairs;
}
constexpr std::array<uint16_t, 4096> kPairs = makePairs();

// The same pairs as two UTF-16 code units.
constexpr std::array<uint32_t, 4096> makeWidePairs()
{
    std::array<uint32_t, 4096> pairs{};
    for (unsigned i = 0; i < 4096; ++i)
        pairs[i] = uint32_t(uint8_t(kAlphabet[i >> 6])) | uint32_t(uint8_t(kAlphabet[i & 63])) << 16;
    return pairs;
}
constexpr std::array<uint32_t, 4096> kWidePairs = makeWidePairs();

// Puts the first input byte into the highest bits, so groups can be cut from the top down in input
// order. memcpy is used because the input need not be aligned to 8 bytes.
inline uint64_t loadBigEndian64(const unsigned char* in)
{
    uint64_t word;
    std::memcpy(&word, in, 8);
    return __builtin_bswap64(word);
}

} // namespace

std::string encode(const char* data, std::size_t size)
{
    // The pair tables and the byte swap both assume this order; on a big-endian machine the
    // characters would come out swapped.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
    std::string out;
    out.resize((size + 2) / 3 * 4);
    const auto* in = reinterpret_cast<const unsigned char*>(data);
    char* o = out.data();
    std::size_t i = 0;
    // Six input bytes give 48 bits, four 12-bit groups, eight characters; the 8-byte load
    // reads two bytes past them, so stop while 8 bytes remain.
    for (; i + 8 <= size; i += 6, o += 8) {
        const uint64_t word = loadBigEndian64(in + i);
        // The four shifts take the top 48 bits; the lowest 16, the two bytes read ahead, are
        // dropped and loaded again by the next step.
        const uint64_t packed = uint64_t(kPairs[(word >> 52) & 0xFFF]) | uint64_t(kPairs[(word >> 40) & 0xFFF]) << 16
                                | uint64_t(kPairs[(word >> 28) & 0xFFF]) << 32
                                | uint64_t(kPairs[(word >> 16) & 0xFFF]) << 48;
        std::memcpy(o, &packed, 8);
    }
    // At most seven bytes are left here, so this runs at most twice. "Man" is 0x4D616E: group
    // 0x4D6 gives "TW" and 0x16E gives "Fu".
    for (; i + 3 <= size; i += 3, o += 4) {
        const uint32_t group = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
        const uint32_t packed = uint32_t(kPairs[group >> 12]) | uint32_t(kPairs[group & 0xFFF]) << 16;
        std::memcpy(o, &packed, 4);
    }
    // Missing bytes count as zero bits and their characters become '='. "M" gives "TQ==" and "Ma"
    // gives "TWE=".
    if (const std::size_t rest = size - i; rest > 0) {
        const uint32_t group = uint32_t(in[i]) << 16 | (rest == 2 ? uint32_t(in[i + 1]) << 8 : 0);
        o[0] = kAlphabet[group >> 18];
        o[1] = kAlphabet[(group >> 12) & 63];
        o[2] = rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
        o[3] = '=';
    }
    return out;
}

void encode(const char* data, std::size_t size, char16_t* out)
{
    const auto* in = reinterpret_cast<const unsigned char*>(data);
    std::size_t i = 0;
    // As above: six bytes a step through one 8-byte load, while 8 bytes remain.
    for (; i + 8 <= size; i += 6, out += 8) {
        const uint64_t word = loadBigEndian64(in + i);
        // A wide pair fills 32 bits, so the eight characters need two words: low holds the first
        // four code units, high the last four.
        const uint64_t low = uint64_t(kWidePairs[(word >> 52) & 0xFFF]) | uint64_t(kWidePairs[(word >> 40) & 0xFFF]) << 32;
        const uint64_t high = uint64_t(kWidePairs[(word >> 28) & 0xFFF]) | uint64_t(kWidePairs[(word >> 16) & 0xFFF]) << 32;
        std::memcpy(out, &low, 8);
        std::memcpy(out + 4, &high, 8);
    }
    for (; i + 3 <= size; i += 3, out += 4) {
        const uint32_t group = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
        const uint64_t packed = uint64_t(kWidePairs[group >> 12]) | uint64_t(kWidePairs[group & 0xFFF]) << 32;
        std::memcpy(out, &packed, 8);
    }
    if (const std::size_t rest = size - i; rest > 0) {
        const uint32_t group = uint32_t(in[i]) << 16 | (rest == 2 ? uint32_t(in[i + 1]) << 8 : 0);
        out[0] = char16_t(kAlphabet[group >> 18]);
        out[1] = char16_t(kAlphabet[(group >> 12) & 63]);
        out[2] = rest == 2 ? char16_t(kAlphabet[(group >> 6) & 63]) : u'=';
        out[3] = u'=';
    }
}

} // namespace vorlex::Base64
