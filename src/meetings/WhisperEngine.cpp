#include "meetings/WhisperEngine.h"

#include "foundation/AppError.h"
#include "meetings/PocketsphinxEngine.h"
#include "platform/audio/AudioFileReader.h"
#include "runtime/Tokenizer.h"
#include "runtime/whisper/WhisperDecoder.h"
#include "runtime/whisper/WhisperModel.h"

#include <limits>

namespace vorlex {

WhisperEngine::WhisperEngine(const QString& folder)
{
    try {
        m_model = runtime::WhisperModel::load(folder);
        m_tokenizer = runtime::Tokenizer::load(folder);
        m_logits = std::make_unique<runtime::WhisperModelLogits>(*m_model);
        const runtime::Tokenizer& tokenizer = *m_tokenizer;
        m_decoder = std::make_unique<runtime::WhisperDecoder>(
            *m_logits, runtime::WhisperTokens::from(tokenizer),
            [&tokenizer](std::span<const int32_t> ids) { return tokenizer.decode(ids, true); }, m_model->config().melBins);
    } catch (const std::exception& e) {
        throw AppError(QString::fromStdString(e.what()));
    }
}

WhisperEngine::~WhisperEngine() = default;

std::vector<EngineResult> WhisperEngine::transcribe(const QString& path, const DecodingOptions& options)
{
    return transcribe(loadAudio(path, 0, std::numeric_limits<double>::infinity()), options);
}

std::vector<float> WhisperEngine::loadAudio(const QString& path, double start, double end)
{
    AudioFileReader reader(path);
    return reader.loadRange(start, end, sampleRate);
}

std::vector<EngineResult> WhisperEngine::transcribe(std::span<const float> samples, const DecodingOptions& options)
{
    const runtime::WhisperConfig& config = m_model->config();
    runtime::WhisperDecodingOptions whisper;
    if (options.language && !options.language->isEmpty())
        whisper.language = options.language->toLower().toStdString();
    whisper.timestamps = options.timestamps;
    whisper.temperature = options.temperature;
    whisper.temperatureIncrement = options.temperatureIncrementOnFallback;
    whisper.fallbackCount = std::max(options.temperatureFallbackCount, 0);
    whisper.sampleLength = std::clamp(options.sampleLength, 1, 224);
    whisper.topK = options.topK;
    whisper.compressionRatioThreshold = options.compressionRatioThreshold;
    whisper.logProbThreshold = options.logProbThreshold;
    whisper.firstTokenLogProbThreshold = options.firstTokenLogProbThreshold;
    whisper.noSpeechThreshold = options.noSpeechThreshold;
    whisper.maxInitialTimestamp = options.maxInitialTimestamp;
    whisper.suppressTokens = options.suppressTokens.value_or(config.suppressTokens);
    if (options.suppressBlank)
        whisper.beginSuppressTokens = config.beginSuppressTokens;

    std::vector<size_t> ends{samples.size()};
    if (options.chunking == DecodingOptions::Chunking::voiceActivity)
        ends = PocketsphinxEngine::chunkEnds(samples);
    EngineResult result;
    size_t begin = 0;
    try {
        for (const size_t end : ends) {
            const double offset = double(begin) / sampleRate;
            for (const runtime::WhisperSegment& s : m_decoder->transcribe(samples.subspan(begin, end - begin), whisper)) {
                result.segments.push_back({float(offset + s.start), float(offset + s.end), QString::fromStdString(s.text),
                                           s.avgLogprob, s.compressionRatio, s.noSpeechProb});
            }
            begin = end;
        }
    } catch (const std::exception& e) {
        throw AppError(QString::fromStdString(e.what()));
    }
    return {result};
}

} // namespace vorlex
