#pragma once

#include "foundation/StandInCalls.h"

namespace vorlex::SettingsCoach {

// Guides the user through a pane of the desktop's settings; a stand-in that shows nothing.
inline void start() { StandInCalls::record("SettingsCoach.start"); }

} // namespace vorlex::SettingsCoach
