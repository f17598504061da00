#pragma once

#include <QtCore/QString>

#include <span>
#include <vector>

namespace vorlex::test {

// An audio file decoded whole through FFmpeg, as another program would read it: what a player
// finds in a file, not what the writer meant to put there. Channels are interleaved.
struct DecodedAudio {
    // Empty when the file opened and decoded; else FFmpeg's reason.
    QString failure;
    int sampleRate = 0;
    int channels = 0;
    std::vector<float> samples;

    static DecodedAudio read(const QString& path);

    double seconds() const { return channels > 0 && sampleRate > 0 ? double(samples.size()) / channels / sampleRate : 0; }
    // One channel's samples.
    std::vector<float> channel(int index) const;
};

// The strength of one frequency in mono samples (Goertzel), scaled so that a full-scale sine of
// that frequency gives about 0.5 whatever the length.
double toneStrength(std::span<const float> samples, int sampleRate, double frequency);

// A sine of amplitude 0.5, as interleaved frames of channels equal samples, continuing from
// frame `first`.
std::vector<float> sine(double frequency, int sampleRate, int channels, size_t frames, size_t first = 0);

} // namespace vorlex::test
