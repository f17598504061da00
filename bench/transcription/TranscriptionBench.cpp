// Transcription speed, each figure beside its baseline measured in the same run, the two sides
// interleaved round by round (the order swapped each round) so that a change in the machine's
// load meets both alike; medians of the rounds, with the machine's load printed:
//   - the speech ranges of one hour of 48 kHz stereo AAC against decoding the same file alone
//     (target: at most 1.3×);
//   - a two-minute meeting (microphone and system file) through the transcriber with pocketsphinx
//     against a bare ps_process_raw loop over the same audio (target: at most 1.15×), in wall
//     and process CPU time, with the transcriber's own parts beside it: reading the audio (the
//     speech ranges and the range loads), the engine on audio read beforehand, and the bare loop
//     over the engine's own chunks, which tells the cost of where the engine cuts from its own.
#include "support/BenchSupport.h"
#include "foundation/Permissions.h"
#include "meetings/MeetingTranscriber.h"
#include "meetings/PocketsphinxEngine.h"
#include "meetings/SpeechRangeFinder.h"
#include "platform/audio/AudioFileReader.h"
#include "platform/audio/AudioFileWriter.h"

#include <QCoro/QCoroTask>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <span>

using namespace vorlex;

namespace {

using Seconds = std::chrono::duration<double>;

// Wall and process CPU seconds of one call; the process does nothing else meanwhile, so its CPU
// time is the call's on whichever threads it ran.
struct Took {
    double wall = 0;
    double cpu = 0;
};

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

Took timed(const std::function<void()>& fn)
{
    const double cpu = processCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    fn();
    return {Seconds(std::chrono::steady_clock::now() - start).count(), processCpuSeconds() - cpu};
}

// Runs each of the sides once a round for that many rounds, the order turned each round, and
// gives each side's times in round order.
std::vector<std::vector<Took>> interleaved(int rounds, const std::vector<std::function<void()>>& sides)
{
    std::vector<std::vector<Took>> times(sides.size());
    for (int round = 0; round < rounds; ++round) {
        for (size_t k = 0; k < sides.size(); ++k) {
            const size_t side = round % 2 == 0 ? k : sides.size() - 1 - k;
            times[side].push_back(timed(sides[side]));
        }
    }
    return times;
}

double median(const std::vector<Took>& times, double Took::*field)
{
    std::vector<double> values;
    for (const Took& t : times)
        values.push_back(t.*field);
    return bench::percentile(values, 0.5);
}

// The median of the rounds' own ratios: each pair ran under the same load.
double medianRatio(const std::vector<Took>& a, const std::vector<Took>& b, double Took::*field)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        ratios.push_back(a[i].*field / b[i].*field);
    return bench::percentile(ratios, 0.5);
}

// Speech-like bursts: 4 s of a warbling tone, then 2 s of silence, over and over.
void writeLong(const QString& path, double seconds, int channels)
{
    AudioFileWriter writer({path, 48000, channels, 96000});
    std::vector<float> block(size_t(48000 * channels));
    for (int s = 0; s < int(seconds); ++s) {
        for (int i = 0; i < 48000; ++i) {
            const double t = s + i / 48000.0;
            const float v = (s % 6) < 4 ? float(0.3 * std::sin(2 * M_PI * (300 + 50 * std::sin(t)) * t)) : 0.0f;
            for (int c = 0; c < channels; ++c)
                block[size_t(i * channels + c)] = v;
        }
        writer.write(block);
    }
    writer.finish();
}

// espeak-ng sentences, one after another with pauses, at 48 kHz mono.
std::vector<float> speech(double seconds)
{
    const QStringList lines = {QStringLiteral("the meeting starts with the budget for next year"),
                               QStringLiteral("we will send the report to the team on friday"),
                               QStringLiteral("new york city is where the office will open")};
    std::vector<float> out;
    for (int i = 0; double(out.size()) / 48000 < seconds; ++i) {
        QProcess espeak;
        espeak.start(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), QStringLiteral("en-us+m1"), QStringLiteral("-s"),
                                                    QStringLiteral("160"), QStringLiteral("--stdout"), lines[i % 3]});
        espeak.waitForFinished(30000);
        const QByteArray wav = espeak.readAllStandardOutput();
        const qsizetype data = wav.indexOf("data");
        if (data < 0)
            break;
        const auto* pcm = reinterpret_cast<const int16_t*>(wav.constData() + data + 8);
        const size_t n = size_t(wav.size() - data - 8) / 2;
        // 22,050 Hz to 48 kHz by nearest sample: good enough for a load figure.
        for (size_t j = 0; j < size_t(double(n) * 48000 / 22050); ++j)
            out.push_back(float(pcm[std::min(n - 1, size_t(double(j) * 22050 / 48000))]) / 32768.0f);
        out.resize(out.size() + 48000, 0.0f);
    }
    out.resize(size_t(seconds * 48000));
    return out;
}

