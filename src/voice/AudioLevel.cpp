#include "voice/AudioLevel.h"

#include <algorithm>
#include <cmath>

namespace vorlex {

float audioLevel(std::span<const float> samples)
{
    if (samples.empty())
        return 0;
    float sum = 0;
    for (const float sample : samples)
        sum += sample * sample;
    const float rms = std::max(std::sqrt(sum / float(samples.size())), 1e-7f);
    const float decibels = 20 * std::log10(rms);
    return std::clamp((decibels + 50) / 50, 0.0f, 1.0f);
}

} // namespace vorlex
