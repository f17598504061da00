#pragma once

#include <QtCore/QString>

#include <cstdint>
#include <vector>

namespace vorlex::tools {

// The shape of a made-up Qwen3-VL image encoder with its mergers, by default Qwen3-VL 4B's
// (width 1024, 24 blocks, 16 heads, MLP 4096, patches of 16, a 48 × 48 position table,
// DeepStack after blocks 5, 11 and 17, into a text model of width 2560).
struct SyntheticQwenVisionSpec {
    int width = 1024;
    int intermediate = 4096;
    int layers = 24;
    int heads = 16;
    int patchSize = 16;
    int positionSide = 48;
    int textWidth = 2560;
    std::vector<int> deepstack{5, 11, 17};
    uint64_t seed = 1;
};

// config.json (a Qwen3-VL wrapper whose text_config names only the width), preprocessor_config.json
// and vision.safetensors with bf16 weights drawn from seed: the encoder's files alone, as the
// image benchmarks read them. Throws std::runtime_error when a file cannot be written.
void writeSyntheticQwenVision(const QString& folder, const SyntheticQwenVisionSpec& spec);

} // namespace vorlex::tools
