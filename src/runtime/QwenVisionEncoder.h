#pragma once

#include "runtime/ThreadPool.h"
#include "runtime/VisionEncoder.h"
#include "runtime/WeightMatrix.h"
#include "runtime/WeightStore.h"

#include <QtCore/QString>

#include <array>
#include <memory>

namespace vorlex::runtime {

// The image encoder of a Qwen3-VL folder ("vision_config"): a patch convolution over the
// image repeated on the time axis, a learned square position table interpolated to the patch
// grid, blocks of LayerNorm, attention (fused queries, keys and values with biases, the first
// half of each head's rotary frequencies turning with the patch's row, the second with its
// column) and an MLP with tanh GELU; then the merger (LayerNorm, each 2 × 2 block of patches
// as one row, two linear layers around GELU) into the text model's width. DeepStack mergers
// (the LayerNorm after the grouping) take the states after the blocks they are listed at. The
// patches are kept in merge-block order throughout, so each group of four is consecutive.
// In the prompt, an image is one pad token per merged block, row by row.
class QwenVisionEncoder : public VisionEncoder {
public:
    struct Config {
        int hiddenSize = 0;
        int intermediateSize = 0;
        int layers = 0;
        int heads = 0;
        int patchSize = 16;
        int temporalPatch = 2;
        int mergeSize = 2;
        int positionSide = 0; // the position table is positionSide² rows
        int textHidden = 0;
        std::vector<int> deepstackLayers; // blocks after which a DeepStack merger reads
        double eps = 1e-6;
        double ropeTheta = 10000.0;
        int64_t minPixels = 56 * 56;
        int64_t maxPixels = 28 * 28 * 1280;
        double rescale = 1.0 / 255.0;
        std::array<double, 3> mean{0.5, 0.5, 0.5};
        std::array<double, 3> std{0.5, 0.5, 0.5};
        int32_t imageToken = 151655;
    };

    // config.json's vision_config and image_token_id, and preprocessor_config.json when the
    // folder has one. Throws RuntimeError naming the fault (UnsupportedModelError for another
    // activation).
    static Config readConfig(const QString& folder);
    static std::unique_ptr<QwenVisionEncoder> load(const QString& folder, const Config& config,
                                                   ThreadPool& pool = ThreadPool::shared());

    const Config& config() const { return m_config; }
    int32_t placeholderToken() const override { return m_config.imageToken; }
    int32_t embeddingToken() const override { return m_config.imageToken; }
    // The merged row, then one per DeepStack merger.
    int outputWidth() const override { return m_config.textHidden * int(1 + m_config.deepstackLayers.size()); }
    // Sides rounded to whole merged patches, the area then brought within [minPixels,
    // maxPixels] keeping the aspect.
    ImageTensor prepare(const ImageTensor& rgb) const override;
    std::vector<int32_t> tokens(const ImageTensor& image) const override;
    std::optional<std::pair<int, int>> tokenGrid(const ImageTensor& image) const override;
    std::vector<float> encode(const ImageTensor& image, const CancelToken& cancel = {}) const override;

    static std::pair<int, int> preparedSize(int height, int width, const Config& config);
    // The side × side table of width-wide rows, bilinearly interpolated with its corners on
    // the grid's corners to rows × columns, row by row.
    static std::vector<float> interpolatePositions(const std::vector<float>& table, int side, int width, int rows,
                                                   int columns);
    // Floating-point operations of encode() for that many patches, for a benchmark's rate.
    double flops(int patchRows, int patchColumns) const;
    uint64_t weightBytes() const { return m_weightBytes; }

private:
    struct Block {
        std::vector<float> norm1, norm1Bias, norm2, norm2Bias, qkvBias, projBias, fc1Bias, fc2Bias;
        WeightMatrix qkv, proj, fc1, fc2;
    };
    struct Merger {
        std::vector<float> norm, normBias, fc1Bias, fc2Bias;
        WeightMatrix fc1, fc2;
    };

    QwenVisionEncoder() = default;
    // merger's rows for groups of four of x ([n][hidden]) into out ([n / 4][textHidden]).
    void merge(const Merger& merger, bool normFirst, const std::vector<float>& x, int n, float* out, size_t stride) const;

    Config m_config;
    std::unique_ptr<WeightStore> m_weights;
    std::vector<float> m_patchConv; // [hidden][3 · patch · patch], the time axis summed
    std::vector<float> m_patchBias;
    std::vector<float> m_positions; // [side²][hidden]
    std::vector<Block> m_blocks;
    Merger m_merger;
    std::vector<Merger> m_deepstack;
    uint64_t m_weightBytes = 0;
    ThreadPool* m_pool = nullptr;
};

} // namespace vorlex::runtime
