#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <cstdint>

namespace vorlex {

// One row of the chat history list.
struct ChatSessionSummary {
    QUuid id;
    // The session's title, or the localized "untitled" text when it has none.
    QString title;
    QDateTime updatedAt;
    int64_t messageCount = 0;

    bool operator==(const ChatSessionSummary&) const = default;
};

} // namespace vorlex
