/*
 * Maps a stored setting string to an engine by exact, case-sensitive comparison, so "Cloud" gives
 * automatic.
 */
#include "voice/SpeechEngineChoice.h"

#include "foundation/AppSettings.h"
#include "foundation/Keychain.h"

namespace vorlex {

SpeechEngineChoice engineChoice(const QString& value)
{
    if (value == QLatin1String("analyzer"))
        return SpeechEngineChoice::analyzer;
    if (value == QLatin1String("classic"))
        return SpeechEngineChoice::classic;
    if (value != QLatin1String("cloud"))
        return SpeechEngineChoice::automatic;
    // Reached only for "cloud", so other values never touch the Keychain; an empty key counts as
    // none.
    const auto key = Keychain::read(*AppSettings::apiKeyAccount(AIProvider::openai));
    return key && !key->isEmpty() ? SpeechEngineChoice::cloud : SpeechEngineChoice::automatic;
}

} // namespace vorlex
