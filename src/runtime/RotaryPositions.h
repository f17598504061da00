#pragma once

#include "runtime/ModelConfig.h"

#include <vector>

namespace vorlex::runtime {

// A token's position on the axes of multimodal rotary positions: text has all three equal,
// an image's tokens their own row and column beside the time of the image.
struct RotaryPosition {
    int time = 0;
    int row = 0;
    int column = 0;
};

// The angles of rotary positions for one head size: position × inverse frequency for each
// pair, under the configuration's scaling, and the factor that scaling puts on cos and sin.
class RotaryPositions {
public:
    RotaryPositions() = default;
    RotaryPositions(const RotaryScaling& scaling, double theta, int headDim);

    const std::vector<double>& inverseFrequencies() const { return m_inverseFrequencies; }
    double attentionFactor() const { return m_attentionFactor; }
    // cos and sin (times the attention factor) of position's angles, headDim / 2 each.
    void angles(int position, float* cosines, float* sines) const;
    // The same for a position on three axes, each frequency taking the axis its place gives
    // (all of them the time without multimodal sections).
    void angles(const RotaryPosition& position, float* cosines, float* sines) const;
    // The factor on a query at position (Ministral's long-context scale; 1 without it).
    double queryScale(int position) const;

private:
    std::vector<double> m_inverseFrequencies;
    std::vector<int> m_axes; // per frequency: 0 time, 1 row, 2 column
    double m_attentionFactor = 1.0;
    double m_queryScaleBeta = 0.0;
    int m_originalPositions = 1;
};

} // namespace vorlex::runtime
