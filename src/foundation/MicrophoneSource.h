#pragma once

#include <pulse/introspect.h>

namespace vorlex {

// Whether a source of the sound server captures what the user says: a monitor only echoes
// one of the outputs, so it is no microphone.
inline bool isMicrophoneSource(const pa_source_info& info) { return info.monitor_of_sink == PA_INVALID_INDEX; }

} // namespace vorlex
