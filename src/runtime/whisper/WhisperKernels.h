#pragma once

#include "runtime/Multiplier.h"
#include "runtime/ThreadPool.h"
#include "runtime/WeightMatrix.h"

#include <initializer_list>
#include <vector>

// The layers Whisper adds to the runtime's. Activations are row-major, one row of channels per
// time step or token.
namespace vorlex::runtime::whisper {

// LayerNorm with weight and bias over n values.
void layerNorm(const float* x, const float* weight, const float* bias, float* out, int n, float eps = 1e-5f);
// The same over rows rows of n values, on the pool.
void layerNormRows(ThreadPool& pool, const float* x, const float* weight, const float* bias, float* out, int rows, int n);

// residual[r] += out[r] + bias, then normed[r] = LayerNorm(residual[r]) with weight and
// normBias: the end of one block and the start of the next in one pass over the rows.
void residualNormRows(ThreadPool& pool, float* residual, const float* out, const float* bias, const float* weight,
                      const float* normBias, float* normed, int rows, int cols);

// The exact GELU, x·Φ(x), in place (within 1e-7 of it).
void gelu(float* x, size_t n);
// The same over rows [rows][cols] on the pool, with bias (when given) added to each row first.
void geluRows(ThreadPool& pool, float* x, int rows, int cols, const float* bias = nullptr);

// out[r][c] += bias[c], on the pool.
void addBias(ThreadPool& pool, float* out, const float* bias, int rows, int cols);

// A convolution over time with kernel 3 and padding 1, then GELU, as both of the encoder's
// are: input [length][channels], weight [outChannels][channels·3] with element (c, k) at
// c·3 + k, as checkpoints store it; output [(length − 1) / stride + 1][outChannels], bias added
// before the GELU. Runs as one product of the unfolded input, which takes scratch.
void convolution(Multiplier& multiply, ThreadPool& pool, const WeightMatrix& weight, const float* bias,
                 const float* input, int length, int channels, int stride, float* output, Buffer& scratch);
// Rows of a convolution's output for an input of length.
constexpr int convolutionLength(int length, int stride) { return (length - 1) / stride + 1; }

// Multi-head attention without a mask: queries [queryCount][heads·headDim] over keys and values
// [keyCount][heads·headDim], into out [queryCount][heads·headDim]; rows of each are rowStride
// floats apart. Scores are scaled by 1/√headDim. The queries go through BLAS, per head and
// block of queries. A queryBias (when given, [heads·headDim]) is added to the queries first,
// each task to its own block, in place.
void attention(ThreadPool& pool, float* queries, const float* queryBias, int queryCount, const float* keys,
               const float* values, int keyCount, int heads, int headDim, int rowStride, float* out);

// Keys a panel of packed keys holds.
constexpr int kKeyPanel = 32;
// The form attention takes where the CPU has AVX-512 and heads are whole vectors (headDim a
// multiple of 16): one head, queryCount queries over keyCount keys. Queries, values and out
// start at the head's column, rows rowStride floats apart; panels holds the head's keys
// kKeyPanel at a time, [panel][headDim][kKeyPanel], zero past keyCount; scores is scratch of
// queryCount rows of whole panels.
void attendQueriesAvx512(const float* queries, int queryCount, int rowStride, const float* panels, int keyCount,
                         const float* values, int headDim, float* scores, float* out);

// The encoder's products, out = x · wᵀ for each of products, x [tokens][cols]: where the CPU
// has AVX-512, over each weight dequantised once and packed in panels of kKeyPanel rows, which
// keeps a core's FMA units busier than OpenBLAS's kernels for AVX2; elsewhere by multiply.
void encoderProducts(Multiplier& multiply, ThreadPool& pool, std::initializer_list<Product> products, const float* x,
                     int tokens);
// One of them, then bias added to each row and GELU taken: where the CPU has AVX-512, as each
// block of the output leaves the registers, which spares a pass over it.
void encoderProductGelu(Multiplier& multiply, ThreadPool& pool, const Product& product, const float* bias,
                        const float* x, int tokens);
// out[t][0 .. columns) = Σ_c x[t][c]·panel(c, ·) for tokens rows of x (xStride apart), over
// panelCount panels of [depth][kKeyPanel], panelStride floats apart; added to what out holds
// with accumulate, then bias[0 .. columns) added (when given) and GELU taken with gelu.
void multiplyPanelsAvx512(const float* x, size_t xStride, int tokens, const float* panels, size_t panelStride,
                          int panelCount, int depth, int columns, bool accumulate, const float* bias, bool gelu,
                          float* out, size_t outStride);
// gelu and layerNorm where the CPU has AVX-512.
void geluAvx512(float* x, size_t n);
void layerNormAvx512(const float* x, const float* weight, const float* bias, float* out, int n, float eps);

// Keys or values [count][heads·headDim] rearranged head by head, [heads][count][headDim], so that
// each head's rows are read as one stream.
std::vector<float> headMajor(const float* rows, int count, int heads, int headDim);

// The decoder's attention: one query of one head [headDim] over keyCount keys and values whose
// rows are rowStride floats apart, into out [headDim]; scores (keyCount floats of scratch)
// scaled by 1/√headDim.
void attendHead(const float* query, const float* keys, const float* values, int keyCount, int headDim, int rowStride,
                float* scores, float* out);

// y[r] += Σ w(r, c)·v[c − colBegin] over c in [colBegin, colEnd), for every row r: a block of
// columns, so that a task that made part of a product's input (a head's attention, a run of the
// MLP's hidden units) adds its share of the product without waiting for the rest of the input.
void addColumnProduct(const WeightMatrix& w, int colBegin, int colEnd, const float* v, float* y);

} // namespace vorlex::runtime::whisper
