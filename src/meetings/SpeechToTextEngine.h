#pragma once

#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace vorlex {

// How every engine call of a meeting's transcription decodes. An engine honours what it can:
// these are the values the transcriber asks for, not a promise of what each engine does.
struct DecodingOptions {
    enum class Task { transcribe, translate };
    enum class Chunking { none, voiceActivity };

    Task task = Task::transcribe;
    // A code of the engine's; none detects the language.
    std::optional<QString> language;
    bool detectLanguage = true;
    float temperature = 0;
    float temperatureIncrementOnFallback = 0.2f;
    int temperatureFallbackCount = 5;
    int sampleLength = 224;
    int topK = 5;
    bool usePrefillPrompt = true;
    bool skipSpecialTokens = true;
    bool timestamps = true;
    bool wordTimestamps = false;
    std::optional<float> maxInitialTimestamp;
    std::optional<int> maxWindowSeek;
    std::vector<float> clipTimestamps;
    float windowClipTime = 1.0f;
    std::vector<int> promptTokens;
    std::vector<int> prefixTokens;
    bool suppressBlank = false;
    // None: the engine's own.
    std::optional<std::vector<int>> suppressTokens;
    float compressionRatioThreshold = 2.4f;
    float logProbThreshold = -1.0f;
    float firstTokenLogProbThreshold = -1.5f;
    float noSpeechThreshold = 0.6f;
    std::optional<int> concurrentWorkerCount;
    Chunking chunking = Chunking::voiceActivity;
};

// One stretch of recognised speech, in seconds from the start of the audio passed.
struct EngineSegment {
    float start = 0;
    float end = 0;
    QString text;
    float avgLogprob = 0;
    float compressionRatio = 0;
    float noSpeechProb = 0;
};

struct EngineResult {
    std::vector<EngineSegment> segments;
};

// The on-device speech-to-text engine a meeting is transcribed with. One thread at a time.
// Every call throws AppError with a description when it fails.
class SpeechToTextEngine {
public:
    // Samples the engine takes: mono float at this rate.
    static constexpr double sampleRate = 16000;

    virtual ~SpeechToTextEngine() = default;

    // A whole file, all its channels summed.
    virtual std::vector<EngineResult> transcribe(const QString& path, const DecodingOptions& options) = 0;
    // The samples of a file from start to end (seconds), all channels summed.
    virtual std::vector<float> loadAudio(const QString& path, double start, double end) = 0;
    virtual std::vector<EngineResult> transcribe(std::span<const float> samples, const DecodingOptions& options) = 0;
};

// Makes the engine for a model id; throws AppError with the engine's description.
using SpeechToTextEngineFactory = std::function<std::unique_ptr<SpeechToTextEngine>(const QString& modelId)>;

// The engine for a model id: Whisper on that id's checkpoint (WhisperModels), fetched into the
// models folder when it is not there; pocketsphinx when VORLEX_MEETING_ENGINE is "pocketsphinx".
// Blocks, so it runs off the main thread, on a thread with an event loop.
std::unique_ptr<SpeechToTextEngine> makeSpeechToTextEngine(const QString& modelId);

} // namespace vorlex
