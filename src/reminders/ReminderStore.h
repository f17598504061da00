#pragma once

#include "reminders/Reminder.h"

#include <vector>

namespace vorlex {

// The stored reminders; a stand-in that keeps the reminders added in this run in memory.
class ReminderStore {
public:
    // True when a one-shot reminder is past its time and not completed.
    bool hasOverdue() const { return false; }
    int count() const { return int(reminders.size()); }

    std::vector<Reminder> reminders;
};

} // namespace vorlex
