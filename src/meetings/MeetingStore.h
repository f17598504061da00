#pragma once

namespace vorlex {

// The stored meetings; a stand-in that holds none.
class MeetingStore {
public:
    int count() const { return 0; }
};

} // namespace vorlex
