#pragma once

#include "foundation/StandInCalls.h"

namespace vorlex {

// The spoken voice chat with a realtime model; a stand-in that never connects.
class RealtimeSession {
public:
    RealtimeSession() { StandInCalls::record("RealtimeSession.init"); }
};

} // namespace vorlex
