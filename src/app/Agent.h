#pragma once

#include "foundation/StandInCalls.h"

namespace vorlex {

class AppState;
class Speaker;

// The desktop agent that runs one request with the model and the tools; a stand-in that runs
// nothing.
class Agent {
public:
    Agent(AppState&, Speaker&) { StandInCalls::record("Agent.init"); }
};

} // namespace vorlex
