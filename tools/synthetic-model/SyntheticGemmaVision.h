#pragma once

#include <QtCore/QString>

#include <cstdint>

namespace vorlex::tools {

// The shape of a made-up Gemma 4 image encoder with its projection, by default the one of the
// smaller models (width 768, 16 layers, 12 heads of 64, patches of 16 pooled 3 × 3, 280 soft
// tokens an image, into a text model of width 1536); the larger ones' is 1152 wide, 27 layers
// of 16 heads of 72, standardised.
struct SyntheticGemmaVisionSpec {
    int width = 768;
    int intermediate = 3072;
    int layers = 16;
    int heads = 12;
    int headDim = 64;
    bool standardize = false;
    int textWidth = 1536;
    uint64_t seed = 1;
};

// config.json (a gemma4 wrapper whose text_config names only the width, with the image tokens'
// ids) and vision.safetensors with bf16 weights drawn from seed: the encoder's files alone, as
// the image benchmarks read them. Throws std::runtime_error when a file cannot be written.
void writeSyntheticGemmaVision(const QString& folder, const SyntheticGemmaVisionSpec& spec);

} // namespace vorlex::tools
