#pragma once

#include "reminders/Reminder.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QVariantList>

#include <vector>

namespace vorlex {

// What one reminder row shows, taken when the panel draws it: the row keeps no timer, so its
// relative text and snoozed chip move at the panel's next redraw.
struct ReminderRowModel {
    // The section the row belongs to, in the panel's order.
    enum class Kind { overdue, upcoming, completed };

    // A chip of the detail line.
    struct Chip {
        QString symbol;
        QString text;
        bool operator==(const Chip&) const = default;
    };

    QUuid id;
    Kind kind = Kind::upcoming;
    QString title;
    // The completion circle's tooltip (overdue and upcoming rows).
    QString markHelp;
    QString dueText;
    // Empty outside a day either side of now, and in completed rows.
    QString relativeText;
    // In the order repeat, task, snoozed.
    std::vector<Chip> chips;
    // Only overdue rows snooze.
    bool offersSnooze = false;
    QString deleteHelp;

    bool operator==(const ReminderRowModel&) const = default;

    static ReminderRowModel make(const Reminder& reminder, Kind kind, const QDateTime& now);
    // The chips as maps of "symbol" and "text", for the view.
    QVariantList chipList() const;
};

} // namespace vorlex