// 16-bit samples, as both the engine and the bare loop hand them to pocketsphinx.
std::vector<int16_t> pcm16(std::span<const float> samples)
{
    std::vector<int16_t> pcm(samples.size());
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767));
    return pcm;
}

// pocketsphinx alone, as the engine sets it up, over utterances cut beforehand; the decoder
// lives across rounds, as the engine's does.
class BareDecoder {
public:
    explicit BareDecoder(const QString& folder)
    {
        err_set_logfp(nullptr);
        const QByteArray hmm = QFile::encodeName(folder + QStringLiteral("/en-us"));
        const QByteArray lm = QFile::encodeName(folder + QStringLiteral("/en-us.lm.bin"));
        const QByteArray dict = QFile::encodeName(folder + QStringLiteral("/cmudict-en-us.dict"));
        cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(),
                                       "-dict", dict.constData(), "-remove_silence", "no", nullptr);
        m_decoder = ps_init(config);
        cmd_ln_free_r(config);
    }
    ~BareDecoder() { ps_free(m_decoder); }

    void run(const std::vector<std::vector<int16_t>>& utterances)
    {
        for (const std::vector<int16_t>& pcm : utterances) {
            ps_start_utt(m_decoder);
            ps_process_raw(m_decoder, pcm.data(), pcm.size(), FALSE, TRUE);
            ps_end_utt(m_decoder);
            for (ps_seg_t* seg = ps_seg_iter(m_decoder); seg; seg = ps_seg_next(seg)) {
            }
        }
    }

