#pragma once

#include "runtime/DType.h"

#include <QtCore/QString>

#include <cstdint>
#include <string>
#include <vector>

namespace vorlex::tools {

// The shape and storage of a made-up Whisper model in the transformers layout.
struct SyntheticWhisperSpec {
    int width = 64;
    int encoderLayers = 2;
    int decoderLayers = 2;
    int heads = 4;
    int ffn = 256;
    int melBins = 80;
    int targetPositions = 448;
    // 0: the small vocabulary of writeWhisperTokenizer (its size, tinyWhisperVocabulary).
    int vocabSize = 0;
    runtime::DType dtype = runtime::DType::F32;
    uint64_t seed = 1;
    // Also written: a byte-level tokenizer.json with Whisper's special and timestamp tokens.
    bool tokenizer = true;
};

// The small vocabulary: the 256 bytes, then these ids.
struct TinyWhisperTokens {
    static constexpr int32_t endOfText = 256;
    static constexpr int32_t startOfTranscript = 257;
    static constexpr int32_t firstLanguage = 258; // "en", "de", "tr", "fr"
    static constexpr int32_t translate = 262;
    static constexpr int32_t transcribe = 263;
    static constexpr int32_t startOfLm = 264;
    static constexpr int32_t startOfPrevious = 265;
    static constexpr int32_t noSpeech = 266;
    static constexpr int32_t noTimestamps = 267;
    static constexpr int32_t firstTimestamp = 268; // <|0.00|> … <|30.00|>
    static constexpr int32_t size = firstTimestamp + 1501;
};

// config.json, generation_config.json and model.safetensors with values drawn from seed
// (and tokenizer.json). Throws std::runtime_error when a file cannot be written.
void writeSyntheticWhisper(const QString& folder, const SyntheticWhisperSpec& spec);
// The tokenizer of the small vocabulary, with noSpeechText as the no-speech token's text
// (older vocabularies call it "<|nocaptions|>").
void writeWhisperTokenizer(const QString& folder, const std::string& noSpeechText = "<|nospeech|>");

} // namespace vorlex::tools
