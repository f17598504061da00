#pragma once

#include "runtime/RotaryPositions.h"
#include "runtime/VisionEncoder.h"

#include <cstdint>
#include <span>
#include <vector>

namespace vorlex::runtime {

// A rendered prompt with each image's placeholder replaced by the image's run of tokens.
// Every position has a key beside its token: 0 for text, the image's hash inside its run, so
// that a cached prefix is only reused where both the tokens and the images agree (two images
// of one size give the same tokens).
struct ImagePrompt {
    struct Run {
        size_t image; // index into the images given
        int begin;    // positions [begin, end) of the prompt
        int end;
    };
    std::vector<int32_t> tokens;
    std::vector<uint64_t> keys;
    std::vector<Run> runs;
    // Each token's rotary position, where the encoder lays images on a grid (empty otherwise):
    // text counts on by one; an image whose first token comes at s takes (s, s + row,
    // s + column), and the text after it goes on from its largest + 1.
    std::vector<RotaryPosition> positions;

    // Throws RuntimeError when the placeholders and the images differ in number.
    static ImagePrompt expand(std::span<const int32_t> rendered, const std::vector<ImageTensor>& images,
                              const VisionEncoder& encoder);
    // A prompt without images: every key 0.
    static ImagePrompt text(std::vector<int32_t> rendered);
    // Never 0, so it never matches a text position.
    static uint64_t hash(const ImageTensor& image);
};

} // namespace vorlex::runtime
