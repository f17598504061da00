#pragma once

#include "runtime/whisper/LogMel.h"
#include "runtime/whisper/WhisperTokens.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace vorlex::runtime {

class WhisperModel;

// Where a window's logits come from: the model, or a script in the tests.
class WhisperLogitsSource {
public:
    virtual ~WhisperLogitsSource() = default;
    virtual int vocabSize() const = 0;
    // A new window, its log-mel spectrogram [bins][3000]; forgets every token fed.
    virtual void beginWindow(std::span<const float> mel) = 0;
    // Forgets the tokens fed from position length on.
    virtual void truncate(int length) = 0;
    // Feeds the next token and writes the logits that follow it.
    virtual void feed(int32_t token, std::span<float> logits) = 0;
};

// The logits of a loaded model: a window is encoded once, its cross-attention keys and values
// made once, and the decoder's cache kept across tokens and retries.
class WhisperModelLogits : public WhisperLogitsSource {
public:
    explicit WhisperModelLogits(const WhisperModel& model);
    ~WhisperModelLogits() override;
    int vocabSize() const override;
    void beginWindow(std::span<const float> mel) override;
    void truncate(int length) override;
    void feed(int32_t token, std::span<float> logits) override;

private:
    struct State;
    const WhisperModel& m_model;
    std::unique_ptr<State> m_state;
};

struct WhisperDecodingOptions {
    // A code of the vocabulary's ("en"); none takes the language whose token has the highest
    // logit after the start of transcript.
    std::optional<std::string> language;
    bool timestamps = true;
    float temperature = 0;
    float temperatureIncrement = 0.2f;
    int fallbackCount = 5;
    int sampleLength = 224;
    int topK = 5;
    float compressionRatioThreshold = 2.4f;
    float logProbThreshold = -1.0f;
    float firstTokenLogProbThreshold = -1.5f;
    float noSpeechThreshold = 0.6f;
    // The first timestamp at most this many seconds in; none: anywhere.
    std::optional<float> maxInitialTimestamp;
    std::vector<int32_t> suppressTokens;
    std::vector<int32_t> beginSuppressTokens;
    uint64_t seed = 0;
};

// One stretch of text, in seconds from the start of the samples passed.
struct WhisperSegment {
    double start = 0;
    double end = 0;
    std::string text;
    float avgLogprob = 0;
    float compressionRatio = 0;
    float noSpeechProb = 0;
};

// Whisper's decoding of audio of any length, window by window of 30 s: the prompt start of
// transcript, language and transcribe; greedy at the first temperature, then sampling from the
// top tokens at higher ones while the text repeats itself or is improbable; timestamp tokens
// in pairs that never go back; a window that the model takes for silence passed over; each
// window starting at the last timestamp of the one before.
class WhisperDecoder {
public:
    // text: the text of text tokens (below the end of text).
    using TextOf = std::function<std::string(std::span<const int32_t>)>;

    WhisperDecoder(WhisperLogitsSource& source, WhisperTokens tokens, TextOf text, int melBins);

    // 16 kHz mono samples.
    std::vector<WhisperSegment> transcribe(std::span<const float> samples, const WhisperDecodingOptions& options);

    // What one window's decoding produced, for the tests' view of the rules.
    struct Attempt {
        std::vector<int32_t> tokens; // sampled, the end of text left out
        double sumLogprob = 0;
        float avgLogprob = 0;
        float firstLogprob = 0;
        float compressionRatio = 0;
        float noSpeechProb = 0;
        float temperature = 0;
        int32_t language = 0;
    };
    // The attempts of the last window, in order.
    const std::vector<Attempt>& lastAttempts() const { return m_attempts; }

    // UTF-8 bytes over zlib-compressed bytes: how much a text repeats itself.
    static float compressionRatio(const std::string& text);

private:
    Attempt decodeWindow(const WhisperDecodingOptions& options);
    Attempt sample(const WhisperDecodingOptions& options, float temperature, const std::vector<float>& first,
                   int promptLength);
    void applyRules(std::vector<float>& logits, const std::vector<int32_t>& tokens,
                    const WhisperDecodingOptions& options) const;

    WhisperLogitsSource& m_source;
    WhisperTokens m_tokens;
    TextOf m_text;
    LogMel m_frontEnd;
    std::vector<Attempt> m_attempts;
    std::mt19937_64 m_generator;
};

} // namespace vorlex::runtime
