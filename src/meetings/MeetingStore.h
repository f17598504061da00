#pragma once

#include "foundation/StandInCalls.h"

#include <QtCore/QUuid>

namespace vorlex {

// The stored meetings; a stand-in that holds none.
class MeetingStore {
public:
    int count() const { return 0; }
    // Deletes the meeting and its audio.
    void remove(const QUuid&) { StandInCalls::record("MeetingStore.remove"); }
};

} // namespace vorlex
