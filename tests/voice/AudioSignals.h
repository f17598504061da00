#pragma once

#include <QtCore/QByteArray>

#include <cmath>
#include <numbers>
#include <vector>

namespace vorlex::test {

// frames of a 440 Hz sine at rate whose rms is rms.
inline std::vector<float> sine(int frames, double rate, double rms)
{
    std::vector<float> samples(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        samples[size_t(i)] = float(rms * std::numbers::sqrt2 * std::sin(2 * std::numbers::pi * 440 * i / rate));
    return samples;
}

// The same as 16-bit little-endian PCM.
inline QByteArray sinePCM(int frames, double rate, double rms)
{
    QByteArray pcm(frames * 2, Qt::Uninitialized);
    auto* out = reinterpret_cast<int16_t*>(pcm.data());
    const std::vector<float> samples = sine(frames, rate, rms);
    for (int i = 0; i < frames; ++i)
        out[i] = int16_t(std::lround(samples[size_t(i)] * 32767));
    return pcm;
}

} // namespace vorlex::test
