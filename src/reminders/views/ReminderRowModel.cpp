/*
 * Turns a reminder, its section and the current time into the finished texts, chips and flags of
 * one row, so that the view has nothing to work out and two rows can be compared by value.
 */
#include "reminders/views/ReminderRowModel.h"

#include "foundation/Localization.h"
#include "reminders/ReminderLabels.h"

#include <QtCore/QVariantMap>

namespace vorlex {

namespace {

// The limit itself is outside: 86399 seconds away still gets a relative text, 86400 does not.
constexpr qint64 relativeWindowSeconds = 86400;

QString rowText(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

} // namespace

ReminderRowModel ReminderRowModel::make(const Reminder& reminder, Kind kind, const QDateTime& now)
{
    ReminderRowModel row;
    row.id = reminder.id;
    row.kind = kind;
    row.title = reminder.title;
    const bool completed = kind == Kind::completed;
    if (!completed)
        row.markHelp = rowText(reminder.repeatRule.isRepeating() ? "reminders.help.complete" : "reminders.help.markDone");
    // A completed row shows when it was done, or its fire date if no completion time is recorded.
    row.dueText = reminderDueLabel(completed ? reminder.completedAt.value_or(reminder.fireDate) : reminder.fireDate);
    // The absolute difference covers both sides of now, overdue and upcoming.
    if (!completed && std::abs(now.secsTo(reminder.fireDate)) < relativeWindowSeconds)
        row.relativeText = relativeTimeLabel(reminder.fireDate);
    if (reminder.repeatRule.isRepeating())
        row.chips.push_back({QStringLiteral("repeat"), reminder.repeatRule.localizedLabel()});
    if (reminder.taskPrompt)
        row.chips.push_back({QStringLiteral("sparkles"), rowText("reminders.badge.task")});
    // A snooze that has run out leaves its time set, so the time is compared with now.
    if (reminder.snoozedUntil && *reminder.snoozedUntil > now)
        row.chips.push_back({QStringLiteral("zzz"), rowText("reminders.badge.snoozed")});
    row.offersSnooze = kind == Kind::overdue;
    row.deleteHelp = rowText(completed ? "reminders.help.deleteRecord" : "reminders.help.delete");
    return row;
}

QVariantList ReminderRowModel::chipList() const
{
    QVariantList list;
    for (const Chip& chip : chips)
        list.append(QVariantMap{{QStringLiteral("symbol"), chip.symbol}, {QStringLiteral("text"), chip.text}});
    return list;
}

} // namespace vorlex
