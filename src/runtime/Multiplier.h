#pragma once

#include "runtime/Kernels.h"
#include "runtime/ThreadPool.h"
#include "runtime/WeightMatrix.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace vorlex::runtime {

// Buffers that grow to the largest size asked for and keep their storage; uninitialised.
struct Buffer {
    std::unique_ptr<float[]> data;
    size_t size = 0;

    float* reserve(size_t n)
    {
        if (n > size) {
            data = std::make_unique_for_overwrite<float[]>(n);
            size = n;
        }
        return data.get();
    }
};

inline float silu(float x) { return x / (1.0f + std::exp(-x)); }
// GELU by its tanh approximation.
inline float geluTanh(float x)
{
    return 0.5f * x * (1.0f + std::tanh(0.7978845608028654f * (x + 0.044715f * x * x * x)));
}

// gpt-oss's gated activation: the gate at most limit, up within ±limit, then
// (up + 1)·gate·σ(1.702·gate).
inline float clampedSwiglu(float gate, float up, float limit)
{
    gate = std::min(gate, limit);
    up = std::clamp(up, -limit, limit);
    return (up + 1.0f) * gate / (1.0f + std::exp(-1.702f * gate));
}

// The gate's activation of a gated MLP: SwiGLU's or GeGLU's.
enum class Activation { Silu, GeluTanh };
inline float activate(Activation activation, float x) { return activation == Activation::Silu ? silu(x) : geluTanh(x); }

// One product x · wᵀ into out, row-major [tokens][w.rows].
struct Product {
    const WeightMatrix* w;
    float* out;
};

// The products of the models' linear layers on the pool: a single token through the
// matrix-vector kernels, several tokens as BLAS products of dequantised tiles of each weight.
class Multiplier {
public:
    explicit Multiplier(ThreadPool& pool, Precision precision = Precision::Exact)
        : m_pool(pool), m_precision(precision), m_tiles(size_t(pool.size()))
    {
    }

    // Every product shares x ([tokens][cols]); several products run in one parallel pass.
    void run(std::initializer_list<Product> products, const float* x, int tokens);

    // For one token: gate = act(gate·x) · (up·x), up holding up·x after; both matrices have
    // the same rows, and each task finishes the rows it computed, so no pass of its own is
    // needed for the activation.
    void gated(const WeightMatrix& gateWeight, const WeightMatrix& upWeight, const float* x, float* gate, float* up,
               Activation activation = Activation::Silu);

    // For one token, the gated product and then out = down·gate in one parallel region, with no
    // barrier between them: down's rows come after gate and up's in the counter, and the thread
    // that ends the last gated row prepares gate for down. With downSeconds, the thread time
    // spent on down's rows (waiting for gate included) adds to it.
    void gatedDown(const WeightMatrix& gateWeight, const WeightMatrix& upWeight, const WeightMatrix& downWeight, const float* x,
                   float* gate, float* up, float* out, Activation activation = Activation::Silu,
                   double* downSeconds = nullptr);

    // Rows [begin, end) of gate = act(gate·x) · (up·x), up holding up·x after. Gate and up rows
    // that lie in turn (RowLayout) are read as one matrix, one stream, through pairs: scratch of
    // twice the gate's rows (pairsFor), which the other rows' tasks write at the same time.
    static void gatedRows(const WeightMatrix& gateWeight, const WeightMatrix& upWeight, const kernels::VectorOperand& gateX,
                          const kernels::VectorOperand& upX, float* gate, float* up, float* pairs, int begin, int end,
                          Activation activation);
    // The scratch gatedRows needs for gateWeight and upWeight, from buffer; null where none.
    static float* pairsFor(const WeightMatrix& gateWeight, const WeightMatrix& upWeight, Buffer& buffer);

    // x made ready for each of products, those of the same layout sharing one; the pointers
    // hold until the next pass.
    std::vector<const kernels::VectorOperand*> prepare(std::initializer_list<const WeightMatrix*> weights, const float* x);

private:
    const kernels::VectorOperand* operandFor(const WeightMatrix& w, const float* x);

    struct Part {
        Product product;
        int chunk;     // rows a task covers
        int chunks;    // row tasks
        int blocks;    // token blocks per row task
        int blockSize; // tokens a block covers
        const kernels::VectorOperand* vector;
    };

    // With gatedBy, each task also computes the same rows of gatedBy's product and gates the
    // first product's rows by it.
    void vectorPass(std::initializer_list<Product> products, const float* x, const Product* gatedBy,
                    Activation activation = Activation::Silu);

    void tiledPass(std::initializer_list<Product> products, const float* x, int tokens);

    ThreadPool& m_pool;
    Precision m_precision;
    std::vector<Buffer> m_tiles;
    std::vector<std::pair<const WeightMatrix*, kernels::VectorOperand>> m_operands;
    kernels::VectorOperand m_downOperand;
    Buffer m_pairs; // gate and up rows in turn, from a gated pair that lies so
};

} // namespace vorlex::runtime
