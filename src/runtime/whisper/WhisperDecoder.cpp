#include "runtime/whisper/WhisperDecoder.h"

#include "runtime/RuntimeError.h"
#include "runtime/whisper/WhisperModel.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace vorlex::runtime {
namespace {

constexpr float kNegativeInfinity = -std::numeric_limits<float>::infinity();
// Samples a timestamp step spans: 0.02 s at 16 kHz.
constexpr size_t kSamplesPerTimestamp = 320;

// log of the softmax of logits, in double.
std::vector<double> logSoftmax(const std::vector<float>& logits)
{
    const float top = *std::max_element(logits.begin(), logits.end());
    double sum = 0;
    for (float v : logits)
        sum += std::exp(double(v) - top);
    const double logSum = std::log(sum) + top;
    std::vector<double> out(logits.size());
    for (size_t i = 0; i < logits.size(); ++i)
        out[i] = double(logits[i]) - logSum;
    return out;
}

} // namespace

struct WhisperModelLogits::State {
    std::optional<WhisperModel::Cache> cache;
};

WhisperModelLogits::WhisperModelLogits(const WhisperModel& model) : m_model(model), m_state(std::make_unique<State>())
{
}

WhisperModelLogits::~WhisperModelLogits() = default;

int WhisperModelLogits::vocabSize() const { return m_model.config().vocabSize; }

void WhisperModelLogits::beginWindow(std::span<const float> mel)
{
    m_state->cache.reset();
    m_state->cache = m_model.startDecoding(m_model.encode(mel));
}

void WhisperModelLogits::truncate(int length)
{
    if (m_state->cache)
        m_state->cache->truncate(length);
}

void WhisperModelLogits::feed(int32_t token, std::span<float> logits)
{
    if (!m_state->cache)
        throw RuntimeError("A token was fed before its window");
    m_model.decode(token, *m_state->cache, logits);
}

WhisperDecoder::WhisperDecoder(WhisperLogitsSource& source, WhisperTokens tokens, TextOf text, int melBins)
    : m_source(source), m_tokens(std::move(tokens)), m_text(std::move(text)), m_frontEnd(melBins)
{
    if (m_tokens.lastTimestamp() >= source.vocabSize())
        throw RuntimeError("The vocabulary's timestamps lie beyond the model's logits");
}

float WhisperDecoder::compressionRatio(const std::string& text)
{
    if (text.empty())
        return 0;
    uLongf size = compressBound(uLong(text.size()));
    std::vector<Bytef> packed(size);
    if (compress2(packed.data(), &size, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size()),
                  Z_DEFAULT_COMPRESSION)
        != Z_OK)
        return 0;
    return float(double(text.size()) / double(size));
}

void WhisperDecoder::applyRules(std::vector<float>& logits, const std::vector<int32_t>& tokens,
                                const WhisperDecodingOptions& options) const
{
    const WhisperTokens& t = m_tokens;
    const auto suppress = [&](int32_t id) {
        if (id >= 0 && size_t(id) < logits.size())
            logits[size_t(id)] = kNegativeInfinity;
    };
    const auto suppressRange = [&](int32_t from, int32_t to) {
        for (int32_t id = std::max(from, 0); id < std::min(to, int32_t(logits.size())); ++id)
            logits[size_t(id)] = kNegativeInfinity;
    };
    for (int32_t id : t.neverSampled)
        suppress(id);
    for (int32_t id : options.suppressTokens)
        suppress(id);
    if (tokens.empty())
        for (int32_t id : options.beginSuppressTokens)
            suppress(id);
    if (!options.timestamps) {
        suppressRange(t.firstTimestamp, int32_t(logits.size()));
        return;
    }

    // Timestamps come in pairs around text: after an opening one, text or its closing one;
    // after a closed pair, text or the end.
    const bool lastWasTimestamp = !tokens.empty() && t.isTimestamp(tokens.back());
    const bool penultimateWasTimestamp = tokens.size() < 2 || t.isTimestamp(tokens[tokens.size() - 2]);
    if (lastWasTimestamp) {
        if (penultimateWasTimestamp)
            suppressRange(t.firstTimestamp, int32_t(logits.size()));
        else
            suppressRange(0, t.endOfText);
    }
    // Never back in time: a closing timestamp lies after its opening one; the next opening one
    // may repeat the closing one.
    const auto lastTimestamp = std::find_if(tokens.rbegin(), tokens.rend(), [&](int32_t id) { return t.isTimestamp(id); });
    if (lastTimestamp != tokens.rend()) {
        const int32_t floor = lastWasTimestamp && !penultimateWasTimestamp ? *lastTimestamp : *lastTimestamp + 1;
        suppressRange(t.firstTimestamp, floor);
    }
    if (tokens.empty()) {
        // The text starts with a timestamp.
        suppressRange(0, t.firstTimestamp);
        if (options.maxInitialTimestamp)
            suppressRange(t.firstTimestamp + int32_t(std::lround(*options.maxInitialTimestamp / WhisperTokens::kTimestampStep)) + 1,
                          int32_t(logits.size()));
    }
    // A timestamp is forced when all of them together are likelier than any one text token.
    const std::vector<double> logprobs = logSoftmax(logits);
    double timestampMass = 0;
    for (int32_t id = t.firstTimestamp; id <= t.lastTimestamp(); ++id)
        timestampMass += std::exp(logprobs[size_t(id)]);
    const double bestText = *std::max_element(logprobs.begin(), logprobs.begin() + t.firstTimestamp);
    if (timestampMass > 0 && std::log(timestampMass) > bestText)
        suppressRange(0, t.firstTimestamp);
}

