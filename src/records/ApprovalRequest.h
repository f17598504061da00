#pragma once

#include <QtCore/QString>
#include <QtCore/QUuid>

namespace vorlex {

// A command of a background task, or an action of the desktop agent, that waits for the user's
// yes or no. In memory only.
struct ApprovalRequest {
    // The task's id, or the agent's question's.
    QUuid taskID;
    // The task's title as the user sees it.
    QString taskTitle;
    // The exact command text to approve.
    QString command;
    // The card's heading; a task's own heading when empty.
    QString heading;

    bool operator==(const ApprovalRequest&) const = default;
};

} // namespace vorlex