private:
    ps_decoder_t* m_decoder = nullptr;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // 0 rounds: the speech ranges' figure alone.
    const int rounds = argc > 1 ? std::max(0, QString::fromLatin1(argv[1]).toInt()) : 5;
    QTemporaryDir dir;
    std::printf("load at the start: %s\n", qPrintable(bench::loadAverage()));

    const QString hour = dir.filePath(QStringLiteral("hour.m4a"));
    std::printf("writing one hour of 48 kHz stereo AAC...\n");
    writeLong(hour, 3600, 2);
    size_t frames = 0;
    size_t ranges = 0;
    const auto hourTimes = interleaved(3, {[&] {
                                               frames = 0;
                                               AudioFileReader reader(hour);
                                               for (auto block = reader.read(48000); !block.empty(); block = reader.read(48000))
                                                   frames += block[0].size();
                                           },
                                           [&] { ranges = speechRanges(hour).size(); }});
    for (const auto& [name, field] : {std::pair{"wall", &Took::wall}, std::pair{"process CPU", &Took::cpu}}) {
        std::printf("speech ranges of 1 h, %s, median of 3 interleaved rounds: %.2f s (%zu ranges); decoding alone "
                    "%.2f s (%zu frames); ratio %.2f, of the rounds' ratios %.2f (target <= 1.3)\n",
                    name, median(hourTimes[1], field), ranges, median(hourTimes[0], field), frames,
                    median(hourTimes[1], field) / median(hourTimes[0], field),
                    medianRatio(hourTimes[1], hourTimes[0], field));
    }

    if (rounds == 0)
        return 0;
    const std::optional<QString> folder = Permissions::speechModelFolder();
    if (!folder) {
        std::printf("no pocketsphinx model: the transcriber figure is skipped\n");
        return 1;
    }
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
    const QUuid id = QUuid::createUuid();
    // The microphone says what the system said 5 s later: far apart for echoes of each other.
    std::vector<float> system = speech(120);
    std::vector<float> mic(system.size(), 0.0f);
    std::copy(system.begin() + 48000 * 5, system.end(), mic.begin());
    std::vector<float> stereo(system.size() * 2);
    for (size_t i = 0; i < system.size(); ++i)
        stereo[2 * i] = stereo[2 * i + 1] = system[i];
    {
        AudioFileWriter micWriter({Meeting::micFile(id), 48000, 1, 96000});
        micWriter.write(mic);
        micWriter.finish();
        AudioFileWriter systemWriter({Meeting::systemFile(id), 48000, 2, 96000});
        systemWriter.write(stereo);
        systemWriter.finish();
    }
    // The same audio, as the engine gets it, for the bare loop.
    auto engine = std::make_unique<PocketsphinxEngine>(*folder);
    std::vector<float> both = engine->loadAudio(Meeting::micFile(id), 0, INFINITY);
    const std::vector<float> other = engine->loadAudio(Meeting::systemFile(id), 0, INFINITY);
    both.insert(both.end(), other.begin(), other.end());
    // 30 s utterances, as many as the engine's chunks of at most 30 s.
    std::vector<std::vector<int16_t>> fixedUtterances;
    for (size_t at = 0; at < both.size(); at += 16000 * 30)
        fixedUtterances.push_back(pcm16(std::span<const float>(both).subspan(at, std::min<size_t>(16000 * 30, both.size() - at))));
    BareDecoder bare(*folder);

    // The transcriber keeps the engine (and its decoder) across rounds; the parts are measured
    // on the same one.
    PocketsphinxEngine* engineAlone = engine.get();
    // What the transcriber reads and hands its engine: the microphone whole, the system file's
    // speech ranges.
    const auto readAudio = [&] {
        std::vector<std::vector<float>> parts;
        parts.push_back(engineAlone->loadAudio(Meeting::micFile(id), 0, INFINITY));
        for (const SpeechRange& range : speechRanges(Meeting::systemFile(id)))
            parts.push_back(engineAlone->loadAudio(Meeting::systemFile(id), range.start, range.end));
        return parts;
    };
    const std::vector<std::vector<float>> engineInput = readAudio();
    // The engine's own chunks, cut where it cuts them, to tell its cuts from its own work.
    std::vector<std::vector<int16_t>> engineUtterances;
    for (const std::vector<float>& part : engineInput) {
        size_t begin = 0;
        for (const size_t end : PocketsphinxEngine::chunkEnds(part)) {
            engineUtterances.push_back(pcm16(std::span<const float>(part).subspan(begin, end - begin)));
            begin = end;
        }
    }
    const DecodingOptions options = MeetingTranscriber::decodingOptions(QStringLiteral("en"));

    // The model is loaded before the clock starts, as the bare decoder's is.
    MeetingTranscriber transcriber([&](const QString&) { return std::move(engine); });
    MeetingTranscriber::Request request;
    request.meetingID = id;
    request.model = MeetingTranscriber::models().front().id;
    request.language = QStringLiteral("en");
    size_t lines = 0;
    QCoro::waitFor(transcriber.transcribe(request));

    std::printf("load before the rounds: %s\n", qPrintable(bench::loadAverage()));
    const auto times = interleaved(rounds, {
        [&] { bare.run(fixedUtterances); },
        [&] { lines = size_t(QCoro::waitFor(transcriber.transcribe(request)).segments.size()); },
        [&] { readAudio(); },
        [&] {
            for (const std::vector<float>& part : engineInput)
                engineAlone->transcribe(part, options);
        },
        [&] { bare.run(engineUtterances); },
    });
    std::printf("load after the rounds: %s\n", qPrintable(bench::loadAverage()));
    const auto& [bareTimes, transcriberTimes, readTimes, engineTimes, engineCutTimes] =
        std::tie(times[0], times[1], times[2], times[3], times[4]);
    for (const auto& [name, field] : {std::pair{"wall", &Took::wall}, std::pair{"process CPU", &Took::cpu}}) {
        std::printf("2-minute meeting, %s, median of %d interleaved rounds: transcriber %.2f s (%zu lines), bare "
                    "ps_process_raw %.2f s: ratio %.3f, of the rounds' ratios %.3f (target <= 1.15); of it reading "
                    "the audio %.2f s, the engine on audio read beforehand %.2f s (%.3f of bare); the bare loop on "
                    "the engine's %zu chunks in place of %zu utterances of 30 s %.2f s (%.3f of bare)\n",
                    name, rounds, median(transcriberTimes, field), lines, median(bareTimes, field),
                    median(transcriberTimes, field) / median(bareTimes, field),
                    medianRatio(transcriberTimes, bareTimes, field), median(readTimes, field), median(engineTimes, field),
                    medianRatio(engineTimes, bareTimes, field), engineUtterances.size(), fixedUtterances.size(),
                    median(engineCutTimes, field), medianRatio(engineCutTimes, bareTimes, field));
    }
    return 0;
}
