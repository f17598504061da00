#pragma once

#include <cmath>
#include <numbers>
#include <random>
#include <span>
#include <vector>

namespace vorlex::bench {

// A minute of something like speech at rate (a gliding tone with its overtones, in bursts, over a
// little noise), made once at the rate of the first call: the cost of converting a block does
// not depend on what is in it.
inline const std::vector<float>& speechLikeMinute(double rate)
{
    static const std::vector<float> samples = [rate] {
        std::vector<float> out(size_t(60 * rate));
        std::mt19937 random(7);
        std::normal_distribution<float> noise(0, 0.003f);
        double phase = 0;
        for (size_t i = 0; i < out.size(); ++i) {
            const double t = double(i) / rate;
            phase += 2 * std::numbers::pi * (140 + 60 * std::sin(2 * std::numbers::pi * 0.7 * t)) / rate;
            const double envelope = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 3 * t);
            out[i] = float(0.2 * envelope * (std::sin(phase) + 0.5 * std::sin(2 * phase) + 0.25 * std::sin(3 * phase)))
                + noise(random);
        }
        return out;
    }();
    return samples;
}

// Block index of frames each, the minute played over and over.
inline std::span<const float> speechLikeBlock(double rate, size_t frames, size_t index)
{
    const std::vector<float>& samples = speechLikeMinute(rate);
    const size_t perMinute = samples.size() / frames;
    return std::span<const float>(samples).subspan((index % perMinute) * frames, frames);
}

} // namespace vorlex::bench
