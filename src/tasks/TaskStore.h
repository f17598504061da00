#pragma once

namespace vorlex {

// The stored background tasks; a stand-in that holds none.
class TaskStore {
public:
    // True while a task runs or waits for an approval.
    bool hasActiveTasks() const { return false; }
    int count() const { return 0; }
};

} // namespace vorlex
