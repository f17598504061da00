#pragma once

#include "runtime/DType.h"

#include <QtCore/QString>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vorlex::tools {

// The shape and storage of a made-up model of one of the decoder families.
struct SyntheticModelSpec {
    // "qwen3", "qwen3_moe" (experts in place of every layer's MLP, stacked as MLX's
    // switch_mlp), "ministral3": no query and key norms, YaRN rotary positions with the
    // query scale, over an original window of ropeOriginalPositions, "glm4_moe_lite":
    // latent attention of the ranks below, layer 0 dense and experts with a sigmoid router, a
    // correction bias and one shared expert after it, "gpt_oss": attention with biases and a
    // sink logit a head, layers sliding over slidingWindow and full in turn, YaRN by 32 over
    // ropeOriginalPositions, and experts in MXFP4 with biases behind an 8-bit router with a
    // bias, or "gemma4": Gemma 4's text model in a gemma4 folder, with the options below.
    std::string architecture = "qwen3";
    int ropeOriginalPositions = 16384;
    int slidingWindow = 128;
    int vocabSize = 256;
    int hiddenSize = 64;
    int intermediateSize = 128;
    int layers = 2;
    int heads = 4;
    int kvHeads = 2;
    int headDim = 16;
    int maxPositions = 4096;
    // glm4_moe_lite: the query and latent ranks and a head's plain, rotary and value widths.
    int queryRank = 768;
    int latentRank = 512;
    int nopeDim = 192;
    int ropeDim = 64;
    int valueDim = 256;
    // qwen3_moe, glm4_moe_lite and gpt_oss: experts of expertWidth, expertsPerToken of them
    // chosen.
    int experts = 8;
    int expertsPerToken = 2;
    int expertWidth = 32;
    // gemma4: every fullEvery-th layer attends to all positions with heads of globalHeadDim
    // (globalKvHeads of them, their values the keys' projection when keyIsValue), the others
    // to the last slidingWindow; the last sharedKvLayers read earlier layers' keys and values
    // (with MLPs of twice the width when doubleWideMlp); per-layer inputs of that width (0:
    // none); the logits soft-capped at logitSoftcap; with gemmaExperts, experts beside every
    // layer's dense MLP, their router projection at 8 bits when the rest is quantised.
    int globalHeadDim = 32;
    int globalKvHeads = 2;
    bool keyIsValue = false;
    int fullEvery = 3;
    int sharedKvLayers = 0;
    bool doubleWideMlp = false;
    int perLayerInputWidth = 0;
    double logitSoftcap = 30.0;
    bool gemmaExperts = false;
    double ropeTheta = 1000000.0;
    double rmsNormEps = 1e-6;
    bool tieWordEmbeddings = true;
    int bits = 0; // 0: dense weights; 4 or 8: MLX affine quantisation
    int groupSize = 64;
    runtime::DType dtype = runtime::DType::BF16; // dense weights, norms, scales and biases
    uint64_t seed = 1;
    // 0 writes one model.safetensors; otherwise shards of about this size and their index.
    size_t maxShardBytes = 0;
    std::vector<int32_t> eosTokenIds;
    // When given, the model is not random: it answers each token `from` with `to`, greedily,
    // whatever came before (the layers add nothing to the residual stream). The untied head
    // is used, and hiddenSize must cover the distinct `from` tokens.
    std::vector<std::pair<int32_t, int32_t>> script;
    // Tokenizer and chat-template files copied into the folder, when given.
    QString tokenizerFrom;
};

// Writes a model folder in the layout of the hub's MLX conversions: config.json,
// generation_config.json and the safetensors weights, with random values drawn from seed.
// Throws std::runtime_error when a file cannot be written.
void writeSyntheticModel(const QString& folder, const SyntheticModelSpec& spec);

} // namespace vorlex::tools
