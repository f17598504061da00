#pragma once

#include <QtCore/QString>

#include <cstdint>

namespace vorlex::tools {

// The shape of a made-up Pixtral image encoder with its projector, by default Ministral 3's
// (width 1024, 24 layers, 16 heads, patches of 14, images of at most 1540 pixels, into a text
// model of width 3072).
struct SyntheticPixtralSpec {
    int width = 1024;
    int intermediate = 4096;
    int layers = 24;
    int heads = 16;
    int patchSize = 14;
    int imageSize = 1540;
    int textWidth = 3072;
    uint64_t seed = 1;
};

// config.json (a Mistral 3 wrapper whose text_config names only the width), preprocessor_config.json
// and vision.safetensors with bf16 weights drawn from seed: the encoder's files alone, as the
// image benchmarks read them. Throws std::runtime_error when a file cannot be written.
void writeSyntheticPixtral(const QString& folder, const SyntheticPixtralSpec& spec);

} // namespace vorlex::tools
