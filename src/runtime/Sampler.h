#pragma once

#include "runtime/GenerateParameters.h"

#include <cstdint>
#include <random>
#include <span>
#include <vector>

namespace vorlex::runtime {

// Picks the next token from a model's logits: penalties on recent tokens, then temperature,
// top-k, top-p (nucleus) and min-p, then a draw from what is left.
class Sampler {
public:
    explicit Sampler(const GenerateParameters& parameters);

    // recent: the tokens so far (prompt and reply), of which the penalties look at the last
    // few. logits are changed in place.
    int32_t sample(std::span<float> logits, std::span<const int32_t> recent);

private:
    void penalise(std::span<float> logits, std::span<const int32_t> recent) const;
    // m_order's tokens, likeliest first (ties to the lower token), cut to the first `first`.
    void sortCandidates(size_t first);

    GenerateParameters m_parameters;
    std::mt19937_64 m_random;
    std::vector<float> m_probabilities;
    std::vector<int32_t> m_order;
    std::vector<uint64_t> m_keys, m_scratch;
};

} // namespace vorlex::runtime
