// Dictation on the device: espeak-ng speech at 22,050 Hz (the pinned phrase and a passage of
// about 30 s) decoded by the engine's decoder thread (resampling to 16 kHz, partials every
// 250 ms of audio) beside a bare ps_process_raw loop over the same audio resampled once, both
// as a real-time factor and in the process's CPU time (which a busy machine leaves as it is); and the time from the end of the audio to the final text when the
// audio comes in as fast as it is spoken. Targets: engine ≤ 1.1× bare, real-time factor ≤ 0.8.
#include "support/BenchSupport.h"
#include "platform/audio/Resampler.h"
#include "platform/speech/SpeechDecoder.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>

#include <pocketsphinx.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

using namespace vorlex;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kRate = 22050;
constexpr size_t kBlock = 2048;
constexpr int kRuns = 3;
const char* const kModel = "/usr/share/pocketsphinx/model/en-us";

const char* const kPassage =
    "good morning everyone and thank you for coming to the meeting today. we will talk about the plan for the "
    "next three months and what each team needs to get there. first the new office opens in april and we need "
    "people to help with the move. second the website will change in may so please send your ideas to the "
    "design team before the end of the month. finally remember that the holiday party is on the twelfth and "
    "everyone is welcome to bring a friend. if you have any questions please ask them now or write to me later "
    "this week.";

std::vector<float> speak(const QString& text)
{
    QProcess espeak;
    espeak.start(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), QStringLiteral("en-us+m1"), QStringLiteral("-s"),
                                               QStringLiteral("160"), QStringLiteral("--stdout"), text});
    espeak.waitForFinished(60000);
    const QByteArray wav = espeak.readAllStandardOutput();
    const qsizetype data = wav.indexOf("data");
    std::vector<float> samples;
    if (data < 0)
        return samples;
    const auto* pcm = reinterpret_cast<const int16_t*>(wav.constData() + data + 8);
    const size_t count = size_t(wav.size() - data - 8) / 2;
    samples.resize(count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = float(pcm[i]) / 32768.0f;
    return samples;
}

struct Utterance {
    std::mutex lock;
    std::condition_variable done;
    bool ended = false;
    QString text;
    int partials = 0;
    Clock::time_point endedAt;
};

// The CPU time of the whole process: on a machine busy with other work it counts what the
// decoding costs rather than how long it waited for a core.
double processSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// One utterance through the engine's decoder; paced feeds the blocks as fast as they are
// spoken. The seconds from the first block to the final, the process's CPU seconds meanwhile,
// and the seconds from the end of audio to the final.
struct EngineRun {
    double decode = 0;
    double cpu = 0;
    double stopToFinal = 0;
    int partials = 0;
    QString text;
};

EngineRun runEngine(SpeechDecoder& decoder, const std::vector<float>& audio, bool paced)
{
    Utterance utterance;
    const quint64 id = decoder.begin(kRate, [&utterance](const RecognizerBackend::Event& event) {
        std::lock_guard guard(utterance.lock);
        if (event.kind == RecognizerBackend::Event::Kind::partial) {
            ++utterance.partials;
            return;
        }
        utterance.ended = true;
        utterance.text = event.text;
        utterance.endedAt = Clock::now();
        utterance.done.notify_all();
    });
    const Clock::time_point start = Clock::now();
    const double cpuStart = processSeconds();
    for (size_t at = 0; at < audio.size(); at += kBlock) {
        if (paced)
            std::this_thread::sleep_until(start + std::chrono::duration<double>(double(at + kBlock) / kRate));
        decoder.append(id, std::span<const float>(audio).subspan(at, std::min(kBlock, audio.size() - at)));
    }
    const Clock::time_point stopped = Clock::now();
    decoder.endAudio(id);
    std::unique_lock guard(utterance.lock);
    utterance.done.wait(guard, [&] { return utterance.ended; });
    return {std::chrono::duration<double>(utterance.endedAt - start).count(), processSeconds() - cpuStart,
            std::chrono::duration<double>(utterance.endedAt - stopped).count(), utterance.partials, utterance.text};
}

