/*
 * Builds one inverse frequency per pair of head dimensions, adjusts them for the configured
 * scaling, and turns positions into cosines and sines. The constructor does all the scaling work,
 * so both angles overloads only multiply a position by the stored frequencies and apply the
 * attention factor. The frequency and axis lists are filled together and share their indices.
 * queryScale is separate and depends only on the position, its beta and the original context
 * length.
 */
#include "runtime/RotaryPositions.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vorlex::runtime {
namespace {

// The pair index whose frequency turns `rotations` times over positions context lengths.
double correctionDim(double rotations, int dim, double theta, int positions)
{
    // Solves positions · theta^(-2i / dim) = 2π · rotations for i. With dim 128, theta 10000 and
    // 4096 positions, 32 rotations give about 20.9 and 1 rotation about 45.0.
    return dim * std::log(positions / (rotations * 2.0 * std::numbers::pi)) / (2.0 * std::log(theta));
}

} // namespace

RotaryPositions::RotaryPositions(const RotaryScaling& scaling, double theta, int headDim)
    : m_queryScaleBeta(scaling.queryScaleBeta), m_originalPositions(std::max(1, scaling.originalPositions))
{
    const int half = headDim / 2;
    for (int i = 0; i < half; ++i) {
        m_inverseFrequencies.push_back(std::pow(theta, -2.0 * i / headDim));
        const auto& sections = scaling.sections;
        // Axes interleave as time, row, column until a section runs out, and the rest fall to
        // time. With sections {24, 20, 20} and 64 pairs, rows take 1, 4 … 58, columns 2, 5 … 59,
        // and time the other 24. Zero sections leave every pair on time.
        m_axes.push_back(i % 3 == 1 && i < 3 * sections[1] ? 1 : i % 3 == 2 && i < 3 * sections[2] ? 2 : 0);
    }
    switch (scaling.kind) {
    case RotaryScaling::Kind::Default: break;
    case RotaryScaling::Kind::Proportional:
        // A zero frequency gives angle 0, so cos 1 and sin 0 leave those pairs unrotated while the
        // list keeps its length. A fraction of 0.25 of 32 pairs rotates the first 8.
        for (int i = int(std::lround(scaling.rotatedFraction * half)); i < half; ++i)
            m_inverseFrequencies[size_t(i)] = 0.0;
        break;
    case RotaryScaling::Kind::Llama3: {
        const double window = scaling.originalPositions;
        const double longest = window / scaling.lowFrequencyFactor;
        const double shortest = window / scaling.highFrequencyFactor;
        for (double& f : m_inverseFrequencies) {
            const double wavelength = 2.0 * std::numbers::pi / f;
            if (wavelength > longest) {
                f /= scaling.factor;
            } else if (wavelength >= shortest) {
                // The blend meets both neighbouring cases at its ends: smooth is 0 at the longest
                // wavelength and 1 at the shortest. With window 8192, factors 1 and 4 and scaling
                // 8, a wavelength of 4096 gives smooth 1/3 and about 0.417 f.
                const double smooth = (window / wavelength - scaling.lowFrequencyFactor)
                                      / (scaling.highFrequencyFactor - scaling.lowFrequencyFactor);
                f = (1.0 - smooth) * f / scaling.factor + smooth * f;
            }
        }
        break;
    }
    case RotaryScaling::Kind::Yarn: {
        double low = correctionDim(scaling.betaFast, headDim, theta, scaling.originalPositions);
        double high = correctionDim(scaling.betaSlow, headDim, theta, scaling.originalPositions);
        if (scaling.truncate) {
            low = std::floor(low);
            high = std::ceil(high);
        }
        low = std::max(low, 0.0);
        high = std::min(high, double(headDim - 1));
        // Equal bounds would make the ramp below divide by zero.
        if (low == high)
            high += 0.001;
        for (int i = 0; i < half; ++i) {
            // 1 keeps the extrapolated (trained) frequency, 0 takes the interpolated one.
            const double extrapolated = 1.0 - std::clamp((i - low) / (high - low), 0.0, 1.0);
            double& f = m_inverseFrequencies[size_t(i)];
            f = f / scaling.factor * (1.0 - extrapolated) + f * extrapolated;
        }
        // The other kinds leave this factor at 1.
        m_attentionFactor = scaling.attentionFactor;
        break;
    }
    }
}

void RotaryPositions::angles(int position, float* cosines, float* sines) const
{
    for (size_t j = 0; j < m_inverseFrequencies.size(); ++j) {
        // The product is formed in double and narrowed only after cos and sin, since rounding a
        // large angle to float first would lose its fraction of a turn.
        const double angle = double(position) * m_inverseFrequencies[j];
        cosines[j] = float(std::cos(angle) * m_attentionFactor);
        sines[j] = float(std::sin(angle) * m_attentionFactor);
    }
}

void RotaryPositions::angles(const RotaryPosition& position, float* cosines, float* sines) const
{
    const int axes[3] = {position.time, position.row, position.column};
    for (size_t j = 0; j < m_inverseFrequencies.size(); ++j) {
        // When all three axes are equal, this gives the same values as the single-position
        // overload.
        const double angle = double(axes[m_axes[j]]) * m_inverseFrequencies[j];
        cosines[j] = float(std::cos(angle) * m_attentionFactor);
        sines[j] = float(std::sin(angle) * m_attentionFactor);
    }
}

double RotaryPositions::queryScale(int position) const
{
    if (m_queryScaleBeta == 0.0)
        return 1.0;
    // The floor makes the scale rise in steps, one per original context length: with beta 0.1 and
    // length 16384, positions below 16384 get 1 and position 16384 gets 1 + 0.1 · ln 2, about
    // 1.069.
    return 1.0 + m_queryScaleBeta * std::log(1.0 + std::floor(double(position) / m_originalPositions));
}

} // namespace vorlex::runtime
