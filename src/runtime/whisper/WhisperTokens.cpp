#include "runtime/whisper/WhisperTokens.h"

#include "runtime/RuntimeError.h"

#include <cstdio>

namespace vorlex::runtime {

std::optional<int32_t> WhisperTokens::languageToken(const std::string& code) const
{
    for (const Language& language : languages) {
        if (language.code == code)
            return language.id;
    }
    return std::nullopt;
}

WhisperTokens WhisperTokens::from(const Tokenizer& tokenizer)
{
    const auto require = [&](const char* text) {
        const std::optional<int32_t> id = tokenizer.tokenToId(text);
        if (!id)
            throw RuntimeError(std::string("The Whisper vocabulary lacks the token ") + text);
        return *id;
    };
    WhisperTokens t;
    t.endOfText = require("<|endoftext|>");
    t.startOfTranscript = require("<|startoftranscript|>");
    t.translate = require("<|translate|>");
    t.transcribe = require("<|transcribe|>");
    t.noTimestamps = require("<|notimestamps|>");
    t.noSpeech = tokenizer.tokenToId("<|nospeech|>");
    if (!t.noSpeech)
        t.noSpeech = tokenizer.tokenToId("<|nocaptions|>");
    // Older tokenizer files leave the timestamps out; in the model's vocabulary they follow
    // <|notimestamps|>, consecutive up to <|30.00|>.
    t.firstTimestamp = tokenizer.tokenToId("<|0.00|>").value_or(t.noTimestamps + 1);
    const std::optional<int32_t> last = tokenizer.tokenToId("<|30.00|>");
    if (last ? *last != t.lastTimestamp() : tokenizer.idToToken(t.firstTimestamp).has_value())
        throw RuntimeError("The Whisper vocabulary's timestamp tokens are not consecutive up to <|30.00|>");
    // Language tokens lie between the start of transcript and the task tokens.
    for (int32_t id = t.startOfTranscript + 1; id < std::min(t.translate, t.transcribe); ++id) {
        const std::optional<std::string> text = tokenizer.idToToken(id);
        if (text && text->size() > 4 && text->starts_with("<|") && text->ends_with("|>"))
            t.languages.push_back({id, text->substr(2, text->size() - 4)});
    }
    if (t.languages.empty())
        throw RuntimeError("The Whisper vocabulary has no language tokens");
    for (int32_t id = t.endOfText + 1; id < t.firstTimestamp; ++id)
        t.neverSampled.push_back(id);
    return t;
}

} // namespace vorlex::runtime