struct BareRun {
    double decode = 0;
    double cpu = 0;
};

// The decoder keeps the cepstral mean it adapted from one run to the next, as the engine does
// for utterances of one input.
BareRun runBare(ps_decoder_t* decoder, const std::vector<int16_t>& audio, QString& text)
{
    const Clock::time_point start = Clock::now();
    const double cpuStart = processSeconds();
    ps_start_utt(decoder);
    for (size_t at = 0; at < audio.size(); at += kBlock)
        ps_process_raw(decoder, audio.data() + at, std::min(kBlock, audio.size() - at), FALSE, FALSE);
    ps_end_utt(decoder);
    int32 score = 0;
    const char* hypothesis = ps_get_hyp(decoder, &score);
    text = QString::fromUtf8(hypothesis ? hypothesis : "");
    return {std::chrono::duration<double>(Clock::now() - start).count(), processSeconds() - cpuStart};
}

using vorlex::bench::median;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::shared_ptr<SpeechDecoder> decoder = SpeechDecoder::create(QString::fromLatin1(kModel));
    const QByteArray folder(kModel);
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", (folder + "/en-us").constData(), "-lm",
                                   (folder + "/en-us.lm.bin").constData(), "-dict",
                                   (folder + "/cmudict-en-us.dict").constData(), "-logfn", "/dev/null", nullptr);
    ps_decoder_t* bare = ps_init(config);
    if (!decoder->waitUntilLoaded() || !bare) {
        std::fprintf(stderr, "bench_dictation: the en-US model did not load\n");
        return 1;
    }

    const struct {
        const char* name;
        QString text;
    } inputs[] = {{"pinned phrase", QStringLiteral("hello world")}, {"passage", QString::fromLatin1(kPassage)}};
    for (const auto& input : inputs) {
        const std::vector<float> audio = speak(input.text);
        const double seconds = double(audio.size()) / kRate;
        auto resampler = Resampler::create(kRate, SpeechDecoder::decodeRate);
        std::vector<int16_t> resampled(size_t(double(audio.size()) * SpeechDecoder::decodeRate / kRate) + 4096);
        size_t frames = *resampler->process(audio, resampled);
        frames += *resampler->drain(std::span<int16_t>(resampled).subspan(frames));
        resampled.resize(frames);

        std::vector<double> engineTimes;
        std::vector<double> bareTimes;
        std::vector<double> engineCPU;
        std::vector<double> bareCPU;
        EngineRun engine;
        QString bareText;
        for (int run = 0; run < kRuns; ++run) {
            engine = runEngine(*decoder, audio, false);
            engineTimes.push_back(engine.decode);
            engineCPU.push_back(engine.cpu);
            const BareRun bareRun = runBare(bare, resampled, bareText);
            bareTimes.push_back(bareRun.decode);
            bareCPU.push_back(bareRun.cpu);
        }
        const EngineRun paced = runEngine(*decoder, audio, true);
        const double engineTime = median(engineTimes);
        const double bareTime = median(bareTimes);
        std::printf("%s, %.2f s of audio:\n", input.name, seconds);
        std::printf("  engine decode with %d partials: %.3f s, real-time factor %.2f (target ≤ 0.80)\n",
                    engine.partials, engineTime, engineTime / seconds);
        std::printf("  bare ps_process_raw loop:      %.3f s, real-time factor %.2f\n", bareTime, bareTime / seconds);
        std::printf("  engine / bare: %.2f× (target ≤ 1.10×), in CPU time %.2f×, medians of %d\n",
                    engineTime / bareTime, median(engineCPU) / median(bareCPU), kRuns);
        std::printf("  stop to final, audio fed as spoken: %.3f s\n", paced.stopToFinal);
        std::printf("  engine heard: \"%s\"\n  bare heard:   \"%s\"\n", qPrintable(engine.text), qPrintable(bareText));
    }
    ps_free(bare);
    cmd_ln_free_r(config);
    return 0;
}
