#pragma once

#include <QtCore/QString>

#include <cstdint>
#include <vector>

namespace vorlex::runtime {

// The shape of a Whisper model from the config.json of its transformers-format folder, and the
// tokens its generation_config.json (else config.json) suppresses.
struct WhisperConfig {
    int width = 0; // d_model
    int encoderLayers = 0;
    int decoderLayers = 0;
    int encoderHeads = 0;
    int decoderHeads = 0;
    int encoderFfn = 0;
    int decoderFfn = 0;
    int melBins = 0; // 80 or 128
    int vocabSize = 0;
    int sourcePositions = 0; // encoder states of a window: 1500
    int targetPositions = 0; // decoder positions: 448
    std::vector<int32_t> suppressTokens;
    // Suppressed at the first sampled token only (a blank, the end of text).
    std::vector<int32_t> beginSuppressTokens;

    // Throws RuntimeError naming the fault: a missing or unreadable file, another architecture,
    // a field out of range.
    static WhisperConfig load(const QString& folder);
};

} // namespace vorlex::runtime
