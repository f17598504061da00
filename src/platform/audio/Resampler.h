#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

struct soxr;

namespace vorlex {

// Converts float mono audio to 16-bit (or float) mono at another rate (libsoxr, high quality, minimum
// phase, no dither). One resampler serves one whole run: it keeps the filter's history between
// blocks, so the blocks join without a seam. libsoxr releases its output in steps of its own
// block, so the frames out of one call vary around the rate ratio (830 or 1660 for 2048 frames
// from 48 to 24 kHz) and add up to the input's length less what it still holds.
class Resampler {
public:
    enum class Output { int16, float32 };

    // Nothing when libsoxr is missing (logged) or cannot convert between the two rates.
    static std::unique_ptr<Resampler> create(double inputRate, double outputRate, Output output = Output::int16);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    double inputRate() const { return m_inputRate; }
    double outputRate() const { return m_outputRate; }

    // Converts all of input, writing what the filter releases into output; the number of
    // frames written, or nothing when libsoxr reports an error. Samples beyond full scale are
    // clipped. output should hold input × the rate ratio plus some headroom.
    std::optional<size_t> process(std::span<const float> input, std::span<int16_t> output);
    // At the end of the input: writes what the filter still holds (about its delay), so the
    // last of the audio is not lost. The same results as process.
    std::optional<size_t> drain(std::span<int16_t> output);
    // The same for a resampler created with float output (not clipped); nothing for the other.
    std::optional<size_t> process(std::span<const float> input, std::span<float> output);
    std::optional<size_t> drain(std::span<float> output);

private:
    Resampler(soxr* handle, double inputRate, double outputRate, Output output);
    std::optional<size_t> run(const float* input, size_t frames, void* output, size_t room, Output type);

    soxr* m_handle;
    Output m_output;
    double m_inputRate;
    double m_outputRate;
};

} // namespace vorlex
