#pragma once

#include <QtCore/QString>
#include <QtCore/QUuid>

namespace vorlex {

// A command of a background task that waits for the user's yes or no. In memory only.
struct ApprovalRequest {
    QUuid taskID;
    // The task's title as the user sees it.
    QString taskTitle;
    // The exact command text to approve.
    QString command;

    bool operator==(const ApprovalRequest&) const = default;
};

} // namespace vorlex
