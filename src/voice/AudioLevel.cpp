#include "voice/AudioLevel.h"

#include <algorithm>
#include <cmath>

namespace vorlex {

float audioLevel(std::span<const float> samples)
{
    if (samples.empty())
        return 0;
    // Eight running sums, so the loop does not wait on one addition after another (and
    // vectorises); it runs on the capture thread for every block.
    constexpr size_t lanes = 8;
    float sums[lanes] = {};
    const size_t whole = samples.size() / lanes * lanes;
    for (size_t i = 0; i < whole; i += lanes)
        for (size_t lane = 0; lane < lanes; ++lane)
            sums[lane] += samples[i + lane] * samples[i + lane];
    float sum = 0;
    for (size_t i = whole; i < samples.size(); ++i)
        sum += samples[i] * samples[i];
    for (const float part : sums)
        sum += part;
    const float rms = std::max(std::sqrt(sum / float(samples.size())), 1e-7f);
    const float decibels = 20 * std::log10(rms);
    return std::clamp((decibels + 50) / 50, 0.0f, 1.0f);
}

} // namespace vorlex
