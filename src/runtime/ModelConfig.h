#pragma once

#include <QtCore/QString>

#include <cstdint>
#include <string>
#include <vector>

namespace vorlex::runtime {

// What a model folder's config.json and generation_config.json say about a Qwen3 dense
// model. Loading checks the architecture first, so a folder of another family fails with an
// UnsupportedModelError that names it.
struct ModelConfig {
    std::string architecture; // "model_type", e.g. "qwen3"
    int vocabSize = 0;
    int hiddenSize = 0;
    int intermediateSize = 0;
    int layers = 0;
    int heads = 0;
    int kvHeads = 0;
    int headDim = 0;
    double rmsNormEps = 1e-6;
    double ropeTheta = 1000000.0;
    int maxPositions = 0;
    bool tieWordEmbeddings = false;
    // The quantisation that config.json declares (0 bits: none). The weights' own shapes
    // decide for each layer; these are checked for support up front.
    int quantBits = 0;
    int quantGroupSize = 0;
    // Token ids that end a reply: eos_token_id of both files, an integer or a list each.
    std::vector<int32_t> eosTokenIds;

    static ModelConfig load(const QString& folder);
    // The architecture config.json names ("model_type", else the first of "architectures").
    static std::string architectureOf(const QString& folder);
};

} // namespace vorlex::runtime
