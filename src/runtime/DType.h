#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace vorlex::runtime {

// Element types of safetensors files. Only F32, F16, BF16 and U32 (packed quantised weights)
// are computed with; the others are known so that files holding them still parse.
enum class DType { F64, F32, F16, BF16, I64, I32, I16, I8, U64, U32, U16, U8, Bool, F8E4M3, F8E5M2 };

std::optional<DType> dtypeFromName(std::string_view name);
std::string_view dtypeName(DType type);
size_t dtypeSize(DType type);

inline float bf16ToFloat(uint16_t bits)
{
    const uint32_t wide = uint32_t(bits) << 16;
    float value;
    std::memcpy(&value, &wide, sizeof value);
    return value;
}

inline uint16_t floatToBf16(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    if ((bits & 0x7fffffffu) > 0x7f800000u)
        return uint16_t((bits >> 16) | 0x40u); // keep NaN a NaN
    // Round to nearest, ties to even.
    bits += 0x7fffu + ((bits >> 16) & 1u);
    return uint16_t(bits >> 16);
}

// IEEE half precision, written out so the scalar path needs no F16C.
inline float f16ToFloat(uint16_t h)
{
    const uint32_t sign = uint32_t(h & 0x8000u) << 16;
    uint32_t exponent = (h >> 10) & 0x1fu;
    uint32_t mantissa = h & 0x3ffu;
    uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            // Subnormal: normalise it.
            exponent = 127 - 15 + 1;
            while ((mantissa & 0x400u) == 0) {
                mantissa <<= 1;
                --exponent;
            }
            bits = sign | (exponent << 23) | ((mantissa & 0x3ffu) << 13);
        }
    } else if (exponent == 0x1f) {
        bits = sign | 0x7f800000u | (mantissa << 13);
    } else {
        bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
    }
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

uint16_t floatToF16(float value);

// One element of a float tensor stored as type, read without alignment assumptions.
inline float loadFloat(const void* base, size_t index, DType type)
{
    const auto* bytes = static_cast<const unsigned char*>(base);
    switch (type) {
    case DType::F32: {
        float v;
        std::memcpy(&v, bytes + index * 4, 4);
        return v;
    }
    case DType::F16: {
        uint16_t v;
        std::memcpy(&v, bytes + index * 2, 2);
        return f16ToFloat(v);
    }
    case DType::BF16: {
        uint16_t v;
        std::memcpy(&v, bytes + index * 2, 2);
        return bf16ToFloat(v);
    }
    default:
        return 0.0f;
    }
}

inline bool isFloatType(DType type) { return type == DType::F32 || type == DType::F16 || type == DType::BF16; }

} // namespace vorlex::runtime
