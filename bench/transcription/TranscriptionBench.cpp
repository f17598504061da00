// Transcription speed, each figure beside its baseline from the same run:
//   - the speech ranges of one hour of 48 kHz stereo AAC against decoding the same file alone
//     (target: at most 1.3×);
//   - a two-minute meeting (microphone and system file) through the transcriber with pocketsphinx
//     against a bare ps_process_raw loop over the same audio (target: at most 1.15×).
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

#include <chrono>
#include <cmath>
#include <cstdio>

using namespace vorlex;

namespace {

using Seconds = std::chrono::duration<double>;

template <typename Fn>
double timed(Fn fn)
{
    const auto start = std::chrono::steady_clock::now();
    fn();
    return Seconds(std::chrono::steady_clock::now() - start).count();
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

double bareDecoder(const QString& folder, const std::vector<float>& samples16k)
{
    err_set_logfp(nullptr);
    const QByteArray hmm = QFile::encodeName(folder + QStringLiteral("/en-us"));
    const QByteArray lm = QFile::encodeName(folder + QStringLiteral("/en-us.lm.bin"));
    const QByteArray dict = QFile::encodeName(folder + QStringLiteral("/cmudict-en-us.dict"));
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(), "-dict",
                                   dict.constData(), "-remove_silence", "no", nullptr);
    ps_decoder_t* decoder = ps_init(config);
    cmd_ln_free_r(config);
    std::vector<int16_t> pcm(samples16k.size());
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(std::lround(std::clamp(samples16k[i], -1.0f, 1.0f) * 32767));
    const double took = timed([&] {
        // 30 s utterances, as the engine's chunks.
        for (size_t at = 0; at < pcm.size(); at += 16000 * 30) {
            ps_start_utt(decoder);
            ps_process_raw(decoder, pcm.data() + at, std::min<size_t>(16000 * 30, pcm.size() - at), FALSE, TRUE);
            ps_end_utt(decoder);
            for (ps_seg_t* seg = ps_seg_iter(decoder); seg; seg = ps_seg_next(seg)) {
            }
        }
    });
    ps_free(decoder);
    return took;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QTemporaryDir dir;
    const QString hour = dir.filePath(QStringLiteral("hour.m4a"));
    std::printf("writing one hour of 48 kHz stereo AAC...\n");
    writeLong(hour, 3600, 2);

    size_t frames = 0;
    const double decodeOnly = timed([&] {
        AudioFileReader reader(hour);
        for (auto block = reader.read(48000); !block.empty(); block = reader.read(48000))
            frames += block[0].size();
    });
    size_t ranges = 0;
    const double withRanges = timed([&] { ranges = speechRanges(hour).size(); });
    std::printf("speech ranges of 1 h: %.2f s (%zu ranges); decoding alone %.2f s (%zu frames); ratio %.2f (target <= 1.3)\n",
                withRanges, ranges, decodeOnly, frames, withRanges / decodeOnly);

    const std::optional<QString> folder = Permissions::speechModelFolder();
    if (!folder) {
        std::printf("no pocketsphinx model: the transcriber figure is skipped\n");
        return 1;
    }
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
    const QUuid id = QUuid::createUuid();
    // The two sides say different things, so that no line is an echo of the other side.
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
    PocketsphinxEngine loader(*folder);
    std::vector<float> both = loader.loadAudio(Meeting::micFile(id), 0, INFINITY);
    const std::vector<float> other = loader.loadAudio(Meeting::systemFile(id), 0, INFINITY);
    both.insert(both.end(), other.begin(), other.end());
    const double bare = bareDecoder(*folder, both);

    // The model is loaded before the clock starts, as the bare decoder's is.
    auto loaded = std::make_unique<PocketsphinxEngine>(*folder);
    MeetingTranscriber transcriber([&](const QString&) { return std::move(loaded); });
    MeetingTranscriber::Request request;
    request.meetingID = id;
    request.model = MeetingTranscriber::models().front().id;
    size_t lines = 0;
    const double through = timed([&] { lines = size_t(QCoro::waitFor(transcriber.transcribe(request)).segments.size()); });
    std::printf("2-minute meeting through the transcriber: %.2f s (%zu lines); bare ps_process_raw %.2f s; ratio %.2f (target <= 1.15)\n",
                through, lines, bare, through / bare);
    return 0;
}
