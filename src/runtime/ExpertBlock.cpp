/*
 * Runs a mixture-of-experts block: a router scores the experts for each token, the chosen experts
 * compute their gated values, and their down products are summed by the router's weights. Loading
 * settles which variant applies (biases, sigmoid routing, interleaved gate and up, a shared
 * expert), mostly as flags and as vectors whose emptiness means "none". gateUp() comes first and
 * fills a Pass with the choices, the rows grouped by expert and the activated values; down() then
 * reads the same Pass and writes the block's output. Several tokens go through BLAS on dequantised
 * tiles, one product per expert and block of rows. A single token goes through decodeOne(), which
 * also computes the down products, so that down() has just the weighted sum left.
 */
#include "runtime/ExpertBlock.h"

#include "runtime/Blas.h"
#include "runtime/Kernels.h"
#include "runtime/LayerWeights.h"
#include "runtime/Multiplier.h"
#include "runtime/RuntimeError.h"


#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <memory>
#include <numeric>
#include <utility>

namespace vorlex::runtime {
namespace {

// Floats of a dequantised tile at most: a megabyte, so that the tile stays in a core's L2
// cache while BLAS packs it. Larger ones spilled, and dequantising took nearly as long as
// the products.
constexpr int kTileFloats = 262144;
// Rows of cols floats that fill floats.
int tileRows(int cols, int floats) { return std::clamp((floats / cols) / 16 * 16, 16, 256); }

// x made ready once for every matrix of the same layout; what it hands out stays in place.
class Operands {
public:
    explicit Operands(Precision precision) : m_precision(precision) {}

