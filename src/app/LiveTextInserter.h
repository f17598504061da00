#pragma once

#include "foundation/StandInCalls.h"

namespace vorlex {

// Writes dictated text live into the focused field; a stand-in that writes nothing.
class LiveTextInserter {
public:
    LiveTextInserter() { StandInCalls::record("LiveTextInserter.init"); }
};

} // namespace vorlex
