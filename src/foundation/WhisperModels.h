#pragma once

#include <array>

namespace vorlex {

// The on-device Whisper models offered for meeting transcription, in the order offered; the
// first is the default. The id goes to the speech-to-text engine unchanged as the model name;
// the label is the text of labelKey in the interface language.
struct WhisperModels {
    struct Entry {
        const char* id;
        const char* labelKey;
    };

    static const std::array<Entry, 3>& all();
    static const Entry& defaultModel() { return all().front(); }
};

} // namespace vorlex