    // Searches the operands made so far for one whose matrix shares w's layout, and prepares a new
    // one when none does. The lookup goes by layout alone and ignores x, so one object must be
    // given the same x in every call. Nothing here locks: decodeOne() calls it before its region
    // and then from the one thread that chooses the experts.
    const kernels::VectorOperand& operator()(const WeightMatrix& w, const float* x)
    {
        for (const auto& [layout, operand] : m_prepared) {
            if (kernels::sharesOperand(*layout, w))
                return operand;
        }
        m_prepared.emplace_back(&w, kernels::prepareVector(w, x, kernels::Forms::ForThisCpu, m_precision));
        return m_prepared.back().second;
    }

private:
    Precision m_precision;
    // Each operand beside the matrix it was made for, whose address must stay valid while this
    // object is used. A deque, because appending to it leaves references to earlier elements
    // intact; a vector would move them when it grows.
    std::deque<std::pair<const WeightMatrix*, kernels::VectorOperand>> m_prepared;
};

} // namespace

// Loads the router and its experts, then appends the shared expert where there is exactly one and
// gate and up are separate matrices. Its index is therefore the number of routed experts, which
// route() and decodeOne() rely on, and its width must equal expertWidth, because a Pass gives
// every row the same stride.
ExpertBlock ExpertBlock::load(const WeightStore& store, const std::string& prefix, const ModelConfig& config)
{
    ExpertBlock block = loadRouted(store, prefix, config);
    if (config.sharedExperts == 1 && !config.expertsBesideMlp && !block.m_interleaved) {
        // GLM's shared expert, as the last of the experts: so one region covers it with the
        // chosen ones when decoding, where its own passes were two more a layer.
        const std::string p = prefix + "shared_experts.";
        const int width = config.expertWidth, hidden = config.hiddenSize;
        block.m_gate.push_back(linearWeight(store, config, p + "gate_proj", width, hidden));
        block.m_up.push_back(linearWeight(store, config, p + "up_proj", width, hidden));
        block.m_down.push_back(linearWeight(store, config, p + "down_proj", hidden, width));
        block.m_shared = true;
    }
    return block;
}

// Fills the router and the routed experts from whichever arrangement the folder has. The
// configuration decides the first case; after it the tensors present decide, in this order: gate
// and up interleaved in one stack, separate stacks under one of two prefixes, and last one set of
// matrices per expert.
ExpertBlock ExpertBlock::loadRouted(const WeightStore& store, const std::string& prefix, const ModelConfig& config)
{
    ExpertBlock block;
    const int experts = config.experts, hidden = config.hiddenSize, width = config.expertWidth;
    block.m_hidden = hidden;
    block.m_width = width;
    block.m_top = config.expertsPerToken;
    block.m_normalise = config.normTopK;
    block.m_softmaxOfTop = config.softmaxOverChosen;
    block.m_limit = float(config.swigluLimit);
    // This family returns early with no biases and the softmax router. Its two scale vectors also
    // act as switches: a non-empty m_routerScale makes gateUp() norm and scale the router's input,
    // and a non-empty m_expertScale makes route() scale the weights.
    if (config.expertsBesideMlp) {
        block.m_activation = Activation::GeluTanh;
        block.m_eps = float(config.rmsNormEps);
        block.m_router = linearWeight(store, config, prefix + "router.proj", experts, hidden);
        block.m_routerScale = floatTensor(store, prefix + "router.scale", {hidden});
        block.m_expertScale = floatTensor(store, prefix + "router.per_expert_scale", {experts});
        const std::string p = prefix + "experts.switch_glu.";
        block.m_gate = stackedWeights(store, config, experts, p + "gate_proj", width, hidden);
        block.m_up = stackedWeights(store, config, experts, p + "up_proj", width, hidden);
        block.m_down = stackedWeights(store, config, experts, p + "down_proj", hidden, width);
        return block;
    }
    // gpt-oss names its router "router" and gives it and every expert biases.
    const bool biased = config.architecture == "gpt_oss";
    const std::string router = prefix + (biased ? "router" : "gate");
    block.m_router = linearWeight(store, config, router, experts, hidden);
    if (biased)
        block.m_routerBias = floatTensor(store, router + ".bias", {experts});
    // The correction bias steers which experts are chosen but does not enter their weights; see
    // chooseBySigmoid().
    if (config.sigmoidRouter) {
        block.m_sigmoid = true;
        block.m_scaling = float(config.routedScaling);
        block.m_bias = floatTensor(store, prefix + "gate.e_score_correction_bias", {experts});
    }
    // Flat [experts][rows] biases, or an empty vector, which activate() and down() read as "no
    // bias".
    const auto biases = [&](const std::string& name, int rows) {
        return biased ? floatTensor(store, name + ".bias", {experts, rows}) : std::vector<float>{};
    };
    const std::string interleaved = prefix + "experts.gate_up_proj";
    if (store.find(interleaved + ".weight")) {
        // The hub's gate and up in one matrix, row by row in turn (even rows the gate's): kept
        // so and told apart after the product, so that the mapping is not copied.
        block.m_interleaved = true;
        block.m_gate = stackedWeights(store, config, experts, interleaved, 2 * width, hidden);
        const std::vector<float> both = biases(interleaved, 2 * width);
        // Splits the alternating biases into the layout the separate matrices use. With width 4,
        // expert 1 starts at both[8]: that is gate row 0, which lands in m_gateBias[4], and
        // both[9] is up row 0, which lands in m_upBias[4].
        for (size_t i = 0; i < both.size(); i += 2) {
            block.m_gateBias.push_back(both[i]);
            block.m_upBias.push_back(both[i + 1]);
        }
        block.m_down = stackedWeights(store, config, experts, prefix + "experts.down_proj", hidden, width);
        block.m_downBias = biases(prefix + "experts.down_proj", hidden);
        return block;
    }
    // The first prefix whose stacked gate_proj exists is taken, and its up and down are then
    // expected beside it.
    for (const char* stack : {"switch_mlp.", "experts."}) {
        const std::string s = prefix + stack;
        if (!store.find(s + "gate_proj.weight"))
            continue;
        block.m_gate = stackedWeights(store, config, experts, s + "gate_proj", width, hidden);
        block.m_up = stackedWeights(store, config, experts, s + "up_proj", width, hidden);
        block.m_down = stackedWeights(store, config, experts, s + "down_proj", hidden, width);
        block.m_gateBias = biases(s + "gate_proj", width);
        block.m_upBias = biases(s + "up_proj", width);
        block.m_downBias = biases(s + "down_proj", hidden);
        return block;
    }
    // The per-expert matrices below are loaded without biases, so a model that has them must stop
    // here rather than run with its biases dropped.
    if (biased)
        throw RuntimeError("The tensor " + prefix + "experts.gate_proj.weight is missing, and no gate_up_proj stands in for it");
    for (int e = 0; e < experts; ++e) {
        const std::string p = prefix + "experts." + std::to_string(e) + ".";
        block.m_gate.push_back(linearWeight(store, config, p + "gate_proj", width, hidden));
        block.m_up.push_back(linearWeight(store, config, p + "up_proj", width, hidden));
        block.m_down.push_back(linearWeight(store, config, p + "down_proj", hidden, width));
    }
    return block;
}

void ExpertBlock::choose(const float* logits, int experts, int top, bool normalise, int32_t* chosen, float* weights)
{
    const float largest = *std::max_element(logits, logits + experts);
    std::vector<float> p(size_t(experts), 0.0f);
    float sum = 0.0f;
    for (int e = 0; e < experts; ++e) {
        // Subtracting the largest logit keeps each exponential at 1 or below, so large logits
        // cannot overflow; the common factor cancels in the division by sum.
        p[size_t(e)] = std::exp(logits[e] - largest);
        sum += p[size_t(e)];
    }
    std::vector<int32_t> order(static_cast<size_t>(experts));
    std::iota(order.begin(), order.end(), 0);
    std::partial_sort(order.begin(), order.begin() + top, order.end(), [&](int32_t a, int32_t b) {
        return p[size_t(a)] > p[size_t(b)] || (p[size_t(a)] == p[size_t(b)] && a < b);
    });
    float chosenSum = 0.0f;
    for (int k = 0; k < top; ++k) {
        chosen[k] = order[size_t(k)];
        weights[k] = p[size_t(order[size_t(k)])] / sum;
        chosenSum += weights[k];
    }
    if (normalise) {
        for (int k = 0; k < top; ++k)
            weights[k] /= chosenSum;
    }
}

// Ranks by sigmoid plus bias but weighs by the sigmoid alone. With scores 0.6 and 0.5, biases 0
// and 0.2 and top 1, expert 1 wins with 0.7 against 0.6, yet its weight is 0.5 times scaling (or
// scaling itself when normalised).
void ExpertBlock::chooseBySigmoid(const float* logits, const float* bias, int experts, int top, bool normalise,
                                  float scaling, int32_t* chosen, float* weights)
{
    std::vector<float> s(static_cast<size_t>(experts)), biased(s.size());
    for (int e = 0; e < experts; ++e) {
        s[size_t(e)] = 1.0f / (1.0f + std::exp(-logits[e]));
        biased[size_t(e)] = s[size_t(e)] + bias[e];
    }
    std::vector<int32_t> order(static_cast<size_t>(experts));
    std::iota(order.begin(), order.end(), 0);
    std::partial_sort(order.begin(), order.begin() + top, order.end(), [&](int32_t a, int32_t b) {
        return biased[size_t(a)] > biased[size_t(b)] || (biased[size_t(a)] == biased[size_t(b)] && a < b);
    });
    float sum = 0.0f;
    for (int k = 0; k < top; ++k) {
        chosen[k] = order[size_t(k)];
        weights[k] = s[size_t(chosen[k])];
        sum += weights[k];
    }
    // The tiny addend keeps the division defined when the chosen sigmoids have all underflowed to
    // zero; the weights are then 0 instead of NaN. Scaling applies whether or not the weights were
    // normalised.
    for (int k = 0; k < top; ++k)
        weights[k] = (normalise ? weights[k] / (sum + 1e-20f) : weights[k]) * scaling;
}

// Softmax taken over the chosen logits alone, so the weights sum to 1 with no separate normalising
// step, unlike choose(), whose sum runs over all experts.
void ExpertBlock::chooseBySoftmaxOfTop(const float* logits, int experts, int top, int32_t* chosen, float* weights)
{
    std::vector<int32_t> order(static_cast<size_t>(experts));
    std::iota(order.begin(), order.end(), 0);
    std::partial_sort(order.begin(), order.begin() + top, order.end(), [&](int32_t a, int32_t b) {
        return logits[a] > logits[b] || (logits[a] == logits[b] && a < b);
    });
    // partial_sort puts the best first, so this is the maximum. The first weight is thus exp(0) =
    // 1 before dividing, and sum cannot be zero.
    const float largest = logits[order[0]];
    float sum = 0.0f;
    for (int k = 0; k < top; ++k) {
        chosen[k] = order[size_t(k)];
        weights[k] = std::exp(logits[chosen[k]] - largest);
        sum += weights[k];
    }
    for (int k = 0; k < top; ++k)
        weights[k] /= sum;
}

// Turns the gate and up products of rows [b, e) of one expert into its gated values. The rows are
// absolute within the expert's width, since they also index the biases. step is the distance
// between consecutive values: 1 for separate arrays, 2 for interleaved ones, where up starts one
// float after gate.
void ExpertBlock::activate(int expert, const float* gate, const float* up, int step, int b, int e, float* out) const
{
    const bool biased = !m_gateBias.empty();
    const float* gateBias = biased ? m_gateBias.data() + size_t(expert) * size_t(m_width) : nullptr;
    const float* upBias = biased ? m_upBias.data() + size_t(expert) * size_t(m_width) : nullptr;
    for (int j = b; j < e; ++j) {
        // Both inputs are read before out[j] is written, so with step 1 out may be the gate array
        // itself, as the callers with separate matrices pass it.
        float g = gate[size_t(j) * size_t(step)], u = up[size_t(j) * size_t(step)];
        if (biased) {
            g += gateBias[j];
            u += upBias[j];
        }
        // The qualified name is needed: inside the class, activate alone finds this member and
        // hides the free function.
        out[j] = m_limit > 0 ? clampedSwiglu(g, u, m_limit) : runtime::activate(m_activation, g) * u;
    }
}

// Routes the tokens and leaves each chosen expert's activated values in pass.gate, one row per
// token and slot. The router reads routerInput when it is given, but the experts always multiply
// x. All buffers of pass are sized again here, so one Pass can serve successive calls.
void ExpertBlock::gateUp(const float* x, int tokens, Pass& pass, ThreadPool& pool, Precision precision,
                         const float* routerInput) const
{
    // The router's experts, and with the shared one, which every token takes last.
    const int experts = m_router.rows, all = int(m_gate.size()), hidden = m_hidden, width = m_width;
    const int slots = this->slots();
    pass.tokens = tokens;
    const float* routed = routerInput ? routerInput : x;
    std::vector<float> scaled;
    // Norms each token's state and multiplies it by the learned scale and 1/sqrt(hidden) for the
    // router's eyes only. It goes into a copy because the experts still need x as it came.
    if (!m_routerScale.empty()) {
        scaled.resize(size_t(tokens) * size_t(hidden));
        const float inverse = 1.0f / std::sqrt(float(hidden));
        for (int t = 0; t < tokens; ++t) {
            float* row = scaled.data() + size_t(t) * size_t(hidden);
            kernels::rmsNorm(routed + size_t(t) * size_t(hidden), nullptr, row, hidden, m_eps);
            for (int j = 0; j < hidden; ++j)
                row[j] *= inverse * m_routerScale[size_t(j)];
        }
        routed = scaled.data();
    }
    const int rows = tokens * slots;
    pass.chosen.resize(size_t(rows));
    pass.weights.resize(pass.chosen.size());
    // One entry more than there are experts, so that expert e's rows are [first[e], first[e + 1])
    // once the counts are summed. It has to start from zero, as both paths count by incrementing
    // it.
    pass.first.assign(size_t(all) + 1, 0);
    pass.rowOf.resize(size_t(rows));
    pass.expertOf.resize(size_t(rows));
    pass.gate.resize(size_t(rows) * size_t(width));
    // With interleaved weights this holds the raw products of gate and up together, twice the
    // width per row; pass.gate still receives the activated values.
    pass.up.resize(pass.gate.size() * (m_interleaved ? 2 : 1));
    pass.downDone = false;
    pass.downSeconds = 0;
    if (tokens == 1) {
        decodeOne(x, routed, pass, pool, precision);
        return;
    }

    std::vector<float> logits(size_t(tokens) * size_t(experts));
    Multiplier(pool, precision).run({{&m_router, logits.data()}}, routed, tokens);
    // Each token works on its own slices of logits, chosen and weights, so the runs need no lock.
    pool.run(tokens, [&](int t, int) {
        route(logits.data() + size_t(t) * size_t(experts), pass.chosen.data() + size_t(t) * size_t(slots),
              pass.weights.data() + size_t(t) * size_t(slots));
    });
    // Rows grouped by expert, in token order within each.
    for (int32_t e : pass.chosen)
        ++pass.first[size_t(e) + 1];
    // Counts become start offsets. Two tokens with two slots choosing {2, 0} and {2, 1} of three
    // experts give counts {0, 1, 1, 2} and offsets {0, 1, 2, 4}: expert 2 owns rows 2 and 3.
    std::partial_sum(pass.first.begin(), pass.first.end(), pass.first.begin());
    // A moving copy of the offsets, the next free row of each expert, so that pass.first stays
    // intact for the products and the byte counts. In the example above rowOf becomes {2, 0, 3,
    // 1}.
    std::vector<int> next(pass.first.begin(), pass.first.end() - 1);
    std::vector<int> tokenOf(static_cast<size_t>(rows));
    for (int i = 0; i < rows; ++i) {
        const int e = pass.chosen[size_t(i)];
        const int row = next[size_t(e)]++;
        pass.rowOf[size_t(i)] = row;
        pass.expertOf[size_t(row)] = e;
        tokenOf[size_t(row)] = i / slots;
    }

    // Copies each token's state once per slot into its grouped row, so that an expert's tokens lie
    // next to each other and one product can take them all.
    pass.input.resize(size_t(rows) * size_t(hidden));
    pool.runRanges(rows, 16, [&](int begin, int end, int) {
        for (int r = begin; r < end; ++r)
            std::copy_n(x + size_t(tokenOf[size_t(r)]) * size_t(hidden), hidden,
                        pass.input.data() + size_t(r) * size_t(hidden));
    });
    // One task per (expert with tokens, block of its rows): the block's gate rows and then
    // its up rows dequantised into one tile, and one product of all the expert's tokens with
    // it, so that BLAS packs the tokens once for both.
    const int chunk = tileRows(hidden, kTileFloats / 2);
    // The block size uses half the tile's floats, because a tile holds gate rows and up rows. With
    // hidden 2048 that is 131072 / 2048 = 64 rows, so a width of 1408 makes 22 tasks for each
    // expert in use. Experts without tokens get none.
    std::vector<std::pair<int, int>> tasks;
    for (int e = 0; e < all; ++e) {
        if (pass.first[size_t(e) + 1] > pass.first[size_t(e)])
            for (int b = 0; b < width; b += chunk)
                tasks.emplace_back(e, b);
    }
    // Scratch space per worker, not per task: a worker runs one task at a time, so its buffers can
    // be reused without sharing.
    std::vector<Buffer> tiles(size_t(pool.size())), products(tiles.size());
    pool.run(int(tasks.size()), [&](int index, int worker) {
        const auto [e, b] = tasks[size_t(index)];
        const int end = std::min(width, b + chunk), n = end - b;
        const int firstRow = pass.first[size_t(e)], m = pass.first[size_t(e) + 1] - firstRow;
        float* tile = tiles[size_t(worker)].reserve(2 * size_t(chunk) * size_t(hidden));
        const float* in = pass.input.data() + size_t(firstRow) * size_t(hidden);
        float* g = pass.gate.data() + size_t(firstRow) * size_t(width);
        if (m_interleaved) {
            float* both = pass.up.data() + size_t(firstRow) * 2 * size_t(width);
            // Row j of the gate is weight row 2j and row j of up is 2j + 1, so rows [64, 128) need
            // weight rows [128, 256). The product goes straight to those columns of pass.up, and
            // other tasks of the same expert write other columns.
            kernels::dequantizeRows(m_gate[size_t(e)], 2 * b, 2 * end, tile);
            blas().sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, m, 2 * n, hidden, 1.0f, in, hidden, tile, hidden,
                         0.0f, both + 2 * b, 2 * width);
            for (int i = 0; i < m; ++i) {
                float* row = both + size_t(i) * 2 * size_t(width);
                activate(e, row, row + 1, 2, b, end, g + size_t(i) * size_t(width));
            }
            return;
        }
        // Gate and up in one product, so that BLAS packs the tokens once.
        float* u = pass.up.data() + size_t(firstRow) * size_t(width);
        // Each row holds n gate products followed by n up products. They are copied out because
        // pass.gate and pass.up keep rows of the full width, in which this block covers only
        // columns [b, end).
        float* both = products[size_t(worker)].reserve(size_t(m) * 2 * size_t(n));
        kernels::dequantizeRows(m_gate[size_t(e)], b, end, tile);
        kernels::dequantizeRows(m_up[size_t(e)], b, end, tile + size_t(n) * size_t(hidden));
        blas().sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, m, 2 * n, hidden, 1.0f, in, hidden, tile, hidden, 0.0f,
                     both, 2 * n);
        for (int i = 0; i < m; ++i) {
            const float* gi = both + size_t(i) * 2 * size_t(n);
            float* gr = g + size_t(i) * size_t(width);
            float* ur = u + size_t(i) * size_t(width);
            std::copy_n(gi, n, gr + b);
            std::copy_n(gi + n, n, ur + b);
            // Overwrites the gate products in place with the activated values, for this task's
            // columns alone; the neighbouring columns may still be in the hands of another thread.
            activate(e, gr, ur, 1, b, end, gr);
        }
    });
}

