#pragma once

#include "foundation/JSONValue.h"
#include "foundation/JSONWriter.h"
#include "reminders/ReminderRepeat.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QTime>
#include <QtCore/QUuid>

#include <cstdint>
#include <optional>

namespace vorlex {

// What a tool, the reminders panel or a meeting's action item hands in to make a reminder.
struct ReminderDraft {
    QString title;
    // May lie in the past; the reminder center moves it.
    QDateTime fireDate;
    std::optional<QString> note;
    ReminderRepeat repeatRule;
    std::optional<QString> taskPrompt;
};

// One reminder as reminders.json keeps it: an object whose keys are the field names, dates in
// UTC to the second ("2026-08-05T12:00:00Z"), absent optional fields without a key.
struct Reminder {
    QUuid id;
    QString title;
    std::optional<QString> note;
    QDateTime fireDate;
    ReminderRepeat repeatRule;
    // Day of the month the reminder was made for; the monthly rule comes back to it.
    std::optional<int64_t> anchorDay;
    // Local wall-clock time the reminder was made for ("HH:mm:ss"), so that a repeat keeps it
    // after a daylight-saving gap moved one occurrence. Older files have none: the fire date's
    // own time stands in.
    std::optional<QTime> anchorTime;
    std::optional<QString> taskPrompt;
    QDateTime createdAt;
    std::optional<QDateTime> firedAt;
    std::optional<QDateTime> snoozedUntil;
    std::optional<QDateTime> completedAt;
    std::optional<QUuid> preparedTaskID;
    std::optional<QDateTime> preparedFor;
    std::optional<QDateTime> resultAnnouncedAt;

    bool operator==(const Reminder&) const = default;

    // A new reminder: fresh id, texts trimmed (an empty note or task prompt is none), the anchor
    // day and time from the fire date in local time, created now.
    static Reminder fromDraft(const ReminderDraft& draft);

    bool isCompleted() const { return completedAt.has_value(); }
    // A one-shot reminder not completed whose time has come.
    bool isOverdue(const QDateTime& now) const;

    void write(JSONWriter& writer) const;
    // Throws AppError naming the key that is missing or wrong. A repeat rule that is no valid
    // rule reads as "none".
    static Reminder read(const JSONValue& value);
};

// A date the language model wrote: the text trimmed, then read as an internet date-time (with
// or without fractional seconds), else in the current time zone as "yyyy-MM-ddTHH:mm:ss",
// "yyyy-MM-ddTHH:mm" or "yyyy-MM-dd HH:mm"; none when no form fits.
std::optional<QDateTime> parseReminderDate(const QString& text);

} // namespace vorlex
