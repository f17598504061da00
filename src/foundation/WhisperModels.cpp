/*
 * Holds the fixed table of models, built on the first call and returned by reference, so entries
 * stay valid until the process ends.
 */
#include "foundation/WhisperModels.h"

#include "foundation/TextKey.h"

namespace vorlex {

const std::array<WhisperModels::Entry, 3>& WhisperModels::all()
{
    static const std::array<Entry, 3> models{{
        {"openai_whisper-large-v3-v20240930_turbo_632MB", textKey("meetings.whisper.turbo")},
        {"openai_whisper-large-v3_947MB", textKey("meetings.whisper.large")},
        {"openai_whisper-base", textKey("meetings.whisper.base")},
    }};
    return models;
}

} // namespace vorlex
