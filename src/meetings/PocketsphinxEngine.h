#pragma once

#include "meetings/SpeechToTextEngine.h"

#include <QtCore/QString>

#include <memory>

struct ps_decoder_s;

namespace vorlex {

struct Pocketsphinx;

// The meeting transcriber's engine on pocketsphinx's en-US model: a decoder of its own, apart
// from dictation's, since a transcription holds it for minutes. Audio is cut into chunks of at
// most 30 s at the quietest 0.1 s near each boundary; a line ends at a pause of 0.5 s or at its
// chunk's end. English only: another language is logged once and decoded as English.
class PocketsphinxEngine : public SpeechToTextEngine {
public:
    static constexpr double longestChunk = 30;
    static constexpr double pause = 0.5;

    // Loads the model in modelFolder ("en-us", "en-us.lm.bin", "cmudict-en-us.dict"); throws
    // AppError when it is missing, damaged or does not load.
    explicit PocketsphinxEngine(const QString& modelFolder);
    ~PocketsphinxEngine() override;

    std::vector<EngineResult> transcribe(const QString& path, const DecodingOptions& options) override;
    std::vector<float> loadAudio(const QString& path, double start, double end) override;
    std::vector<EngineResult> transcribe(std::span<const float> samples, const DecodingOptions& options) override;

    // Where chunks of samples end: each boundary the quietest 0.1 s within the last 5 s before
    // 30 s from the chunk's start. The last entry is samples.size().
    static std::vector<size_t> chunkEnds(std::span<const float> samples);
    // UTF-8 bytes over zlib-compressed bytes, as Whisper measures repetition.
    static float compressionRatio(const QString& text);

private:
    void decodeChunk(std::span<const float> samples, double offset, std::vector<EngineSegment>& out);

    const Pocketsphinx& m_api;
    ps_decoder_s* m_decoder = nullptr;
    bool m_languageLogged = false;
};

} // namespace vorlex
