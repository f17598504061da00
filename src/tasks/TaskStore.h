#pragma once

#include "foundation/StandInCalls.h"

#include <QtCore/QUuid>

namespace vorlex {

// The stored background tasks; a stand-in that holds none.
class TaskStore {
public:
    // True while a task runs or waits for an approval.
    bool hasActiveTasks() const { return false; }
    int count() const { return 0; }
    // Whether a task of that id is stored.
    bool contains(const QUuid&) const { return false; }
    // Deletes the task record.
    void remove(const QUuid&) { StandInCalls::record("TaskStore.remove"); }
};

} // namespace vorlex
