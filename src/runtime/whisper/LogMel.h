#pragma once

#include <memory>
#include <span>
#include <vector>

namespace vorlex::runtime {

// Whisper's audio front end: the log-mel spectrogram of one 30 s window of 16 kHz audio.
// Frames of 400 samples under a periodic Hann window, 160 apart and centred on their sample
// (the audio reflected at its ends), their power spectra through a Slaney-normalised mel
// filterbank over 0–8 kHz, log10 of that clamped at 1e-10 and at the window's largest value
// less 8, then (x + 4) / 4. Plans are made once; compute() may run on several threads.
class LogMel {
public:
    static constexpr int kSampleRate = 16000;
    static constexpr int kFftSize = 400;
    static constexpr int kHop = 160;
    static constexpr int kWindowSamples = 30 * kSampleRate;
    static constexpr int kFrames = kWindowSamples / kHop; // 3,000
    static constexpr int kFrequencies = kFftSize / 2 + 1;

    explicit LogMel(int bins);
    ~LogMel();
    LogMel(const LogMel&) = delete;
    LogMel& operator=(const LogMel&) = delete;

    int bins() const { return m_bins; }
    // [bins][kFrames] for the first kWindowSamples of samples, silence after their end.
    std::vector<float> compute(std::span<const float> samples) const;
    // The filterbank, [bins][kFrequencies].
    const std::vector<float>& filters() const { return m_filters; }

private:
    struct Plan;
    int m_bins;
    std::vector<float> m_window;
    std::vector<float> m_filters;
    std::unique_ptr<Plan> m_plan;
};

} // namespace vorlex::runtime
