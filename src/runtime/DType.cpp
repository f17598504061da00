#include "runtime/DType.h"

#include <array>
#include <cmath>
#include <utility>

namespace vorlex::runtime {
namespace {
struct Entry {
    DType type;
    std::string_view name;
    size_t size;
};

constexpr std::array<Entry, 15> kTypes = {{
    {DType::F64, "F64", 8},
    {DType::F32, "F32", 4},
    {DType::F16, "F16", 2},
    {DType::BF16, "BF16", 2},
    {DType::I64, "I64", 8},
    {DType::I32, "I32", 4},
    {DType::I16, "I16", 2},
    {DType::I8, "I8", 1},
    {DType::U64, "U64", 8},
    {DType::U32, "U32", 4},
    {DType::U16, "U16", 2},
    {DType::U8, "U8", 1},
    {DType::Bool, "BOOL", 1},
    {DType::F8E4M3, "F8_E4M3", 1},
    {DType::F8E5M2, "F8_E5M2", 1},
}};

const Entry& entry(DType type)
{
    for (const Entry& e : kTypes)
        if (e.type == type)
            return e;
    return kTypes[0];
}
} // namespace

std::optional<DType> dtypeFromName(std::string_view name)
{
    for (const Entry& e : kTypes)
        if (e.name == name)
            return e.type;
    return std::nullopt;
}

std::string_view dtypeName(DType type) { return entry(type).name; }

size_t dtypeSize(DType type) { return entry(type).size; }

uint16_t floatToF16(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const uint16_t sign = uint16_t((bits >> 16) & 0x8000u);
    const uint32_t absBits = bits & 0x7fffffffu;
    if (absBits >= 0x7f800000u) // infinity or NaN
        return uint16_t(sign | 0x7c00u | (absBits > 0x7f800000u ? 0x200u : 0u));
    const float magnitude = std::fabs(value);
    if (magnitude >= 65520.0f)
        return uint16_t(sign | 0x7c00u);
    if (magnitude < 6.103515625e-05f) {
        // Subnormal half: a multiple of 2^-24, rounded to nearest even by rint.
        return uint16_t(sign | uint16_t(std::nearbyint(magnitude * 16777216.0f)));
    }
    const uint32_t exponent = (absBits >> 23) - 127 + 15;
    uint32_t mantissa = absBits & 0x7fffffu;
    uint32_t half = (exponent << 10) | (mantissa >> 13);
    const uint32_t rest = mantissa & 0x1fffu;
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u)))
        ++half; // a carry into the exponent is the correct rounding
    return uint16_t(sign | half);
}

} // namespace vorlex::runtime
