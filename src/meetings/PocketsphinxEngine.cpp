#include "meetings/PocketsphinxEngine.h"

#include "foundation/AppError.h"
#include "foundation/Log.h"
#include "platform/audio/AudioFileReader.h"
#include "platform/speech/Pocketsphinx.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace vorlex {
namespace {

constexpr double rate = SpeechToTextEngine::sampleRate;
// pocketsphinx's frames: 100 a second.
constexpr double frameSeconds = 0.01;
// A boundary is looked for this far back from 30 s.
constexpr double searchSeconds = 5;
constexpr size_t quietWindow = size_t(rate / 10);
// As the speech ranges count a frame audible.
constexpr float audibleLevel = 0.003f;

// The dictionary's fillers and silences, and the sentence marks: no words of the speaker's.
bool isFiller(const char* word)
{
    return !word || word[0] == '<' || word[0] == '[' || word[0] == '+' || std::strcmp(word, "(NULL)") == 0;
}

// "read(2)" is the dictionary's second pronunciation of "read".
QString spelling(const char* word)
{
    QString text = QString::fromUtf8(word);
    const qsizetype open = text.lastIndexOf(QLatin1Char('('));
    if (open > 0 && text.endsWith(QLatin1Char(')')))
        text.truncate(open);
    return text;
}

} // namespace

// Frame times must count every frame: with silence removal they would skip the silences.
PocketsphinxEngine::PocketsphinxEngine(const QString& modelFolder)
    : m_api(Pocketsphinx::require()), m_decoder(Pocketsphinx::loadModel(modelFolder, false))
{
}

PocketsphinxEngine::~PocketsphinxEngine() { m_api.ps_free(m_decoder); }

std::vector<EngineResult> PocketsphinxEngine::transcribe(const QString& path, const DecodingOptions& options)
{
    const std::vector<float> samples = loadAudio(path, 0, std::numeric_limits<double>::infinity());
    return transcribe(samples, options);
}

std::vector<float> PocketsphinxEngine::loadAudio(const QString& path, double start, double end)
{
    AudioFileReader reader(path);
    return reader.loadRange(start, end, rate);
}

std::vector<size_t> PocketsphinxEngine::chunkEnds(std::span<const float> samples)
{
    const auto longest = size_t(longestChunk * rate);
    const auto search = size_t(searchSeconds * rate);
    std::vector<size_t> ends;
    size_t begin = 0;
    while (samples.size() - begin > longest) {
        // The quietest 0.1 s, stepping 10 ms, in the last 5 s before the limit: a cut there
        // falls between words rather than through one.
        const size_t from = begin + longest - search;
        size_t best = begin + longest;
        double bestEnergy = std::numeric_limits<double>::infinity();
        for (size_t at = from; at + quietWindow <= begin + longest; at += quietWindow / 10) {
            double energy = 0;
            for (size_t i = at; i < at + quietWindow; ++i)
                energy += double(samples[i]) * samples[i];
            if (energy < bestEnergy) {
                bestEnergy = energy;
                best = at + quietWindow / 2;
            }
        }
        ends.push_back(best);
        begin = best;
    }
    ends.push_back(samples.size());
    return ends;
}

float PocketsphinxEngine::compressionRatio(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty())
        return 0;
    uLongf size = compressBound(uLong(bytes.size()));
    QByteArray packed(qsizetype(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(bytes.constData()),
                  uLong(bytes.size()), Z_DEFAULT_COMPRESSION)
        != Z_OK)
        return 0;
    return float(double(bytes.size()) / double(size));
}

std::vector<EngineResult> PocketsphinxEngine::transcribe(std::span<const float> samples, const DecodingOptions& options)
{
    if (options.language && !options.language->startsWith(QLatin1String("en")) && !m_languageLogged) {
        m_languageLogged = true;
        logInfo(QStringLiteral("Toplantı dili %1 seçili; pocketsphinx yalnız İngilizce çözüyor, İngilizce çözülecek.")
                    .arg(*options.language));
    }
    EngineResult result;
    size_t begin = 0;
    for (const size_t end : chunkEnds(samples)) {
        decodeChunk(samples.subspan(begin, end - begin), double(begin) / rate, result.segments);
        begin = end;
    }
    return {result};
}

void PocketsphinxEngine::decodeChunk(std::span<const float> samples, double offset, std::vector<EngineSegment>& out)
{
    // Without its silence removal (which would skew the frame times) the decoder hears words in
    // digital silence: a chunk with nothing audible is not decoded at all.
    if (std::none_of(samples.begin(), samples.end(), [](float s) { return std::fabs(s) > audibleLevel; }))
        return;
    std::vector<int16_t> pcm(samples.size());
    std::transform(samples.begin(), samples.end(), pcm.begin(), [](float s) {
        return int16_t(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f));
    });
    if (m_api.ps_start_utt(m_decoder) < 0 || m_api.ps_process_raw(m_decoder, pcm.data(), pcm.size(), FALSE, TRUE) < 0
        || m_api.ps_end_utt(m_decoder) < 0)
        throw AppError(QStringLiteral("pocketsphinx could not decode the audio"));

    logmath_t* logmath = m_api.ps_get_logmath(m_decoder);
    struct Word {
        QString text;
        double start;
        double end;
        double logProbability;
    };
    std::vector<Word> words;
    for (ps_seg_t* seg = m_api.ps_seg_iter(m_decoder); seg; seg = m_api.ps_seg_next(seg)) {
        const char* word = m_api.ps_seg_word(seg);
        if (isFiller(word))
            continue;
        int first = 0;
        int last = 0;
        m_api.ps_seg_frames(seg, &first, &last);
        int32 acoustic = 0;
        int32 language = 0;
        int32 backoff = 0;
        const int32 posterior = m_api.ps_seg_prob(seg, &acoustic, &language, &backoff);
        words.push_back({spelling(word), offset + first * frameSeconds, offset + (last + 1) * frameSeconds,
                         std::min(0.0, m_api.logmath_log_to_ln(logmath, posterior))});
    }

    const auto close = [&](size_t from, size_t to) {
        if (from == to)
            return;
        QStringList text;
        double sum = 0;
        for (size_t i = from; i < to; ++i) {
            text.append(words[i].text);
            sum += words[i].logProbability;
        }
        EngineSegment segment;
        segment.start = float(words[from].start);
        segment.end = float(words[to - 1].end);
        segment.text = text.join(QLatin1Char(' '));
        segment.avgLogprob = float(sum / double(to - from));
        segment.compressionRatio = compressionRatio(segment.text);
        // pocketsphinx has no measure of it: every line counts as speech.
        segment.noSpeechProb = 0;
        out.push_back(std::move(segment));
    };
    size_t from = 0;
    for (size_t i = 1; i < words.size(); ++i) {
        if (words[i].start - words[i - 1].end >= pause) {
            close(from, i);
            from = i;
        }
    }
    close(from, words.size());
}

} // namespace vorlex
