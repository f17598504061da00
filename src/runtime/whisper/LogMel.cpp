#include "runtime/whisper/LogMel.h"

#include "runtime/Fftw.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

namespace vorlex::runtime {
namespace {

// FFTW's planner is not reentrant; executing a plan on new arrays is.
std::mutex& plannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The Slaney mel scale: linear below 1 kHz, logarithmic above.
double hertzToMel(double hertz)
{
    constexpr double minLogHertz = 1000.0;
    constexpr double minLogMel = 15.0;
    const double logStep = 27.0 / std::log(6.4);
    if (hertz < minLogHertz)
        return 3.0 * hertz / 200.0;
    return minLogMel + std::log(hertz / minLogHertz) * logStep;
}

double melToHertz(double mel)
{
    constexpr double minLogHertz = 1000.0;
    constexpr double minLogMel = 15.0;
    const double logStep = std::log(6.4) / 27.0;
    if (mel < minLogMel)
        return 200.0 * mel / 3.0;
    return minLogHertz * std::exp(logStep * (mel - minLogMel));
}

struct FftwFree {
    void operator()(void* p) const { fftw().fftwf_free(p); }
};

} // namespace

struct LogMel::Plan {
    fftwf_plan plan = nullptr;
};

LogMel::LogMel(int bins) : m_bins(bins), m_window(kFftSize), m_plan(std::make_unique<Plan>())
{
    // Throws before anything is made when FFTW is missing.
    fftw();
    for (int n = 0; n < kFftSize; ++n)
        m_window[size_t(n)] = float(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / kFftSize));

    // Triangles between mel points evenly spaced from 0 Hz to 8 kHz, each scaled to unit area
    // (2 / its width in Hz), on the FFT's bin frequencies.
    m_filters.assign(size_t(bins) * kFrequencies, 0.0f);
    const double top = hertzToMel(kSampleRate / 2.0);
    std::vector<double> points(size_t(bins) + 2);
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = melToHertz(top * double(i) / double(bins + 1));
    for (int m = 0; m < bins; ++m) {
        const double lower = points[size_t(m)], centre = points[size_t(m) + 1], upper = points[size_t(m) + 2];
        const double norm = 2.0 / (upper - lower);
        for (int k = 0; k < kFrequencies; ++k) {
            const double f = double(k) * kSampleRate / kFftSize;
            const double rising = (f - lower) / (centre - lower);
            const double falling = (upper - f) / (upper - centre);
            m_filters[size_t(m) * kFrequencies + size_t(k)] = float(std::max(0.0, std::min(rising, falling)) * norm);
        }
    }

    std::unique_ptr<float, FftwFree> in(fftw().fftwf_alloc_real(kFftSize));
    std::unique_ptr<fftwf_complex, FftwFree> out(fftw().fftwf_alloc_complex(kFrequencies));
    const std::lock_guard lock(plannerMutex());
    m_plan->plan = fftw().fftwf_plan_dft_r2c_1d(kFftSize, in.get(), out.get(), FFTW_ESTIMATE);
}

LogMel::~LogMel()
{
    const std::lock_guard lock(plannerMutex());
    fftw().fftwf_destroy_plan(m_plan->plan);
}

std::vector<float> LogMel::compute(std::span<const float> samples) const
{
    const size_t count = std::min(samples.size(), size_t(kWindowSamples));
    // The window's samples with half a frame reflected at each end: numpy's "reflect" mirrors
    // about the end sample without repeating it.
    constexpr int half = kFftSize / 2;
    std::vector<float> padded(size_t(kWindowSamples) + 2 * half, 0.0f);
    std::copy_n(samples.begin(), count, padded.begin() + half);
    for (int i = 1; i <= half; ++i) {
        padded[size_t(half - i)] = padded[size_t(half + i)];
        padded[size_t(half + kWindowSamples - 1 + i)] = padded[size_t(half + kWindowSamples - 1 - i)];
    }

    std::unique_ptr<float, FftwFree> in(fftw().fftwf_alloc_real(kFftSize));
    std::unique_ptr<fftwf_complex, FftwFree> out(fftw().fftwf_alloc_complex(kFrequencies));
    std::vector<float> power(kFrequencies);
    std::vector<float> mel(size_t(m_bins) * kFrames);
    for (int frame = 0; frame < kFrames; ++frame) {
        const float* start = padded.data() + size_t(frame) * kHop;
        for (int n = 0; n < kFftSize; ++n)
            in.get()[n] = start[n] * m_window[size_t(n)];
        fftw().fftwf_execute_dft_r2c(m_plan->plan, in.get(), out.get());
        for (int k = 0; k < kFrequencies; ++k) {
            const float re = out.get()[k][0], im = out.get()[k][1];
            power[size_t(k)] = re * re + im * im;
        }
        for (int m = 0; m < m_bins; ++m) {
            const float* filter = m_filters.data() + size_t(m) * kFrequencies;
            float sum = 0.0f;
            for (int k = 0; k < kFrequencies; ++k)
                sum += filter[k] * power[size_t(k)];
            mel[size_t(m) * kFrames + size_t(frame)] = std::log10(std::max(sum, 1e-10f));
        }
    }
    const float floor = *std::max_element(mel.begin(), mel.end()) - 8.0f;
    for (float& v : mel)
        v = (std::max(v, floor) + 4.0f) / 4.0f;
    return mel;
}

} // namespace vorlex::runtime