WhisperDecoder::Attempt WhisperDecoder::sample(const WhisperDecodingOptions& options, float temperature,
                                               const std::vector<float>& first, int promptLength)
{
    Attempt attempt;
    attempt.temperature = temperature;
    m_source.truncate(promptLength);
    std::vector<float> logits = first;
    std::vector<float> next(first.size());
    int sampled = 0;
    for (int step = 0; step < options.sampleLength; ++step) {
        applyRules(logits, attempt.tokens, options);
        const std::vector<double> logprobs = logSoftmax(logits);
        int32_t token = 0;
        if (temperature <= 0) {
            token = int32_t(std::max_element(logits.begin(), logits.end()) - logits.begin());
        } else {
            // From the top k, by their probabilities at this temperature.
            std::vector<int32_t> order(logits.size());
            std::iota(order.begin(), order.end(), 0);
            const size_t k = std::min(size_t(std::max(options.topK, 1)), order.size());
            std::partial_sort(order.begin(), order.begin() + ptrdiff_t(k), order.end(),
                              [&](int32_t a, int32_t b) { return logits[size_t(a)] > logits[size_t(b)]; });
            std::vector<double> weights;
            for (size_t i = 0; i < k; ++i)
                weights.push_back(std::exp((double(logits[size_t(order[i])]) - logits[size_t(order[0])]) / temperature));
            std::discrete_distribution<size_t> pick(weights.begin(), weights.end());
            token = order[pick(m_generator)];
        }
        const double logprob = logprobs[size_t(token)];
        attempt.sumLogprob += logprob;
        if (step == 0)
            attempt.firstLogprob = float(logprob);
        ++sampled;
        if (token == m_tokens.endOfText)
            break;
        attempt.tokens.push_back(token);
        if (step + 1 < options.sampleLength) {
            m_source.feed(token, next);
            std::swap(logits, next);
        }
    }
    // The end of text counts as a token of the average, as Whisper's own does.
    attempt.avgLogprob = float(attempt.sumLogprob / std::max(sampled, 1));
    std::vector<int32_t> text;
    for (int32_t id : attempt.tokens)
        if (id < m_tokens.endOfText)
            text.push_back(id);
    attempt.compressionRatio = compressionRatio(m_text(text));
    return attempt;
}

WhisperDecoder::Attempt WhisperDecoder::decodeWindow(const WhisperDecodingOptions& options)
{
    const WhisperTokens& t = m_tokens;
    std::vector<float> logits(size_t(m_source.vocabSize()));
    m_source.feed(t.startOfTranscript, logits);
    const std::vector<double> firstStep = logSoftmax(logits);
    const float noSpeech = t.noSpeech ? float(std::exp(firstStep[size_t(*t.noSpeech)])) : 0.0f;

    std::optional<int32_t> language;
    if (options.language)
        language = t.languageToken(*options.language);
    if (!language) {
        language = t.languages.front().id;
        for (const WhisperTokens::Language& l : t.languages)
            if (logits[size_t(l.id)] > logits[size_t(*language)])
                language = l.id;
    }
    m_source.feed(*language, logits);
    m_source.feed(t.transcribe, logits);
    int promptLength = 3;
    if (!options.timestamps) {
        m_source.feed(t.noTimestamps, logits);
        ++promptLength;
    }

    m_attempts.clear();
    for (int i = 0; i <= options.fallbackCount; ++i) {
        Attempt attempt = sample(options, options.temperature + float(i) * options.temperatureIncrement, logits, promptLength);
        attempt.noSpeechProb = noSpeech;
        attempt.language = *language;
        m_attempts.push_back(attempt);
        const bool silence = noSpeech > options.noSpeechThreshold && attempt.avgLogprob < options.logProbThreshold;
        const bool retry = attempt.compressionRatio > options.compressionRatioThreshold
                           || attempt.avgLogprob < options.logProbThreshold
                           || attempt.firstLogprob < options.firstTokenLogProbThreshold;
        if (silence || !retry)
            break;
    }
    return m_attempts.back();
}

