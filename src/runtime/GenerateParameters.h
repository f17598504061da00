#pragma once

#include <cstdint>
#include <optional>

namespace vorlex::runtime {

// How a reply is generated. The defaults are those the on-device client asks for.
struct GenerateParameters {
    int maxTokens = 4096;
    float temperature = 0.7f; // 0 picks the likeliest token every time
    float topP = 0.8f;        // 1 keeps every token
    int topK = 0;             // 0 keeps every token
    float minP = 0.0f;        // 0 keeps every token
    // Penalties on the tokens among the last context-size ones; none when unset.
    std::optional<float> repetitionPenalty;
    int repetitionContextSize = 20;
    std::optional<float> presencePenalty;
    int presenceContextSize = 20;
    std::optional<float> frequencyPenalty;
    int frequencyContextSize = 20;
    // Unset: a different random sequence every time.
    std::optional<uint64_t> seed;
    // Prompt tokens fed to the model per step.
    int prefillStepSize = 512;
};

} // namespace vorlex::runtime
