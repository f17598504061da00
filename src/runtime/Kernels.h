#pragma once

#include "runtime/WeightMatrix.h"

namespace vorlex::runtime::kernels {

// The compute kernels of the runtime over one weight matrix, in two builds: plain scalar
// code that runs anywhere, and AVX2 with FMA and F16C, taken when the CPU has them. Rows are
// absolute: y and out are indexed from rowBegin of the matrix, not from 0.

// True when this CPU runs the AVX2 kernels.
bool cpuHasAvx2();

// The sum of x over every run of groupSize values: the bias term of a quantised product.
void groupSums(const float* x, int cols, int groupSize, float* sums);

// y[r] = w[r, :] · x for r in [rowBegin, rowEnd). sums are x's group sums (quantised w only).
void matvecScalar(const WeightMatrix& w, const float* x, const float* sums, float* y, int rowBegin, int rowEnd);
void matvecAvx2(const WeightMatrix& w, const float* x, const float* sums, float* y, int rowBegin, int rowEnd);
void matvec(const WeightMatrix& w, const float* x, const float* sums, float* y, int rowBegin, int rowEnd);

// Rows [rowBegin, rowEnd) of w as float32, row-major with cols values each, into out.
void dequantizeRowsScalar(const WeightMatrix& w, int rowBegin, int rowEnd, float* out);
void dequantizeRowsAvx2(const WeightMatrix& w, int rowBegin, int rowEnd, float* out);
void dequantizeRows(const WeightMatrix& w, int rowBegin, int rowEnd, float* out);

} // namespace vorlex::runtime::kernels
