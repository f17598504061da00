/*
 * Turns a date into the two texts shown for it, one by calendar day and clock time, the other by
 * distance from the shared clock.
 */
#include "reminders/ReminderLabels.h"

#include "foundation/Clock.h"
#include "foundation/Localization.h"
#include "foundation/RelativeTime.h"
#include "reminders/DateFormatter.h"

#include <cstdlib>

namespace vorlex {

QString reminderDueLabel(const QDateTime& date)
{
    // Calendar days are counted, not hours: from 23:50 to 00:10 is one day, so the relative day
    // form applies.
    const qint64 days = Clock::sharedNow().toLocalTime().date().daysTo(date.toLocalTime().date());
    const DateFormatter day
        = std::llabs(days) <= 1 ? relativeDayFormatter() : templateDateFormatter(QStringLiteral("d MMM EEE"));
    return day.format(date) + QLatin1Char(' ') + templateDateFormatter(QStringLiteral("jmm")).format(date);
}

QString relativeTimeLabel(const QDateTime& date)
{
    return relativeTimeText(date, Clock::sharedNow(), Localization::shared().languageCode());
}

} // namespace vorlex