std::vector<WhisperSegment> WhisperDecoder::transcribe(std::span<const float> samples, const WhisperDecodingOptions& options)
{
    const WhisperTokens& t = m_tokens;
    m_generator.seed(options.seed);
    std::vector<WhisperSegment> segments;
    size_t seek = 0;
    // Less than a frame says nothing.
    while (seek + LogMel::kHop <= samples.size()) {
        const size_t windowSamples = std::min(samples.size() - seek, size_t(LogMel::kWindowSamples));
        m_source.beginWindow(m_frontEnd.compute(samples.subspan(seek, windowSamples)));
        const Attempt attempt = decodeWindow(options);
        const double offset = double(seek) / LogMel::kSampleRate;
        const double duration = double(windowSamples) / LogMel::kSampleRate;
        if (attempt.noSpeechProb > options.noSpeechThreshold && attempt.avgLogprob < options.logProbThreshold) {
            seek += windowSamples;
            continue;
        }
        const auto add = [&](double start, double end, const std::vector<int32_t>& tokens) {
            std::vector<int32_t> text;
            for (int32_t id : tokens)
                if (id < t.endOfText)
                    text.push_back(id);
            std::string words = m_text(text);
            const auto first = words.find_first_not_of(" \t\n");
            if (first == std::string::npos)
                return;
            words = words.substr(first, words.find_last_not_of(" \t\n") - first + 1);
            segments.push_back({offset + std::min(start, duration), offset + std::min(std::max(start, end), duration),
                                words, attempt.avgLogprob, attempt.compressionRatio, attempt.noSpeechProb});
        };
        const auto seconds = [&](int32_t id) { return double(id - t.firstTimestamp) * WhisperTokens::kTimestampStep; };
        const std::vector<int32_t>& tokens = attempt.tokens;
        // Text between pairs: a segment for each run that a timestamp opens and the next closes.
        std::vector<size_t> cuts;
        for (size_t i = 1; i < tokens.size(); ++i)
            if (t.isTimestamp(tokens[i]) && t.isTimestamp(tokens[i - 1]))
                cuts.push_back(i);
        const bool singleEnding = tokens.size() >= 2 && t.isTimestamp(tokens.back()) && !t.isTimestamp(tokens[tokens.size() - 2]);
        size_t advance = windowSamples;
        if (options.timestamps && !cuts.empty()) {
            size_t from = 0;
            if (singleEnding)
                cuts.push_back(tokens.size());
            for (size_t cut : cuts) {
                const std::vector<int32_t> slice(tokens.begin() + ptrdiff_t(from), tokens.begin() + ptrdiff_t(cut));
                add(seconds(slice.front()), seconds(slice.back()), slice);
                from = cut;
            }
            // Unless the window ended on a closed pair of its own, the next one starts at the
            // last timestamp, so words cut off at the window's end are heard again whole.
            if (!singleEnding)
                advance = size_t(tokens[cuts.back() - 1] - t.firstTimestamp) * kSamplesPerTimestamp;
        } else {
            double end = duration;
            const auto last = std::find_if(tokens.rbegin(), tokens.rend(), [&](int32_t id) { return t.isTimestamp(id); });
            if (last != tokens.rend() && seconds(*last) > 0)
                end = seconds(*last);
            const double start = !tokens.empty() && t.isTimestamp(tokens.front()) ? seconds(tokens.front()) : 0;
            add(start, end, tokens);
        }
        seek += advance > 0 ? std::min(advance, windowSamples) : windowSamples;
    }
    return segments;
}

} // namespace vorlex::runtime
