// The system voice on a private sound server, heard at its null sink's monitor, in one run:
// - from a request to the first sample at the monitor for a twelve-word sentence, through
//   SpeechSynthesizer beside a bare espeak_Synth writing its chunks straight to a playback stream
//   (target: at most 1.2×);
// - the silence between two queued sentences at the monitor beside espeak-ng's own trailing
//   silence of the first and leading silence of the second (target: no more).
// The bare runs come first: espeak-ng has one callback for the process, which the synthesizer
// takes over once it starts.
#include "support/BenchSupport.h"
#include "platform/audio/AudioOutput.h"
#include "platform/speech/SpeechSynthesizer.h"
#include "support/PrivateSoundServer.h"
#include "support/RunTask.h"

#include <QtCore/QCoreApplication>

#include <espeak-ng/speak_lib.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using namespace vorlex;
using Steady = std::chrono::steady_clock;

namespace {

constexpr int kRate = SpeechSynthesizer::sampleRate;
constexpr int kRuns = 9;
constexpr short kSilent = 64;
const char* const kSentence = "The quick brown fox jumps over the lazy dog near the river.";
const char* const kFirst = "Hello there.";
const char* const kSecond = "Good morning.";

// Records the monitor at the speech rate on a thread of its own, noting when the first sound
// after each arm() came.
class Monitor {
public:
    Monitor()
    {
        const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 1};
        pa_buffer_attr attr{uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(-1), 256 * 2};
        int error = 0;
        m_simple = pa_simple_new(nullptr, "bench", PA_STREAM_RECORD, test::PrivateSoundServer::monitorName, "monitor",
                                 &spec, nullptr, &attr, &error);
        if (!m_simple) {
            std::fprintf(stderr, "no monitor: %d\n", error);
            std::exit(1);
        }
        m_thread = std::thread([this] { read(); });
    }
    ~Monitor()
    {
        m_stop = true;
        m_thread.join();
        pa_simple_free(m_simple);
    }
    void arm()
    {
        std::lock_guard guard(m_lock);
        m_heard.reset();
        m_samples.clear();
    }
    std::optional<Steady::time_point> heard() const
    {
        std::lock_guard guard(m_lock);
        return m_heard;
    }
    std::vector<short> samples() const
    {
        std::lock_guard guard(m_lock);
        return m_samples;
    }
    // Waits until the monitor has been quiet for seconds of its own samples.
    void waitQuiet(double seconds)
    {
        while (true) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::lock_guard guard(m_lock);
            const size_t need = size_t(seconds * kRate);
            if (m_samples.size() < need)
                continue;
            if (std::all_of(m_samples.end() - qsizetype(need), m_samples.end(),
                            [](short s) { return std::abs(s) < kSilent; }))
                return;
        }
    }

private:
    void read()
    {
        short block[256];
        while (!m_stop) {
            int error = 0;
            if (pa_simple_read(m_simple, block, sizeof block, &error) < 0)
                return;
            const Steady::time_point now = Steady::now();
            std::lock_guard guard(m_lock);
            m_samples.insert(m_samples.end(), block, block + 256);
            if (!m_heard && std::any_of(block, block + 256, [](short s) { return std::abs(s) >= kSilent; }))
                m_heard = now;
        }
    }

    pa_simple* m_simple = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_lock;
    std::vector<short> m_samples;
    std::optional<Steady::time_point> m_heard;
};

using vorlex::bench::median;

// The bare path's callback: straight to the stream, or into a buffer.
AudioOutput* g_output = nullptr;
std::vector<short>* g_buffer = nullptr;

int bareCallback(short* samples, int count, espeak_EVENT*)
{
    if (samples && count > 0) {
        if (g_output)
            g_output->write(QByteArray(reinterpret_cast<const char*>(samples), count * 2));
        if (g_buffer)
            g_buffer->insert(g_buffer->end(), samples, samples + count);
    }
    return 0;
}

