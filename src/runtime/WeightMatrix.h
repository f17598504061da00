#pragma once

#include "runtime/DType.h"

#include <cstddef>

namespace vorlex::runtime {

// The weight of one linear layer, rows × cols, as it lies in the weight file: dense F32, F16
// or BF16, or MLX affine-quantised. A quantised row packs its cols values of `bits` bits into
// 32-bit words, lowest bits first; every run of groupSize values has one scale and one bias,
// and the weight is scale·q + bias.
struct WeightMatrix {
    int rows = 0;
    int cols = 0;
    DType type = DType::F32; // the dense element type; U32 when quantised
    const void* data = nullptr;
    int bits = 0; // 4 or 8 when quantised, 0 when dense
    int groupSize = 0;
    DType scaleType = DType::F32;
    const void* scales = nullptr; // rows × cols/groupSize
    const void* biases = nullptr;

    bool isQuantized() const { return bits != 0; }
    int groups() const { return isQuantized() ? cols / groupSize : 0; }
    // The bytes one product with a vector reads.
    size_t byteSize() const;
};

} // namespace vorlex::runtime
