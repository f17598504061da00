#pragma once

#include "foundation/StandInCalls.h"
#include "meetings/MeetingRecorder.h"
#include "meetings/MeetingStore.h"

namespace vorlex {

// Detects, records and summarises meetings; a stand-in that detects none.
class MeetingCenter {
public:
    MeetingCenter() { StandInCalls::record("MeetingCenter.init"); }

    // True while a meeting is recorded.
    bool isRecording = false;

    MeetingStore& store() { return m_store; }
    MeetingRecorder& recorder() { return m_recorder; }
    // Starts or restarts detection by the "meetingDetection" setting.
    void startDetection() { StandInCalls::record("MeetingCenter.startDetection"); }
    // Stops the recording's elapsed-time timer.
    void stopTickTimer() { StandInCalls::record("MeetingCenter.stopTickTimer"); }

private:
    MeetingStore m_store;
    MeetingRecorder m_recorder;
};

} // namespace vorlex
