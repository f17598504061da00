#pragma once

#include "runtime/Tokenizer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorlex::runtime {

// The special tokens of a Whisper vocabulary, read from its tokenizer by their texts.
struct WhisperTokens {
    struct Language {
        int32_t id;
        std::string code; // "en"
    };

    int32_t endOfText = 0;
    int32_t startOfTranscript = 0;
    int32_t translate = 0;
    int32_t transcribe = 0;
    int32_t noTimestamps = 0;
    // <|nospeech|>, <|nocaptions|> in older vocabularies.
    std::optional<int32_t> noSpeech;
    int32_t firstTimestamp = 0; // <|0.00|>; <|30.00|> is 1,500 after it
    std::vector<Language> languages;
    // Every special token but the end of text and the timestamps: never sampled.
    std::vector<int32_t> neverSampled;

    static constexpr int kTimestamps = 1501;
    // Seconds a timestamp token stands for.
    static constexpr double kTimestampStep = 0.02;

    int32_t lastTimestamp() const { return firstTimestamp + kTimestamps - 1; }
    bool isTimestamp(int32_t id) const { return id >= firstTimestamp && id <= lastTimestamp(); }
    std::optional<int32_t> languageToken(const std::string& code) const;

    // Throws RuntimeError naming a token the vocabulary lacks.
    static WhisperTokens from(const Tokenizer& tokenizer);
};

} // namespace vorlex::runtime