// Turns one token's router logits into its choices and weights, adding the router's bias to logits
// in place. The sigmoid router takes precedence over the softmax of the chosen, and that over the
// plain softmax.
void ExpertBlock::route(float* logits, int32_t* chosen, float* weights) const
{
    const int experts = m_router.rows, top = m_top;
    for (int e = 0; e < experts && !m_routerBias.empty(); ++e)
        logits[e] += m_routerBias[size_t(e)];
    // The shared expert takes the slot after the routed ones with weight 1. The selection below
    // writes the first top slots and the expert scales touch no more than those, so its output
    // joins the sum unweighted.
    if (m_shared) {
        chosen[top] = experts;
        weights[top] = 1.0f;
    }
    if (m_sigmoid)
        chooseBySigmoid(logits, m_bias.data(), experts, top, m_normalise, m_scaling, chosen, weights);
    else if (m_softmaxOfTop)
        chooseBySoftmaxOfTop(logits, experts, top, chosen, weights);
    else
        choose(logits, experts, top, m_normalise, chosen, weights);
    for (int k = 0; k < top && !m_expertScale.empty(); ++k)
        weights[k] *= m_expertScale[size_t(chosen[k])];
}

void ExpertBlock::decodeOne(const float* x, const float* routerInput, Pass& pass, ThreadPool& pool,
                            Precision precision) const
{
    const int experts = m_router.rows, hidden = m_hidden, width = m_width, rows = int(pass.expertOf.size());
    pass.output.resize(size_t(rows) * size_t(hidden));
    // One region in stages: the router's rows; the shared expert's gate and up rows, which
    // need no route; the chosen experts' gate and up rows; and every row's down products.
    // The thread that ends the router's rows chooses the experts, which the chosen rows
    // wait for, while the others are on the shared rows; the thread that ends a row's gated
    // values prepares them for its down product. Each stage's units come after all of the
    // stage before, so when a thread takes one, every unit it waits for has been taken by a
    // running thread. Before, the router's product and the choice ran on the calling thread
    // while the others waited for the region.
    std::vector<float> logits(static_cast<size_t>(experts));
    // Prepared apart from the operands below, since those are looked up by layout alone and the
    // router's input may differ from x.
    const kernels::VectorOperand routerX = kernels::prepareVector(m_router, routerInput, kernels::Forms::ForThisCpu, precision);
    Operands operands(precision);
    std::vector<const kernels::VectorOperand*> gateX(static_cast<size_t>(rows)), upX(gateX.size());
    // The rows in the counter's order: the shared expert's, which sorts last by its index,
    // first.
    const auto rowAt = [&](int slot) { return m_shared ? (slot == 0 ? rows - 1 : slot - 1) : slot; };
    // Looks up the operands for a range of slots, through rowAt. With five rows and a shared
    // expert, slot 0 is row 4 and slots 1 to 4 are rows 0 to 3. The row's entry in expertOf must
    // be set beforehand.
    const auto prepareRows = [&](int from, int to) {
        for (int slot = from; slot < to; ++slot) {
            const int r = rowAt(slot);
            gateX[size_t(r)] = &operands(m_gate[size_t(pass.expertOf[size_t(r)])], x);
            if (!m_interleaved)
                upX[size_t(r)] = &operands(m_up[size_t(pass.expertOf[size_t(r)])], x);
        }
    };
    // The shared row's expert is known without routing. Setting it and its operands before the
    // region lets threads compute that row while the router's product is still running.
    const int sharedRows = m_shared ? 1 : 0;
    if (m_shared)
        pass.expertOf[size_t(rows) - 1] = experts;
    prepareRows(0, sharedRows);
    // The chosen experts' x, made where they most likely share its layout.
    operands(m_gate.front(), x);
    if (!m_interleaved)
        operands(m_up.front(), x);
    // Runs once, on the thread that completes the router's product; the others touch the chosen
    // rows only after routed is set.
    const auto chooseExperts = [&] {
        route(logits.data(), pass.chosen.data(), pass.weights.data());
        // One token's rows grouped by expert: its choices in the order of their experts.
        for (int32_t e : pass.chosen)
            ++pass.first[size_t(e) + 1];
        std::partial_sum(pass.first.begin(), pass.first.end(), pass.first.begin());
        // A token picks an expert at most once, so the expert's offset is its row and no cursor is
        // needed. Choices {5, 2} of eight experts plus the shared 8 give rowOf {1, 0, 2} and
        // expertOf {2, 5, 8}.
        for (int k = 0; k < rows; ++k) {
            const int r = pass.first[size_t(pass.chosen[size_t(k)])];
            pass.rowOf[size_t(k)] = r;
            // The shared row's entry is left alone: it already holds this value, and other threads
            // may be reading it now, so even writing the same number would be a data race.
            if (r < rows - sharedRows)
                pass.expertOf[size_t(r)] = pass.chosen[size_t(k)];
        }
        prepareRows(sharedRows, rows);
    };

    std::vector<kernels::VectorOperand> downX(static_cast<size_t>(rows));
    // For each row, how many of its width gated values are finished; ready then tells that its
    // operand in downX may be read.
    const auto rowsDone = std::make_unique<std::atomic<int>[]>(size_t(rows));
    const auto ready = std::make_unique<std::atomic<bool>[]>(size_t(rows));
    for (int r = 0; r < rows; ++r) {
        rowsDone[size_t(r)].store(0, std::memory_order_relaxed);
        ready[size_t(r)].store(false, std::memory_order_relaxed);
    }
    std::atomic<int> routerDone{0};
    std::atomic<bool> routed{false};
    // The alignment keeps the workers' sums on separate cache lines, so that adding to one does
    // not slow the others.
    struct alignas(64) Seconds {
        double value = 0;
    };
    std::vector<Seconds> downSeconds(size_t(pool.size()));
    // Computes gated values [b, e) of one row. Several threads may share a row, each with its own
    // part.
    const auto gateUpRows = [&](int r, int b, int e) {
        const size_t e0 = size_t(pass.expertOf[size_t(r)]);
        float* g = pass.gate.data() + size_t(r) * size_t(width);
        if (m_interleaved) {
            float* both = pass.up.data() + size_t(r) * 2 * size_t(width);
            kernels::matvec(m_gate[e0], *gateX[size_t(r)], both, 2 * b, 2 * e);
            activate(int(e0), both, both + 1, 2, b, e, g);
        } else {
            float* u = pass.up.data() + size_t(r) * size_t(width);
            kernels::matvec(m_gate[e0], *gateX[size_t(r)], g, b, e);
            kernels::matvec(m_up[e0], *upX[size_t(r)], u, b, e);
            activate(int(e0), g, u, 1, b, e, g);
        }
        // fetch_add returns the count before the addition, so just one thread sees the total reach
        // width, whatever order they finish in. The acquire-release order makes the other threads'
        // values visible to it before it prepares the whole row.
        if (rowsDone[size_t(r)].fetch_add(e - b, std::memory_order_acq_rel) + (e - b) != width)
            return;
        downX[size_t(r)] = kernels::prepareVector(m_down[e0], g, kernels::Forms::ForThisCpu, precision);
        ready[size_t(r)].store(true, std::memory_order_release);
    };
    // Down products [b, e) of one row. Each needs the whole gated row as input, hence the wait for
    // the thread that finishes it.
    const auto downRows = [&](int r, int b, int e) {
        ThreadPool::waitFor(ready[size_t(r)]);
        kernels::matvec(m_down[size_t(pass.expertOf[size_t(r)])], downX[size_t(r)],
                        pass.output.data() + size_t(r) * size_t(hidden), b, e);
    };
    // A gate and up row weighs as many units as it holds bytes beside a down row, so that the
    // counter's shares stay even, and a router row as much; ranges of 16 of those rows or
    // 16 · weight down rows.
    const size_t gateRowBytes = (m_gate[0].byteSize() + (m_interleaved ? 0 : m_up[0].byteSize())) / size_t(width);
    const size_t downRowBytes = std::max<size_t>(1, m_down[0].byteSize() / size_t(hidden));
    // The ratio rounded to the nearest whole number: 2304 gate and up bytes beside 768 down bytes
    // give (2304 + 384) / 768 = 3. It comes from the first expert and decides how work is shared
    // out, not the results.
    const int weight = int(std::clamp<size_t>((gateRowBytes + downRowBytes / 2) / downRowBytes, 1, 64));
    // The stages lie end to end on one line of units. With 8 experts, width 32, hidden 16, weight
    // 2 and three rows of which one is shared, the router ends at 16, the shared rows at 80, the
    // gate and up rows at 208 and the down rows at 256.
    const int routerEnd = experts * weight;
    const int sharedEnd = routerEnd + sharedRows * width * weight;
    const int gateEnd = routerEnd + rows * width * weight;
    const int stageEnds[] = {routerEnd, sharedEnd, gateEnd};
    // The rows of a stage of rowUnits units each whose first unit lies in [begin, end).
    const auto within = [&](int begin, int end, int stageBegin, int stageEnd, int rowUnits) {
        // Rounds up, so a row belongs to the range that holds its first unit. With 4 units a row,
        // [0, 6) gives rows 0 and 1 and [6, 16) gives rows 2 and 3: no row is lost or done twice.
        // A range outside the stage is clamped to an empty one.
        const auto rowOf = [&](int unit) {
            return (std::clamp(unit, stageBegin, stageEnd) - stageBegin + rowUnits - 1) / rowUnits;
        };
        return std::pair{rowOf(begin), rowOf(end)};
    };
    // A range may cross stages, so the body handles them in order. A thread thus finishes its own
    // router rows before it waits for the route, and its own gated values before it waits for a
    // row to be ready; the other way round it could wait for itself.
    pool.runRanges(gateEnd + rows * hidden, 16 * weight, stageEnds, [&](int begin, int end, int worker) {
        if (const auto [b, e] = within(begin, end, 0, routerEnd, weight); b < e) {
            kernels::matvec(m_router, routerX, logits.data(), b, e);
            // Just one thread sees the count reach experts, and by then all logits are written.
            // The release store comes after the choice so that the waiting threads find it
            // complete.
            if (routerDone.fetch_add(e - b, std::memory_order_acq_rel) + (e - b) == experts) {
                chooseExperts();
                routed.store(true, std::memory_order_release);
            }
        }
        // The gate and up rows, by slot in the counter's order.
        if (auto [unit, last] = within(begin, end, routerEnd, gateEnd, weight); unit < last) {
            // Units here count gate rows from the start of the stage, the shared expert's first. A
            // range that ends within those needs no route and goes ahead at once.
            if (last > sharedRows * width)
                ThreadPool::waitFor(routed);
            // Cuts the range where one slot ends and the next begins: with width 32, [24, 40)
            // becomes rows 24 to 31 of slot 0 and rows 0 to 7 of slot 1.
            while (unit < last) {
                const int slot = unit / width;
                const int b = unit - slot * width, e = std::min(last - slot * width, width);
                gateUpRows(rowAt(slot), b, e);
                unit = slot * width + e;
            }
        }
        int unit = std::max(begin, gateEnd);
        if (unit >= end)
            return;
        // The clock covers the waits for ready as well as the products, and is read only when
        // pass.timed is set.
        const auto from = pass.timed ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
        for (; unit < end;) {
            const int slot = (unit - gateEnd) / hidden;
            const int first = gateEnd + slot * hidden;
            const int b = unit - first, e = std::min(end - first, hidden);
            downRows(rowAt(slot), b, e);
            unit = first + e;
        }
        if (pass.timed)
            downSeconds[size_t(worker)].value += std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    });
    // A sum over the workers, hence thread seconds and not the wall time of the stage.
    for (const Seconds& s : downSeconds)
        pass.downSeconds += s.value;
    pass.downDone = true;
}

