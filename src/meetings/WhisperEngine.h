#pragma once

#include "meetings/SpeechToTextEngine.h"

#include <QtCore/QString>

#include <memory>

namespace vorlex {

namespace runtime {
class Tokenizer;
class WhisperDecoder;
class WhisperModel;
class WhisperModelLogits;
} // namespace runtime

// The meeting transcriber's engine on a Whisper checkpoint in the on-device runtime. Audio is
// cut into chunks of at most 30 s at quiet moments, as the pocketsphinx engine cuts it, and
// each chunk decoded window by window. Always transcribes, never translates.
class WhisperEngine : public SpeechToTextEngine {
public:
    // Loads the model and tokenizer of a transformers-format folder; throws AppError naming
    // the cause (a tensor, a header, the tokenizer).
    explicit WhisperEngine(const QString& folder);
    ~WhisperEngine() override;

    std::vector<EngineResult> transcribe(const QString& path, const DecodingOptions& options) override;
    std::vector<float> loadAudio(const QString& path, double start, double end) override;
    std::vector<EngineResult> transcribe(std::span<const float> samples, const DecodingOptions& options) override;

private:
    std::unique_ptr<runtime::WhisperModel> m_model;
    std::unique_ptr<runtime::Tokenizer> m_tokenizer;
    std::unique_ptr<runtime::WhisperModelLogits> m_logits;
    std::unique_ptr<runtime::WhisperDecoder> m_decoder;
};

} // namespace vorlex
