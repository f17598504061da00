#pragma once

#include "foundation/StandInCalls.h"

namespace vorlex {

// The laser marking of a screen region while the user speaks; a stand-in that opens no overlay.
class RegionSelector {
public:
    RegionSelector() { StandInCalls::record("RegionSelector.init"); }
};

} // namespace vorlex
