#include "voice/SoundServerFailure.h"

#include "foundation/Localization.h"
#include "platform/audio/AudioInput.h"

namespace vorlex {

AppError soundServerFailure(const SoundServerError& error)
{
    if (error.serverMissing())
        return AppError(Localization::shared().string(QStringLiteral("error.speech.noSoundServer")));
    return AppError(Localization::shared().format(QStringLiteral("error.speech.engineStart"), {error.text()}));
}

AudioFormat microphoneFormat()
{
    std::optional<AudioFormat> input;
    try {
        input = AudioInput::inputFormat();
    } catch (const SoundServerError& error) {
        throw soundServerFailure(error);
    }
    if (!input || !(input->sampleRate > 0) || input->channels <= 0)
        throw AppError(Localization::shared().string(QStringLiteral("error.speech.noMicInput")));
    return *input;
}

} // namespace vorlex
