#pragma once

#include "foundation/CancelToken.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace vorlex::runtime {

// One image made ready for an encoder: channels × height × width floats, normalised.
struct ImageTensor {
    int height = 0;
    int width = 0;
    std::vector<float> pixels;
};

// The image side of a vision model, as the prompt and the decoder need it: the chat template
// writes one placeholder token per image, which the prompt replaces with the image's run of
// tokens; the run's embedding tokens then take the encoder's rows, in order, in place of
// their own embeddings. Each family (Pixtral, and later others) answers these its own way.
class VisionEncoder {
public:
    virtual ~VisionEncoder() = default;
    virtual int32_t placeholderToken() const = 0;
    virtual int32_t embeddingToken() const = 0;
    // The model's width: the floats of one row encode() gives.
    virtual int outputWidth() const = 0;
    // rgb (ImagePixels::fromImage, values in [0, 255]) resampled and normalised by the
    // folder's preprocessing rule.
    virtual ImageTensor prepare(const ImageTensor& rgb) const = 0;
    virtual std::vector<int32_t> tokens(const ImageTensor& image) const = 0;
    // Rows and columns of the grid that tokens(image) lies on, row by row, for a model whose
    // rotary positions follow it (Qwen3-VL); none where the image's tokens count on one by one.
    virtual std::optional<std::pair<int, int>> tokenGrid(const ImageTensor&) const { return std::nullopt; }
    // One row of outputWidth() floats per embedding token of tokens(image). Cancelling ends
    // it between layers with CancelledError.
    virtual std::vector<float> encode(const ImageTensor& image, const CancelToken& cancel = {}) const = 0;
};

} // namespace vorlex::runtime
