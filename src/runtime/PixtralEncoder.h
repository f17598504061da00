#pragma once

#include "runtime/ThreadPool.h"
#include "runtime/VisionEncoder.h"
#include "runtime/WeightMatrix.h"
#include "runtime/WeightStore.h"

#include <QtCore/QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace vorlex::runtime {

// The image encoder of a Mistral 3 folder ("vision_config" of type "pixtral") with its
// projector into the text model. The encoder: a patch convolution without bias, RMSNorm, and
// layers of RMSNorm, attention over all patches with two-dimensional rotary positions (the
// first quarter of each head's frequencies turn with the patch's row, the second with its
// column, pairs split by halves as in the decoder), RMSNorm and a SwiGLU MLP. The projector:
// RMSNorm, each 2 × 2 block of patches merged (channel-major, as an unfold lays them out), a
// linear layer, GELU and a second linear layer. In the prompt, each row of merged patches is
// that many [IMG] tokens and an [IMG_BREAK], the last [IMG_BREAK] an [IMG_END].
class PixtralEncoder : public VisionEncoder {
public:
    struct Config {
        int hiddenSize = 0;
        int intermediateSize = 0;
        int layers = 0;
        int heads = 0;
        int headDim = 0;
        int patchSize = 0;
        int imageSize = 0; // longest side after preprocessing
        int mergeSize = 2;
        double ropeTheta = 10000.0;
        double visionEps = 1e-5;
        double projectorEps = 1e-5; // the text model's
        int textHidden = 0;
        bool projectorBias = false;
        double rescale = 1.0 / 255.0;
        std::array<double, 3> mean{0.48145466, 0.4578275, 0.40821073};
        std::array<double, 3> std{0.26862954, 0.26130258, 0.27577711};
        int32_t imageToken = 10;
        int32_t breakToken = 12;
        int32_t endToken = 13;
    };

    // config.json's vision_config and the top-level projector fields, preprocessor_config.json
    // when the folder has one, and the image tokens as the tokenizer names them (the
    // config's image_token_index when it has no [IMG]). Throws RuntimeError naming the fault.
    static Config readConfig(const QString& folder,
                             const std::function<std::optional<int32_t>(std::string_view)>& tokenToId);
    // The encoder computes on pool, which must outlive it.
    static std::unique_ptr<PixtralEncoder> load(const QString& folder, const Config& config,
                                                ThreadPool& pool = ThreadPool::shared());

    const Config& config() const { return m_config; }
    int32_t placeholderToken() const override { return m_config.imageToken; }
    int32_t embeddingToken() const override { return m_config.imageToken; }
    int outputWidth() const override { return m_config.textHidden; }
    // Longest side at most imageSize (the ratio's floor), sides rounded up to whole merged
    // patches.
    ImageTensor prepare(const ImageTensor& rgb) const override;
    std::vector<int32_t> tokens(const ImageTensor& image) const override;
    std::vector<float> encode(const ImageTensor& image, const CancelToken& cancel = {}) const override;

    // The token run of a grid of merged patches.
    static std::vector<int32_t> tokenLayout(int rows, int columns, const Config& config);
    // The sides preprocessing gives an image of height × width.
    static std::pair<int, int> preparedSize(int height, int width, const Config& config);
    // Floating-point operations of encode() for an image of that many patches, for a
    // benchmark's rate.
    double flops(int patchRows, int patchColumns) const;
    // The bytes of the encoder's and projector's weights in the folder.
    uint64_t weightBytes() const { return m_weightBytes; }

private:
    struct Layer {
        std::vector<float> attentionNorm, ffnNorm;
        WeightMatrix query, key, value, output, gate, up, down;
    };

    PixtralEncoder() = default;

    Config m_config;
    std::unique_ptr<WeightStore> m_weights;
    std::vector<float> m_patchConv; // [hidden][3 · patch · patch], channels outermost
    std::vector<float> m_preNorm;
    std::vector<Layer> m_layers;
    std::vector<float> m_projectorNorm;
    WeightMatrix m_merge, m_linear1, m_linear2;
    std::vector<float> m_bias1, m_bias2;
    std::vector<float> m_inverseFrequencies; // headDim / 2
    uint64_t m_weightBytes = 0;
    ThreadPool* m_pool = nullptr;
};

} // namespace vorlex::runtime