void bareSynth(const char* text)
{
    espeak_SetVoiceByName("en");
    espeak_SetParameter(espeakRATE, int(SpeechSynthesizer::defaultRate * 1.03 + 0.5), 0);
    espeak_Synth(text, std::strlen(text) + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
}

// Silent samples at the start and at the end.
std::pair<size_t, size_t> edges(const std::vector<short>& samples)
{
    const auto loud = [](short s) { return std::abs(s) >= kSilent; };
    const auto first = std::find_if(samples.begin(), samples.end(), loud);
    const auto last = std::find_if(samples.rbegin(), samples.rend(), loud);
    return {size_t(first - samples.begin()), size_t(last - samples.rbegin())};
}

// The longest silent run between the first and the last sound.
size_t longestInnerSilence(const std::vector<short>& samples)
{
    const auto [lead, trail] = edges(samples);
    size_t longest = 0;
    size_t run = 0;
    for (size_t i = lead; i + trail < samples.size(); ++i) {
        run = std::abs(samples[i]) < kSilent ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

double ms(size_t samples) { return 1000.0 * double(samples) / kRate; }

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    test::PrivateSoundServer server;
    server.SetUp();
    if (!server.failure().isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.failure()));
        return 1;
    }
    Monitor monitor;
    monitor.waitQuiet(0.2);

    // The bare path.
    if (espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT) != kRate)
        return 1;
    espeak_SetSynthCallback(&bareCallback);
    std::vector<double> bare;
    for (int run = 0; run < kRuns; ++run) {
        AudioOutput output;
        monitor.arm();
        const Steady::time_point start = Steady::now();
        output.start(kRate, nullptr, nullptr);
        g_output = &output;
        bareSynth(kSentence);
        g_output = nullptr;
        while (!monitor.heard())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        bare.push_back(std::chrono::duration<double, std::milli>(*monitor.heard() - start).count());
        output.stop();
        monitor.waitQuiet(0.2);
    }
    std::vector<short> first;
    std::vector<short> second;
    g_buffer = &first;
    bareSynth(kFirst);
    g_buffer = &second;
    bareSynth(kSecond);
    g_buffer = nullptr;
    const size_t ownSilence = edges(first).second + edges(second).first;

    // The synthesizer.
    SpeechSynthesizer synthesizer;
    int ended = 0;
    QObject::connect(&synthesizer, &SpeechSynthesizer::utteranceEnded, [&ended](quint64, bool) { ++ended; });
    std::vector<double> ours;
    for (int run = 0; run < kRuns; ++run) {
        monitor.arm();
        const Steady::time_point start = Steady::now();
        synthesizer.speak(QString::fromLatin1(kSentence), QString(), SpeechSynthesizer::defaultRate * 1.03);
        while (!monitor.heard())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ours.push_back(std::chrono::duration<double, std::milli>(*monitor.heard() - start).count());
        synthesizer.stop();
        monitor.waitQuiet(0.2);
    }
    std::vector<double> gaps;
    for (int run = 0; run < kRuns; ++run) {
        ended = 0;
        monitor.arm();
        synthesizer.speak(QString::fromLatin1(kFirst), QString(), SpeechSynthesizer::defaultRate * 1.03);
        synthesizer.speak(QString::fromLatin1(kSecond), QString(), SpeechSynthesizer::defaultRate * 1.03);
        test::processEventsUntil([&ended] { return ended == 2; });
        monitor.waitQuiet(0.2);
        gaps.push_back(ms(longestInnerSilence(monitor.samples())));
    }
    server.TearDown();

    const double bareMedian = median(bare);
    const double oursMedian = median(ours);
    std::printf("request to first sample at the monitor, twelve words, medians of %d: SpeechSynthesizer %.1f ms, "
                "bare espeak_Synth to a playback stream %.1f ms (%.2f×, target at most 1.2×)\n",
                kRuns, oursMedian, bareMedian, oursMedian / bareMedian);
    std::printf("silence between two queued sentences at the monitor, median of %d: %.1f ms; espeak-ng's own "
                "trailing plus leading silence %.1f ms (longest pause inside the first alone %.1f ms)\n",
                kRuns, median(gaps), ms(ownSilence), ms(longestInnerSilence(first)));
    return 0;
}
