#pragma once

#include <QtCore/QString>

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace vorlex::runtime {

// How rotary positions turn into angles: the plain inverse frequencies, or one of the
// schemes that stretch them past the context the model was trained on.
struct RotaryScaling {
    enum class Kind { Default, Llama3, Yarn, Proportional };
    Kind kind = Kind::Default;
    // Proportional (Gemma 4's full-attention layers): of the head's pairs only this first
    // fraction turns, each at the frequency it has in the whole head; the rest stand still.
    double rotatedFraction = 1.0;
    double factor = 1.0;
    // Llama 3: wavelengths past originalPositions / lowFrequencyFactor are divided by factor,
    // those under originalPositions / highFrequencyFactor kept, and those between blended.
    double lowFrequencyFactor = 1.0;
    double highFrequencyFactor = 4.0;
    // The context length the model was trained on (Llama 3, YaRN and the query scale).
    int originalPositions = 0;
    // YaRN: the rotations that bound the ramp between extrapolated and interpolated
    // frequencies, whether its ends are rounded outwards, and the factor on cos and sin.
    double betaFast = 32.0;
    double betaSlow = 1.0;
    bool truncate = true;
    double attentionFactor = 1.0;
    // Ministral's query scale 1 + β·ln(1 + ⌊p / originalPositions⌋); 0: none.
    double queryScaleBeta = 0.0;
    // Interleaved multimodal positions (Qwen3-VL): of the pairs' frequencies, those i ≡ 1
    // (mod 3) below 3·sections[1] turn with a token's row, those i ≡ 2 (mod 3) below
    // 3·sections[2] with its column, the others with its time. All 0: one position.
    std::array<int, 3> sections{};
};

// What a model folder's config.json and generation_config.json say about a dense decoder of
// one of the families the runtime knows (Qwen3, Qwen3 MoE, Llama, Mistral, Ministral 3, GLM-4.7
// Flash, Gemma 4, gpt-oss, and the text model inside a Mistral 3 vision folder). Loading checks the
// architecture first, so a folder of another family fails with an UnsupportedModelError that names it.
struct ModelConfig {
    // the text family: "qwen3", "qwen3_moe", "llama", "mistral", "ministral3", "glm4_moe_lite",
    // "gemma4_text" or "gpt_oss"
    std::string architecture;
    // The folder also holds an image encoder ("mistral3", "qwen3_vl" or "gemma4" with its
    // "vision_config").
    bool hasVision = false;
    // An image's run of tokens sees all of itself, not only what comes before (Gemma 4's
    // use_bidirectional_attention "vision").
    bool bidirectionalImages = false;
    // Layers after which an image token's state takes one more row of the encoder's
    // (Qwen3-VL's DeepStack: as many as vision_config's deepstack_visual_indexes).
    int deepstackLayers = 0;
    // Per-head RMSNorm of queries and keys before rotation (Qwen3).
    bool queryKeyNorm = false;
    RotaryScaling rotary;
    // Layers that attend only to the last slidingWindow positions (empty: none).
    int slidingWindow = 0;
    std::vector<bool> slidingLayers;
    int vocabSize = 0;
    int hiddenSize = 0;
    int intermediateSize = 0;
    int layers = 0;
    int heads = 0;
    int kvHeads = 0;
    // The width of a cache row of one key-value head; with latent attention the latent and
    // its rotary part.
    int headDim = 0;
    // Latent attention (GLM-4.7 Flash; latentRank 0: none). A query comes through a low-rank
    // pair of products, queryRank wide, as nopeDim plain and ropeDim rotary values a head; the
    // cache keeps per position one row, [latent (latentRank) | rotated key (ropeDim)], that all
    // heads share, and a head's values are valueDim wide. Rotary pairs are (2i, 2i + 1) when
    // interleaved, (i, i + ropeDim / 2) otherwise.
    int queryRank = 0;
    int latentRank = 0;
    int nopeDim = 0;
    int ropeDim = 0;
    int valueDim = 0;
    bool interleavedRotary = false;
    double rmsNormEps = 1e-6;
    double ropeTheta = 1000000.0;
    int maxPositions = 0;
    bool tieWordEmbeddings = false;
    // Mixture-of-experts layers (Qwen3 MoE; 0 experts: none): a router picks expertsPerToken
    // of the experts, each a SwiGLU MLP of expertWidth, on the layers sparseLayers marks.
    int experts = 0;
    int expertsPerToken = 0;
    int expertWidth = 0;
    // The chosen experts' weights renormalised to sum to 1.
    bool normTopK = false;
    // GLM's router: sigmoid scores, chosen by score plus a correction bias, the weights
    // scaled by routedScaling; sharedExperts always run beside the chosen ones.
    bool sigmoidRouter = false;
    double routedScaling = 1.0;
    int sharedExperts = 0;
    std::vector<bool> sparseLayers;
    // gpt-oss: the router has a bias and weighs the chosen experts by a softmax over their
    // logits alone; experts have biases, and their gate (at most swigluLimit) and up (within
    // ±swigluLimit) meet as (up + 1)·gate·σ(1.702·gate). 0: SwiGLU.
    bool softmaxOverChosen = false;
    double swigluLimit = 0.0;
    // Query, key, value and output products with biases, and one learned logit a head that
    // joins the softmax's denominator without a value (gpt-oss).
    bool attentionBias = false;
    bool attentionSinks = false;
    // Gemma 4. Full-attention layers have heads of globalHeadDim and their own rotary
    // positions; sliding ones those of headDim and `rotary`.
    int globalHeadDim = 0;
    RotaryScaling globalRotary;
    double globalRopeTheta = 1000000.0;
    // The factor on query · key; 0: 1/√headDim.
    double attentionScale = 0.0;
    // Values are RMS-normed per head, without a weight.
    bool valueNorm = false;
    // Full-attention layers with globalKvHeads key-value heads whose values are their keys'
    // projection before its norm and rotation (Gemma 4's 26B and 31B).
    bool keyIsValue = false;
    int globalKvHeads = 0;
    // Experts beside every layer's dense MLP rather than in its place, routed on the state
    // itself, normed without a weight and scaled (Gemma 4's 26B).
    bool expertsBesideMlp = false;
    // Norms before and after attention and after the MLP, around their outputs, and GeGLU
    // (tanh GELU) in place of SwiGLU.
    bool sandwichNorms = false;
    bool gelu = false;
    // The factor on a token's embedding; and the soft cap c of the logits, c·tanh(z/c) (0: none).
    double embeddingScale = 1.0;
    double logitSoftcap = 0.0;
    // Per-layer inputs of this width from a second embedding table (0: none).
    int perLayerInputWidth = 0;
    // The last sharedKvLayers layers read the keys and values of the last earlier layer of
    // their own kind; doubleWideMlp gives those twice the MLP's width.
    int sharedKvLayers = 0;
    bool doubleWideMlp = false;
    // The quantisation that config.json declares (0 bits: none). The weights' own shapes
    // decide for each layer; these, and those of its per-module entries, are checked for
    // support up front.
    int quantBits = 0;
    int quantGroupSize = 0;
    // Which modules config.json declares in the mxfp4 mode: by their own entry, else the
    // default.
    bool mxfp4ByDefault = false;
    std::unordered_map<std::string, bool> moduleMxfp4;
    // Token ids that end a reply: eos_token_id of both files, an integer or a list each.
    std::vector<int32_t> eosTokenIds;

    bool declaresMxfp4(const std::string& module) const;

    static ModelConfig load(const QString& folder);
    // The values of one head's rotary part, and its attention output before the output
    // product.
    int rotaryDim() const { return latentRank > 0 ? ropeDim : headDim; }
    int headOutputDim() const { return latentRank > 0 ? valueDim : headDim; }
    // The architecture config.json names ("model_type", else the first of "architectures").
    static std::string architectureOf(const QString& folder);
};

} // namespace vorlex::runtime
