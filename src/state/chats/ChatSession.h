#pragma once

#include "state/chats/ChatSessionSummary.h"
#include "records/ChatMessage.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <vector>

namespace vorlex {

// One stored conversation: the content of one file in the chats folder, written as a JSON
// object with the keys "id", "title", "createdAt", "updatedAt" and "messages" in this order.
// Dates are stored in UTC to the whole second ("2026-01-31T09:15:00Z"); a date in any other
// form, a fraction of a second included, makes the file unreadable.
struct ChatSession {
    QUuid id;
    // May be empty; derived from the first user message.
    QString title;
    QDateTime createdAt;
    QDateTime updatedAt;
    std::vector<ChatMessage> messages;

    // A new, empty conversation: fresh id, no title, both dates now.
    static ChatSession fresh();

    // When the title is empty: the first user message's text, trimmed and cut to 48
    // user-perceived characters, or else the name of its first attachment.
    void deriveTitle();

    // Throws AppError when a date could not be read back (an invalid date, a year outside 1 to
    // 9999), so no file is written that no decoder accepts.
    QByteArray encode() const;
    // Throws AppError naming what is missing or wrong.
    static ChatSession decode(const QByteArray& bytes);
    // The history list's row of a stored session: the same checks as decode, without building
    // the messages. The title stays empty when the session has none.
    static ChatSessionSummary summarize(const QByteArray& bytes);

    // The stored date forms.
    static QString dateText(const QDateTime& date);
    static QDateTime parseDate(std::string_view text);

private:
    // Fills into; with countOnly, checks the messages and counts them instead of keeping them.
    static void decodeInto(const QByteArray& bytes, ChatSession* into, int64_t* countOnly);
};

} // namespace vorlex
