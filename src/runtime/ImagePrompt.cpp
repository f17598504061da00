/*
 * Builds the token sequence the model reads, with a parallel key for each token, by copying text
 * tokens and swapping each image placeholder for the run its encoder gives. Placeholders and
 * images are paired in order, so their counts must agree before the loop starts.
 */
#include "runtime/ImagePrompt.h"

#include "runtime/RuntimeError.h"

#include <algorithm>

namespace vorlex::runtime {

uint64_t ImagePrompt::hash(const ImageTensor& image)
{
    // FNV-1a over the sizes and the pixels' bytes.
    uint64_t h = 1469598103934665603ull;
    const auto mix = [&](const void* data, size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) {
            h ^= bytes[i];
            h *= 1099511628211ull;
        }
    };
    mix(&image.height, sizeof image.height);
    mix(&image.width, sizeof image.width);
    // The sizes go in first, so a 2 × 8 and a 4 × 4 image with equal pixel bytes still hash apart.
    mix(image.pixels.data(), image.pixels.size() * sizeof(float));
    return h | 1;
}

ImagePrompt ImagePrompt::text(std::vector<int32_t> rendered)
{
    ImagePrompt prompt;
    // Sized before the move below, which takes the tokens out of rendered.
    prompt.keys.assign(rendered.size(), 0);
    prompt.tokens = std::move(rendered);
    return prompt;
}

ImagePrompt ImagePrompt::expand(std::span<const int32_t> rendered, const std::vector<ImageTensor>& images,
                                const VisionEncoder& encoder)
{
    const int32_t placeholder = encoder.placeholderToken();
    const size_t placeholders = size_t(std::count(rendered.begin(), rendered.end(), placeholder));
    if (placeholders != images.size())
        throw RuntimeError("The chat template placed " + std::to_string(placeholders) + " image tokens for "
                           + std::to_string(images.size()) + " images");
    ImagePrompt prompt;
    // One image with a grid is enough to require positions for the whole prompt, so an image
    // without one then throws below.
    const bool grids = std::any_of(images.begin(), images.end(), [&](const ImageTensor& i) { return encoder.tokenGrid(i); });
    int position = 0;
    size_t next = 0;
    for (int32_t token : rendered) {
        if (token != placeholder) {
            prompt.tokens.push_back(token);
            prompt.keys.push_back(0);
            if (grids)
                prompt.positions.push_back({position, position, position});
            ++position;
            continue;
        }
        const std::vector<int32_t> run = encoder.tokens(images[next]);
        const uint64_t key = hash(images[next]);
        const int begin = int(prompt.tokens.size());
        prompt.tokens.insert(prompt.tokens.end(), run.begin(), run.end());
        prompt.keys.insert(prompt.keys.end(), run.size(), key);
        prompt.runs.push_back({next, begin, int(prompt.tokens.size())});
        if (grids) {
            const auto grid = encoder.tokenGrid(images[next]);
            if (!grid || size_t(grid->first) * size_t(grid->second) != run.size())
                throw RuntimeError("The image encoder's grid does not match its tokens");
            // For a text token, a 2 × 3 image and another text token, the text takes 0, the image
            // starts at 1 and its tokens run from (1, 1, 1) to (1, 2, 3). Position then grows by
            // 3, the longer side, and the next text takes 4.
            for (size_t k = 0; k < run.size(); ++k)
                prompt.positions.push_back({position, position + int(k) / grid->second, position + int(k) % grid->second});
            position += std::max(grid->first, grid->second);
        }
        ++next;
    }
    return prompt;
}

} // namespace vorlex::runtime