// Multiplies the activated rows by their experts' down matrices, unless decodeOne() has done so,
// and writes the weighted sum for each token to out, replacing what was there. pass must come from
// gateUp() on this block.
void ExpertBlock::down(Pass& pass, float* out, ThreadPool& pool, Precision precision) const
{
    const int experts = int(m_gate.size()), hidden = m_hidden, width = m_width, slots = this->slots();
    const int rows = int(pass.expertOf.size());
    // After decodeOne() the size is already right, so this keeps the products computed there.
    pass.output.resize(size_t(rows) * size_t(hidden));
    if (pass.downDone) {
        // Computed in gateUp's region.
    } else if (pass.tokens == 1) {
        std::vector<kernels::VectorOperand> operands;
        operands.reserve(size_t(rows));
        for (int r = 0; r < rows; ++r)
            operands.push_back(kernels::prepareVector(m_down[size_t(pass.expertOf[size_t(r)])],
                                                      pass.gate.data() + size_t(r) * size_t(width),
                                                      kernels::Forms::ForThisCpu, precision));
        pool.runRanges(rows * hidden, 16, [&](int begin, int end, int) {
            for (int unit = begin; unit < end;) {
                const int r = unit / hidden;
                const int b = unit - r * hidden, e = std::min(end - r * hidden, hidden);
                kernels::matvec(m_down[size_t(pass.expertOf[size_t(r)])], operands[size_t(r)],
                                pass.output.data() + size_t(r) * size_t(hidden), b, e);
                unit = r * hidden + e;
            }
        });
    } else {
        // Same division into tasks as in gateUp(), now over the hidden rows of the down matrix,
        // whose rows are width floats long.
        const int chunk = tileRows(width, kTileFloats / 2);
        std::vector<std::pair<int, int>> tasks;
        for (int e = 0; e < experts; ++e) {
            if (pass.first[size_t(e) + 1] > pass.first[size_t(e)])
                for (int b = 0; b < hidden; b += chunk)
                    tasks.emplace_back(e, b);
        }
        std::vector<Buffer> tiles(size_t(pool.size()));
        pool.run(int(tasks.size()), [&](int index, int worker) {
            const auto [e, b] = tasks[size_t(index)];
            const int end = std::min(hidden, b + chunk);
            const int firstRow = pass.first[size_t(e)], m = pass.first[size_t(e) + 1] - firstRow;
            float* tile = tiles[size_t(worker)].reserve(size_t(chunk) * size_t(width));
            kernels::dequantizeRows(m_down[size_t(e)], b, end, tile);
            // The expert's gated rows times the transposed tile fill columns [b, end) of its
            // output rows, so tasks of one expert never write the same floats.
            blas().sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, m, end - b, width, 1.0f,
                         pass.gate.data() + size_t(firstRow) * size_t(width), width, tile, width, 0.0f,
                         pass.output.data() + size_t(firstRow) * size_t(hidden) + size_t(b), hidden);
        });
    }
    // Each token's experts in the router's order, so that the sum does not depend on threads.
    const auto combine = [&](int t) {
        float* o = out + size_t(t) * size_t(hidden);
        std::fill(o, o + hidden, 0.0f);
        for (int k = 0; k < slots; ++k) {
            const size_t choice = size_t(t) * size_t(slots) + size_t(k);
            const float w = pass.weights[choice];
            // rowOf leads from the token's slot back to the row that the grouping by expert gave
            // it.
            const float* row = pass.output.data() + size_t(pass.rowOf[choice]) * size_t(hidden);
            // The bias belongs to the expert's output, so it is added before the weight applies;
            // adding it after would count it in full for a barely chosen expert.
            if (!m_downBias.empty()) {
                const float* bias = m_downBias.data() + size_t(pass.chosen[choice]) * size_t(hidden);
                for (int j = 0; j < hidden; ++j)
                    o[j] += w * (row[j] + bias[j]);
                continue;
            }
            for (int j = 0; j < hidden; ++j)
                o[j] += w * row[j];
        }
    };
    if (pass.tokens == 1)
        combine(0);
    else
        pool.run(pass.tokens, [&](int t, int) { combine(t); });
}

