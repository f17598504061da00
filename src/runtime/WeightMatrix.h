#pragma once

#include "runtime/DType.h"

#include <cstddef>

namespace vorlex::runtime {

// The weight of one linear layer, rows × cols, as it lies in the weight file: dense F32, F16
// or BF16, or MLX affine-quantised. A quantised row packs its cols values of `bits` bits into
// 32-bit words, lowest bits first; every run of groupSize values has one scale and one bias,
// and the weight is scale·q + bias.
//
// MXFP4 is quantised too, 4 bits in groups of 32: each value is an E2M1 code (sign, two
// exponent bits, one mantissa bit: 0, 0.5, 1, 1.5, 2, 3, 4 or 6), each group's scale a U8
// exponent e meaning 2^(e−127), and there are no biases.
struct WeightMatrix {
    enum class Mode { Affine, Mxfp4 };

    int rows = 0;
    int cols = 0;
    DType type = DType::F32; // the dense element type; U32 when quantised
    const void* data = nullptr;
    int bits = 0; // 4 or 8 when quantised, 0 when dense
    int groupSize = 0;
    DType scaleType = DType::F32;
    const void* scales = nullptr; // rows × cols/groupSize
    const void* biases = nullptr; // null for MXFP4
    Mode mode = Mode::Affine;
    // Bytes from one row's start to the next's, the same in data, scales and biases, where a
    // row's scales and biases lie beside its packed values (see RowLayout); 0: data, scales
    // and biases each hold their rows back to back.
    size_t rowStride = 0;

    bool isQuantized() const { return bits != 0; }
    bool isMxfp4() const { return mode == Mode::Mxfp4; }
    int groups() const { return isQuantized() ? cols / groupSize : 0; }
    // The bytes one product with a vector reads.
    size_t byteSize() const;
    // A quantised row's packed values, and its scales' (and biases') bytes.
    size_t packedRowBytes() const { return size_t(cols) * size_t(bits) / 8; }
    size_t scaleRowBytes() const
    {
        // Affine scales are F32, F16 or BF16; MXFP4's exponents are bytes.
        return size_t(groups()) * (isMxfp4() ? 1 : scaleType == DType::F32 ? 4 : 2);
    }
    // The distance between rows in data, and in scales and biases.
    size_t dataStride() const { return rowStride ? rowStride : packedRowBytes(); }
    size_t scaleStride() const { return rowStride ? rowStride : scaleRowBytes(); }
    const unsigned char* rowData(size_t r) const { return static_cast<const unsigned char*>(data) + r * dataStride(); }
    const unsigned char* rowScales(size_t r) const { return static_cast<const unsigned char*>(scales) + r * scaleStride(); }
    const unsigned char* rowBiases(size_t r) const { return static_cast<const unsigned char*>(biases) + r * scaleStride(); }
};

} // namespace vorlex::runtime
