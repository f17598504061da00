#include "runtime/Multiplier.h"

#include "runtime/Blas.h"
#include "runtime/RowLayout.h"


#include <algorithm>
#include <atomic>
#include <chrono>

namespace vorlex::runtime {

void Multiplier::run(std::initializer_list<Product> products, const float* x, int tokens)
{
    if (tokens == 1)
        vectorPass(products, x, nullptr);
    else
        tiledPass(products, x, tokens);
}

void Multiplier::gated(const WeightMatrix& gateWeight, const WeightMatrix& upWeight, const float* x, float* gate, float* up,
                       Activation activation)
{
    const Product pair[] = {{&gateWeight, gate}, {&upWeight, up}};
    vectorPass({pair[0]}, x, &pair[1], activation);
}

void Multiplier::gatedRows(const WeightMatrix& gateWeight, const WeightMatrix& upWeight, const kernels::VectorOperand& gateX,
                           const kernels::VectorOperand& upX, float* gate, float* up, float* pairs, int begin, int end,
                           Activation activation)
{
    if (pairs) {
        kernels::matvec(RowLayout::bothOf(gateWeight), gateX, pairs, 2 * begin, 2 * end);
        for (int r = begin; r < end; ++r) {
            up[r] = pairs[2 * r + 1];
            gate[r] = activate(activation, pairs[2 * r]) * up[r];
        }
        return;
    }
    kernels::matvec(gateWeight, gateX, gate, begin, end);
    kernels::matvec(upWeight, upX, up, begin, end);
    for (int r = begin; r < end; ++r)
        gate[r] = activate(activation, gate[r]) * up[r];
}

float* Multiplier::pairsFor(const WeightMatrix& gateWeight, const WeightMatrix& upWeight, Buffer& buffer)
{
    return RowLayout::interleaved(gateWeight, upWeight) ? buffer.reserve(2 * size_t(gateWeight.rows)) : nullptr;
}

void Multiplier::gatedDown(const WeightMatrix& gateWeight, const WeightMatrix& upWeight, const WeightMatrix& downWeight,
                           const float* x, float* gate, float* up, float* out, Activation activation, double* downSeconds)
{
    const int width = gateWeight.rows, hidden = downWeight.rows;
    m_operands.clear();
    m_operands.reserve(2);
    const kernels::VectorOperand* gateX = operandFor(gateWeight, x);
    const kernels::VectorOperand* upX = operandFor(upWeight, x);
    // A down row weighs a power of two of units, the nearest to its bytes beside a gate and up
    // row's, so that the counter's shares stay even; the grain covers 16 rows of either, and the
    // down rows start on a grain, so that every range starts on an even row.
    const size_t gateRowBytes = (gateWeight.byteSize() + upWeight.byteSize()) / size_t(width);
    const size_t downRowBytes = downWeight.byteSize() / size_t(hidden);
    int weight = 1;
    while (weight < 8 && size_t(weight) * 3 * gateRowBytes < 2 * downRowBytes)
        weight *= 2;
    const int grain = 16 * weight;
    const int downBegin = (width + grain - 1) / grain * grain;
    std::atomic<int> rowsDone{0};
    std::atomic<bool> ready{false};
    struct alignas(64) Seconds {
        double value = 0;
    };
    std::vector<Seconds> seconds(downSeconds ? size_t(m_pool.size()) : 0);
    float* pairs = pairsFor(gateWeight, upWeight, m_pairs);
    m_pool.runRanges(downBegin + hidden * weight, grain, [&](int begin, int end, int worker) {
        if (begin < width) {
            const int e = std::min(end, width);
            gatedRows(gateWeight, upWeight, *gateX, *upX, gate, up, pairs, begin, e, activation);
            if (rowsDone.fetch_add(e - begin, std::memory_order_acq_rel) + (e - begin) == width) {
                m_downOperand = kernels::prepareVector(downWeight, gate, kernels::Forms::ForThisCpu, m_precision);
                ready.store(true, std::memory_order_release);
            }
        }
        if (end <= downBegin)
            return;
        const auto from = downSeconds ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
        // Every gated row was taken before this range, by a thread that is running it.
        ThreadPool::waitFor(ready);
        kernels::matvec(downWeight, m_downOperand, out, (std::max(begin, downBegin) - downBegin) / weight,
                        (end - downBegin) / weight);
        if (downSeconds)
            seconds[size_t(worker)].value += std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    });
    for (const Seconds& s : seconds)
        *downSeconds += s.value;
}

std::vector<const kernels::VectorOperand*> Multiplier::prepare(std::initializer_list<const WeightMatrix*> weights, const float* x)
{
    m_operands.clear();
    m_operands.reserve(weights.size());
    std::vector<const kernels::VectorOperand*> operands;
    for (const WeightMatrix* w : weights)
        operands.push_back(operandFor(*w, x));
    return operands;
}

const kernels::VectorOperand* Multiplier::operandFor(const WeightMatrix& w, const float* x)
{
    for (const auto& [layout, operand] : m_operands) {
        if (kernels::sharesOperand(*layout, w))
            return &operand;
    }
    m_operands.emplace_back(&w, kernels::prepareVector(w, x, kernels::Forms::ForThisCpu, m_precision));
    return &m_operands.back().second;
}

void Multiplier::vectorPass(std::initializer_list<Product> products, const float* x, const Product* gatedBy,
                            Activation activation)
{
    std::vector<Part> parts;
    // The rows of every product in turn; with gatedBy a row stands for that row of both.
    int totalRows = 0;
    size_t rowBytes = 0;
    for (const Product& p : products) {
        totalRows += p.w->rows;
        rowBytes = std::max(rowBytes, p.w->byteSize() / size_t(p.w->rows));
    }
    if (gatedBy)
        rowBytes *= 2;
    // Whole cache lines of output per range (16 floats), and ranges of some tens of
    // kilobytes at the least, so that each still streams at the full rate.
    const int grain = rowBytes >= 4096 ? 8 : 16;
    // Products of the same layout take the same prepared x.
    m_operands.clear();
    m_operands.reserve(products.size() + 1);
    for (const Product& p : products)
        parts.push_back({p, 0, 0, 1, 1, operandFor(*p.w, x)});
    const kernels::VectorOperand* gateOperand = gatedBy ? operandFor(*gatedBy->w, x) : nullptr;
    m_pool.runRanges(totalRows, grain, [&](int rangeBegin, int rangeEnd, int) {
        int offset = 0;
        for (const Part& part : parts) {
            const int rows = part.product.w->rows;
            const int begin = std::max(rangeBegin - offset, 0);
            const int end = std::min(rangeEnd - offset, rows);
            offset += rows;
            if (begin >= end)
                continue;
            float* out = part.product.out;
            kernels::matvec(*part.product.w, *part.vector, out, begin, end);
            if (gatedBy) {
                kernels::matvec(*gatedBy->w, *gateOperand, gatedBy->out, begin, end);
                for (int r = begin; r < end; ++r)
                    out[r] = activate(activation, out[r]) * gatedBy->out[r];
            }
        }
    });
}

void Multiplier::tiledPass(std::initializer_list<Product> products, const float* x, int tokens)
{
    std::vector<Part> parts;
    int rowTasks = 0;
    size_t tileFloats = 0;
    for (const Product& p : products) {
        // About a megabyte of floats per tile: large enough that BLAS packing the token
        // rows again for each tile stays a small part of the work.
        const int chunk = std::clamp((262144 / p.w->cols) / 16 * 16, 16, 256);
        parts.push_back({p, chunk, (p.w->rows + chunk - 1) / chunk, 1, tokens, {}});
        rowTasks += parts.back().chunks;
        tileFloats = std::max(tileFloats, size_t(chunk) * size_t(p.w->cols));
    }
    // Too few row tiles to keep every core busy: split the tokens as well, at the cost
    // of dequantising those tiles more than once.
    const int wanted = m_pool.size() * 4;
    int blocks = 1;
    if (rowTasks < wanted)
        blocks = std::clamp((wanted + rowTasks - 1) / rowTasks, 1, std::max(1, tokens / 64));
    const int blockSize = (tokens + blocks - 1) / blocks;
    blocks = (tokens + blockSize - 1) / blockSize;
    int tasks = 0;
    for (Part& part : parts) {
        part.blocks = blocks;
        part.blockSize = blockSize;
        tasks += part.chunks * blocks;
    }
    for (Buffer& tile : m_tiles)
        tile.reserve(tileFloats);
    m_pool.run(tasks, [&](int index, int worker) {
        for (const Part& part : parts) {
            const int count = part.chunks * part.blocks;
            if (index >= count) {
                index -= count;
                continue;
            }
            const WeightMatrix& w = *part.product.w;
            const int begin = (index / part.blocks) * part.chunk;
            const int end = std::min(w.rows, begin + part.chunk);
            const int first = (index % part.blocks) * part.blockSize;
            const int last = std::min(tokens, first + part.blockSize);
            float* tile = m_tiles[size_t(worker)].data.get();
            kernels::dequantizeRows(w, begin, end, tile);
            blas().sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, last - first, end - begin, w.cols, 1.0f,
                        x + size_t(first) * size_t(w.cols), w.cols, tile, w.cols, 0.0f,
                        part.product.out + size_t(first) * size_t(w.rows) + size_t(begin), w.rows);
            return;
        }
    });
}

} // namespace vorlex::runtime
