#pragma once

namespace vorlex {

// The stored reminders; a stand-in that holds none.
class ReminderStore {
public:
    // True when a one-shot reminder is past its time and not completed.
    bool hasOverdue() const { return false; }
    int count() const { return 0; }
};

} // namespace vorlex
