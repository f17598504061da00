#pragma once

#include "runtime/WeightMatrix.h"

#include <vector>

namespace vorlex::runtime::kernels {

// The compute kernels of the runtime over one weight matrix: plain scalar code that runs
// anywhere, AVX2 with FMA and F16C, and for the quantised products also AVX-512, each taken
// when the CPU has it. Rows are absolute: y and out are indexed from rowBegin of the matrix,
// not from 0.

// True when this CPU runs the AVX2 kernels.
bool cpuHasAvx2();
// True when it also runs the AVX-512 ones.
bool cpuHasAvx512();

// A vector made ready once for products with every row of one weight matrix: x itself, its
// sums over each quantisation group (the bias terms) and, for 4-bit weights, x reordered to
// the order in which the AVX2 kernel unpacks nibbles (in each run of 32 values the even
// ones, then the odd ones).
struct VectorOperand {
    const float* x = nullptr;
    std::vector<float> sums;
    std::vector<float> nibbleOrder;
};
VectorOperand prepareVector(const WeightMatrix& w, const float* x);

// y[r] = w[r, :] · x for r in [rowBegin, rowEnd).
void matvecScalar(const WeightMatrix& w, const VectorOperand& x, float* y, int rowBegin, int rowEnd);
void matvecAvx2(const WeightMatrix& w, const VectorOperand& x, float* y, int rowBegin, int rowEnd);
void matvecAvx512(const WeightMatrix& w, const VectorOperand& x, float* y, int rowBegin, int rowEnd);
void matvec(const WeightMatrix& w, const VectorOperand& x, float* y, int rowBegin, int rowEnd);

// Rows [rowBegin, rowEnd) of w as float32, row-major with cols values each, into out.
void dequantizeRowsScalar(const WeightMatrix& w, int rowBegin, int rowEnd, float* out);
void dequantizeRowsAvx2(const WeightMatrix& w, int rowBegin, int rowEnd, float* out);
void dequantizeRows(const WeightMatrix& w, int rowBegin, int rowEnd, float* out);

} // namespace vorlex::runtime::kernels
