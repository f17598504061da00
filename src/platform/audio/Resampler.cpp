#include "platform/audio/Resampler.h"

#include "foundation/DynamicLibrary.h"
#include "foundation/Log.h"

#include <soxr.h>

namespace vorlex {
namespace {

// libsoxr, opened with the first conversion rather than with the program. Members bear the
// names of the functions they point to.
struct Soxr {
    decltype(&::soxr_io_spec) soxr_io_spec = nullptr;
    decltype(&::soxr_quality_spec) soxr_quality_spec = nullptr;
    decltype(&::soxr_create) soxr_create = nullptr;
    decltype(&::soxr_process) soxr_process = nullptr;
    decltype(&::soxr_delete) soxr_delete = nullptr;

    // Opened at the first call; null when the library or one of its functions is missing
    // (logged once).
    static const Soxr* load()
    {
        static const Soxr* const loaded = []() -> const Soxr* {
            static DynamicLibrary library("libsoxr.so.0");
            static Soxr api;
#define VORLEX_RESOLVE(name) library.resolve(api.name, #name)
            const bool complete = VORLEX_RESOLVE(soxr_io_spec) && VORLEX_RESOLVE(soxr_quality_spec)
                && VORLEX_RESOLVE(soxr_create) && VORLEX_RESOLVE(soxr_process) && VORLEX_RESOLVE(soxr_delete);
#undef VORLEX_RESOLVE
            if (!complete) {
                logError(QStringLiteral("libsoxr açılamadı (Debian paketi libsoxr0); ses dönüştürülemiyor: ")
                         + library.error());
                return nullptr;
            }
            return &api;
        }();
        return loaded;
    }
};

} // namespace

std::unique_ptr<Resampler> Resampler::create(double inputRate, double outputRate, Output output)
{
    const Soxr* api = Soxr::load();
    if (!api || !(inputRate > 0) || !(outputRate > 0))
        return nullptr;
    soxr_io_spec_t io = api->soxr_io_spec(SOXR_FLOAT32_I, output == Output::int16 ? SOXR_INT16_I : SOXR_FLOAT32_I);
    // Silence stays silence: speech engines and level meters read it as such.
    io.flags |= SOXR_NO_DITHER;
    // Minimum phase keeps the delay near 1 ms, which matters to a live stream of speech and
    // not to its sound.
    const soxr_quality_spec_t quality = api->soxr_quality_spec(SOXR_HQ | SOXR_MINIMUM_PHASE, 0);
    soxr_error_t error = nullptr;
    soxr_t handle = api->soxr_create(inputRate, outputRate, 1, &error, &io, &quality, nullptr);
    if (error || !handle) {
        api->soxr_delete(handle);
        return nullptr;
    }
    return std::unique_ptr<Resampler>(new Resampler(handle, inputRate, outputRate, output));
}

Resampler::Resampler(soxr* handle, double inputRate, double outputRate, Output output)
    : m_handle(handle), m_output(output), m_inputRate(inputRate), m_outputRate(outputRate)
{
}

Resampler::~Resampler() { Soxr::load()->soxr_delete(m_handle); }

std::optional<size_t> Resampler::run(const float* input, size_t frames, void* output, size_t room, Output type)
{
    if (type != m_output)
        return std::nullopt;
    size_t consumed = 0;
    size_t produced = 0;
    // No input is the end: libsoxr then releases what its filter holds.
    if (Soxr::load()->soxr_process(m_handle, input, frames, input ? &consumed : nullptr, output, room, &produced))
        return std::nullopt;
    return produced;
}

std::optional<size_t> Resampler::process(std::span<const float> input, std::span<int16_t> output)
{
    return run(input.data(), input.size(), output.data(), output.size(), Output::int16);
}

std::optional<size_t> Resampler::drain(std::span<int16_t> output)
{
    return run(nullptr, 0, output.data(), output.size(), Output::int16);
}

std::optional<size_t> Resampler::process(std::span<const float> input, std::span<float> output)
{
    return run(input.data(), input.size(), output.data(), output.size(), Output::float32);
}

std::optional<size_t> Resampler::drain(std::span<float> output)
{
    return run(nullptr, 0, output.data(), output.size(), Output::float32);
}

} // namespace vorlex
