#pragma once

#include "foundation/StandInCalls.h"

namespace vorlex {

// Records a meeting's system audio and microphone; a stand-in that records nothing.
class MeetingRecorder {
public:
    // Closes a running recording's files before the process ends.
    void stopForTermination() { StandInCalls::record("MeetingRecorder.stopForTermination"); }
};

} // namespace vorlex