// Weight bytes read for this pass: the router and the gate and up of each expert that got a row,
// counted once however many tokens chose it. Interleaved weights hold up within the gate matrix.
size_t ExpertBlock::gateUpBytes(const Pass& pass) const
{
    size_t bytes = m_router.byteSize();
    for (size_t e = 0; e + 1 < pass.first.size(); ++e) {
        if (pass.first[e + 1] > pass.first[e])
            bytes += m_gate[e].byteSize() + (m_interleaved ? 0 : m_up[e].byteSize());
    }
    return bytes;
}

// The same count for the down matrices; the shared expert is included through its own entry in
// pass.first.
size_t ExpertBlock::downBytes(const Pass& pass) const
{
    size_t bytes = 0;
    for (size_t e = 0; e + 1 < pass.first.size(); ++e) {
        if (pass.first[e + 1] > pass.first[e])
            bytes += m_down[e].byteSize();
    }
    return bytes;
}

// An estimate without a pass: the routed experts' average size times the number chosen, plus the
// router and the whole shared expert, which every token reads. Eight experts of 100 bytes with two
// chosen give 800 * 2 / 8 = 200.
size_t ExpertBlock::typicalGateUpBytes() const
{
    const size_t routed = size_t(m_router.rows);
    size_t all = 0;
    // Stops at the router's rows, so that the shared expert at the end does not enter the average.
    for (size_t e = 0; e < routed; ++e)
        all += m_gate[e].byteSize() + (m_interleaved ? 0 : m_up[e].byteSize());
    const size_t shared = m_shared ? m_gate.back().byteSize() + m_up.back().byteSize() : 0;
    return m_router.byteSize() + all * size_t(m_top) / routed + shared;
}

// The down matrices' counterpart, with the shared expert again added whole.
size_t ExpertBlock::typicalDownBytes() const
{
    const size_t routed = size_t(m_router.rows);
    size_t all = 0;
    for (size_t e = 0; e < routed; ++e)
        all += m_down[e].byteSize();
    return all * size_t(m_top) / routed + (m_shared ? m_down.back().byteSize() : 0);
}

} // namespace vorlex::runtime
