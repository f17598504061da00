#pragma once

#include "reminders/Reminder.h"

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QTime>
#include <QtCore/QTimeZone>

#include <optional>

namespace vorlex {

// The user's calendar as repeat rules see it: the time zone whose wall clock a reminder keeps,
// and the days of the week that are working days (the rest are the weekend).
struct ReminderCalendar {
    QTimeZone zone;
    QList<Qt::DayOfWeek> workingDays;

    // The system time zone and the system locale's working days (Friday and Saturday are the
    // weekend in ar_SA); Monday to Friday when the locale names none.
    static ReminderCalendar current();

    bool isWeekend(const QDate& day) const { return !workingDays.contains(Qt::DayOfWeek(day.dayOfWeek())); }
    // The moment the wall clock shows time on day: the first of the two when the clock goes
    // back over it, the end of the gap when the clock jumps over it; none when the zone cannot
    // tell.
    std::optional<QDateTime> moment(const QDate& day, const QTime& time) const;
};

// The next time a repeating reminder rings strictly after `after`: each step of the rule moves
// the day in the calendar and keeps the reminder's wall-clock time (its anchor time, else the
// fire date's own). A fire date already later than `after` comes back unchanged. None for a
// one-shot rule, and when the calendar cannot compute a step.
std::optional<QDateTime> nextFireDate(
    const Reminder& reminder, const QDateTime& after, const ReminderCalendar& calendar);

} // namespace vorlex
