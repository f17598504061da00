#pragma once

#include "foundation/AppError.h"
#include "platform/audio/AudioFormat.h"
#include "platform/audio/SoundServerError.h"

namespace vorlex {

// What the user reads when the sound server fails a capture or playback: that no sound server
// is running, else the start's own failure with the server's text ("error.speech.engineStart").
AppError soundServerFailure(const SoundServerError& error);

// The default input's format, for a capture to start on. Throws AppError:
// "error.speech.noSoundServer" when no sound server answers, "error.speech.noMicInput" when it
// offers no usable input.
AudioFormat microphoneFormat();

} // namespace vorlex
