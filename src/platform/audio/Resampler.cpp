#include "platform/audio/Resampler.h"

#include <soxr.h>

namespace vorlex {

std::unique_ptr<Resampler> Resampler::create(double inputRate, double outputRate)
{
    if (!(inputRate > 0) || !(outputRate > 0))
        return nullptr;
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_INT16_I);
    // Silence stays silence: speech engines and level meters read it as such.
    io.flags |= SOXR_NO_DITHER;
    // Minimum phase keeps the delay near 1 ms, which matters to a live stream of speech and
    // not to its sound.
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ | SOXR_MINIMUM_PHASE, 0);
    soxr_error_t error = nullptr;
    soxr_t handle = soxr_create(inputRate, outputRate, 1, &error, &io, &quality, nullptr);
    if (error || !handle) {
        soxr_delete(handle);
        return nullptr;
    }
    return std::unique_ptr<Resampler>(new Resampler(handle, inputRate, outputRate));
}

Resampler::Resampler(soxr* handle, double inputRate, double outputRate)
    : m_handle(handle), m_inputRate(inputRate), m_outputRate(outputRate)
{
}

Resampler::~Resampler() { soxr_delete(m_handle); }

std::optional<size_t> Resampler::process(std::span<const float> input, std::span<int16_t> output)
{
    size_t consumed = 0;
    size_t produced = 0;
    if (soxr_process(m_handle, input.data(), input.size(), &consumed, output.data(), output.size(), &produced))
        return std::nullopt;
    return produced;
}

std::optional<size_t> Resampler::drain(std::span<int16_t> output)
{
    size_t produced = 0;
    if (soxr_process(m_handle, nullptr, 0, nullptr, output.data(), output.size(), &produced))
        return std::nullopt;
    return produced;
}

} // namespace vorlex
