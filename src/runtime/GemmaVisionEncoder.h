#pragma once

#include "runtime/ThreadPool.h"
#include "runtime/VisionEncoder.h"
#include "runtime/WeightMatrix.h"
#include "runtime/WeightStore.h"

#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace vorlex::runtime {

// The image encoder of a Gemma 4 folder ("vision_config") with its projection into the text
// model. Each patch's pixels (row, column, channel) go through a linear layer, plus a learnt
// row of a column table and one of a row table; then layers normed as the text model's
// (before and after attention and the MLP, per-head norms of queries and keys, values normed
// without a weight, softmax scale 1, GeGLU) over all patches, with two-dimensional rotary
// positions (the first half of each head turns with the patch's column, the second with its
// row); each 3 × 3 block of patches averaged and scaled by the square root of the width,
// optionally standardised by learnt shifts and scales; and the projection: a norm without a
// weight and a linear layer. In the prompt an image is <|image>, one <|image|> a pooled block,
// and <image|>; its blocks see one another both ways in the text model.
class GemmaVisionEncoder : public VisionEncoder {
public:
    struct Config {
        int hiddenSize = 0;
        int intermediateSize = 0;
        int layers = 0;
        int heads = 0;
        int headDim = 0;
        int patchSize = 16;
        int pooling = 3;
        int positions = 0; // rows of each position table
        int maxSoftTokens = 280;
        double ropeTheta = 100.0;
        double eps = 1e-6;
        bool standardize = false;
        int textHidden = 0;
        int32_t imageToken = 0;
        int32_t beginToken = 0;
        int32_t endToken = 0;
    };

    // config.json's vision_config, preprocessor_config.json's max_soft_tokens when the folder
    // has one, and the image tokens as the tokenizer names them (else the config's ids).
    // Throws RuntimeError naming the fault.
    static Config readConfig(const QString& folder,
                             const std::function<std::optional<int32_t>(std::string_view)>& tokenToId);
    // The encoder computes on pool, which must outlive it.
    static std::unique_ptr<GemmaVisionEncoder> load(const QString& folder, const Config& config,
                                                    ThreadPool& pool = ThreadPool::shared());

    const Config& config() const { return m_config; }
    int32_t placeholderToken() const override { return m_config.imageToken; }
    int32_t embeddingToken() const override { return m_config.imageToken; }
    int outputWidth() const override { return m_config.textHidden; }
    // Resized to the largest sides in whole pooled blocks whose count stays within
    // maxSoftTokens, the ratio kept; pixels 2x − 1 for x in [0, 1].
    ImageTensor prepare(const ImageTensor& rgb) const override;
    std::vector<int32_t> tokens(const ImageTensor& image) const override;
    std::vector<float> encode(const ImageTensor& image, const CancelToken& cancel = {}) const override;

    // The sides preprocessing gives an image of height × width.
    static std::pair<int, int> preparedSize(int height, int width, const Config& config);
    // Floating-point operations of encode() for an image of that many patches, for a
    // benchmark's rate.
    double flops(int patchRows, int patchColumns) const;
    uint64_t weightBytes() const { return m_weightBytes; }

private:
    struct Layer {
        std::vector<float> inputNorm, postAttentionNorm, preFeedforwardNorm, postFeedforwardNorm, queryNorm, keyNorm;
        WeightMatrix query, key, value, output, gate, up, down;
    };

    GemmaVisionEncoder() = default;

    Config m_config;
    std::unique_ptr<WeightStore> m_weights;
    WeightMatrix m_patchProjection;
    std::vector<float> m_positionTable; // [2][positions][hidden]: by column, then by row
    std::vector<Layer> m_layers;
    std::vector<float> m_standardBias, m_standardScale;
    WeightMatrix m_projection;
    std::vector<float> m_inverseFrequencies; // headDim / 4
    uint64_t m_weightBytes = 0;
    ThreadPool* m_pool = nullptr;
};

} // namespace vorlex::runtime
