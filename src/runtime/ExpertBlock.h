#pragma once

#include "runtime/ModelConfig.h"
#include "runtime/Multiplier.h"
#include "runtime/Precision.h"
#include "runtime/ThreadPool.h"
#include "runtime/WeightMatrix.h"
#include "runtime/WeightStore.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vorlex::runtime {

// A mixture-of-experts block in place of a layer's MLP (Qwen3 MoE, GLM, gpt-oss) or beside it
// (Gemma 4): a router, a linear layer, weighs the experts for each token; the chosen ones run
// as gated MLPs (SwiGLU; Gemma: GeGLU) and their outputs are summed by those weights. A shared
// expert beside them is the layer's. The experts view the folder's tensors, stacked on a
// leading axis (MLX's switch_mlp, Gemma's experts.switch_glu, or gpt-oss's experts with gate
// and up split or interleaved row by row) or one tensor each (the hub's names). Experts no
// token chose are not read. GLM's shared expert is the last of the experts, which every token
// takes after its chosen ones, at weight 1.
class ExpertBlock {
public:
    // prefix: the layer's "...mlp." path; beside an MLP (Gemma), the layer's own.
    static ExpertBlock load(const WeightStore& store, const std::string& prefix, const ModelConfig& config);

    // The top experts from one token's router logits: a softmax in float over all of them,
    // the largest top in order (ties to the lower index), their probabilities renormalised to
    // sum to 1 when normalise.
    static void choose(const float* logits, int experts, int top, bool normalise, int32_t* chosen, float* weights);
    // GLM's choice: scores s = σ(logits) in float, the top of s + bias (ties to the lower
    // index), the bias deciding the choice only; weights the chosen s, divided by their sum
    // (+ 1e-20) when normalise, times scaling.
    static void chooseBySigmoid(const float* logits, const float* bias, int experts, int top, bool normalise,
                                float scaling, int32_t* chosen, float* weights);
    // gpt-oss's choice: the top largest logits (ties to the lower index), weighed by a softmax
    // over those alone.
    static void chooseBySoftmaxOfTop(const float* logits, int experts, int top, int32_t* chosen, float* weights);

    // One pass of tokens: the route of each and the rows of every chosen expert, grouped by
    // expert so that one product covers all the tokens of one expert.
    struct Pass {
        int tokens = 0;
        std::vector<int32_t> chosen; // [tokens][slots()]
        std::vector<float> weights;  // [tokens][slots()]
        std::vector<int> first;      // [experts + 1]: expert e's rows are [first[e], first[e + 1])
        std::vector<int> rowOf;      // [tokens][slots()]: the row of each choice
        std::vector<int> expertOf;   // [rows]
        std::vector<float> input;    // [rows][hidden], gathered for several tokens
        std::vector<float> gate;     // [rows][width]: the gated hidden values
        std::vector<float> up;       // [rows][width], or [rows][2·width] of interleaved products
        std::vector<float> output;   // [rows][hidden]: each expert's own output
        // A single token's down products ran in gateUp's region; with timed, the time its
        // threads spent in them, summed.
        bool downDone = false;
        bool timed = false;
        double downSeconds = 0;
    };

    // Routes x ([tokens][hidden]), or routerInput when given, and computes each chosen
    // expert's gated hidden rows of x; a single token's products at precision, as the
    // model's other layers, and its down products too, in the same region. Gemma's router takes its input normed without a weight, divided
    // by √hidden and scaled, and scales each chosen expert's renormalised weight by its own.
    void gateUp(const float* x, int tokens, Pass& pass, ThreadPool& pool, Precision precision,
                const float* routerInput = nullptr) const;
    // The down products, summed by the router's weights into out ([tokens][hidden]).
    void down(Pass& pass, float* out, ThreadPool& pool, Precision precision) const;

    // The weight bytes a pass read: the router's and the chosen experts' gate and up, and
    // their down.
    size_t gateUpBytes(const Pass& pass) const;
    size_t downBytes(const Pass& pass) const;
    // What one token reads in each of the two, with top experts of average size (all alike
    // unless their quantisation differs).
    size_t typicalGateUpBytes() const;
    size_t typicalDownBytes() const;

    // The experts a token takes: the top chosen, and the shared one.
    int slots() const { return m_top + (m_shared ? 1 : 0); }
    // Whether the layer's shared expert is the block's (else the layer runs it beside).
    bool holdsShared() const { return m_shared; }

private:
    // The router and the routed experts.
    static ExpertBlock loadRouted(const WeightStore& store, const std::string& prefix, const ModelConfig& config);
    // A single token's route from routerInput, and its gate, up and down products of x, in
    // one region.
    void decodeOne(const float* x, const float* routerInput, Pass& pass, ThreadPool& pool, Precision precision) const;
    // One token's choice from its router logits (which take the router's biases), into its
    // slots() of chosen and weights.
    void route(float* logits, int32_t* chosen, float* weights) const;
    // Rows [b, e) of one expert's hidden values from its gate and up products (up every step
    // floats from gate), their biases added.
    void activate(int expert, const float* gate, const float* up, int step, int b, int e, float* out) const;

    int m_hidden = 0;
    int m_width = 0;
    int m_top = 0;
    bool m_shared = false;
    bool m_normalise = false;
    bool m_sigmoid = false;
    float m_scaling = 1.0f;
    bool m_softmaxOfTop = false;
    float m_limit = 0.0f; // the clamped activation's limit; 0: SwiGLU
    std::vector<float> m_bias; // the sigmoid router's correction bias
    Activation m_activation = Activation::Silu;
    // Gemma's router: the scale of its input, and each expert's of its weight.
    std::vector<float> m_routerScale, m_expertScale;
    float m_eps = 1e-6f;
    WeightMatrix m_router;
    std::vector<float> m_routerBias;
    // With m_interleaved, m_gate holds each expert's 2·width rows of gate and up in turn, and
    // m_up is empty.
    bool m_interleaved = false;
    std::vector<WeightMatrix> m_gate, m_up, m_down;
    // [experts][width] and [experts][hidden]; empty without biases.
    std::vector<float> m_gateBias, m_upBias, m_downBias;
};

} // namespace vorlex::runtime
