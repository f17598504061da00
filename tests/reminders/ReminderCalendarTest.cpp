/*
 * Checks how nextFireDate moves a repeating reminder to its next ring, across month ends, weekends
 * and clock changes. calendarIn supplies a zone and a set of working days, at builds wall-clock
 * times in that zone, and made creates a reminder through the same draft path as the composer.
 * roll then feeds each result back in as the new fire date, so a chain of rings shows drift that a
 * single step would hide. A long jump in one call is also compared with the same distance covered
 * ring by ring.
 */
#include "reminders/ReminderCalendar.h"
#include "support/QtPrinters.h"
#include "support/ScopedTimeZone.h"

#include <QtCore/QLocale>

#include <gtest/gtest.h>

using namespace vorlex;

namespace {

// Zone and working days are independent: the locale decides the days alone. With ar_SA the week
// runs from Sunday to Thursday, with the default en_GB from Monday to Friday.
ReminderCalendar calendarIn(const char* zone, const char* locale = "en_GB")
{
    return {QTimeZone(zone), QLocale(QString::fromLatin1(locale)).weekdays()};
}

QDateTime at(const ReminderCalendar& calendar, int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), calendar.zone);
}

// A reminder as the composer makes it, so that its anchor day and time come from the zone.
Reminder made(const char* rule, const QDateTime& fireDate)
{
    // The zone has to be in force while fromDraft runs. As a local object it lasts until the
    // returned reminder has been built, and goes afterwards.
    test::ScopedTimeZone zone(fireDate.timeZone().id().constData());
    return Reminder::fromDraft(
        {QStringLiteral("Water the plants"), fireDate, {}, *ReminderRepeat::validated(QString::fromLatin1(rule)), {}});
}

// Rings the reminder once, as the center rolls it forward after it rang.
std::optional<QDateTime> roll(Reminder& reminder, const ReminderCalendar& calendar)
{
    // The fire date doubles as the current time. Since the result must be strictly later, this
    // gives the very next occurrence. Only fireDate is changed afterwards; the anchor day and time
    // stay, which lets a monthly reminder return to the 31st after February.
    const std::optional<QDateTime> next = nextFireDate(reminder, reminder.fireDate, calendar);
    if (next)
        reminder.fireDate = *next;
    return next;
}

struct Case {
    const char* name;
    // Held by reference, so the calendar must outlive the table; the test declares its calendars
    // first.
    const ReminderCalendar& calendar;
    const char* rule;
    QDateTime fireDate;
    // The fire dates after each ring, in order.
    std::vector<QDateTime> rings;
};

TEST(NextFireDate, EachRuleStepsInTheCalendarAndKeepsTheWallClockTime)
{
    const ReminderCalendar berlin = calendarIn("Europe/Berlin");
    const ReminderCalendar newYork = calendarIn("America/New_York");
    const ReminderCalendar riyadh = calendarIn("Asia/Riyadh", "ar_SA");
    // The monthly rule aims at the anchor day each time, while every:1:month steps from the last
    // fire date: after 29 February the first gives 31 March, the second 29 March. Around the clock
    // changes the expected times are written in UTC, as the wall clock is ambiguous there. In
    // Berlin 02:30 does not exist on 29 March, and the ring lands on 01:00 UTC, which is 03:00
    // local, not 03:30. In New York the rings at 05:30 and 06:30 UTC are both 01:30 local, 25
    // hours apart.
    const Case cases[] = {
        {"monthly comes back to the 31st", berlin, "monthly", at(berlin, 2028, 1, 31, 12, 0),
            {at(berlin, 2028, 2, 29, 12, 0), at(berlin, 2028, 3, 31, 12, 0), at(berlin, 2028, 4, 30, 12, 0),
                at(berlin, 2028, 5, 31, 12, 0)}},
        {"monthly in a common year", berlin, "monthly", at(berlin, 2027, 1, 31, 12, 0),
            {at(berlin, 2027, 2, 28, 12, 0)}},
        {"every month drifts to the 29th", berlin, "every:1:month", at(berlin, 2028, 1, 31, 12, 0),
            {at(berlin, 2028, 2, 29, 12, 0), at(berlin, 2028, 3, 29, 12, 0), at(berlin, 2028, 4, 29, 12, 0)}},
        {"every year from the 29th of February", berlin, "every:1:year", at(berlin, 2028, 2, 29, 8, 0),
            {at(berlin, 2029, 2, 28, 8, 0), at(berlin, 2030, 2, 28, 8, 0), at(berlin, 2031, 2, 28, 8, 0)}},
        {"weekdays from Friday", berlin, "weekdays", at(berlin, 2026, 8, 7, 9, 0),
            {at(berlin, 2026, 8, 10, 9, 0), at(berlin, 2026, 8, 11, 9, 0)}},
        {"weekdays from Saturday", berlin, "weekdays", at(berlin, 2026, 8, 8, 9, 0), {at(berlin, 2026, 8, 10, 9, 0)}},
        {"weekdays where Friday and Saturday are the weekend", riyadh, "weekdays", at(riyadh, 2026, 8, 6, 9, 0),
            {at(riyadh, 2026, 8, 9, 9, 0), at(riyadh, 2026, 8, 10, 9, 0)}},
        {"every 3 weeks", berlin, "every:3:week", at(berlin, 2026, 8, 5, 18, 30), {at(berlin, 2026, 8, 26, 18, 30)}},
        // The clock jumps from 02:00 to 03:00 on 29 March: that day only rings as it lands.
        {"daily across the spring gap", berlin, "daily", at(berlin, 2026, 3, 28, 2, 30),
            {QDateTime(QDate(2026, 3, 29), QTime(1, 0), Qt::UTC), at(berlin, 2026, 3, 30, 2, 30),
                at(berlin, 2026, 3, 31, 2, 30)}},
        // The clock goes back from 02:00 to 01:00 on 1 November: 01:30 comes twice and rings once.
        {"daily across the autumn fold", newYork, "daily", at(newYork, 2026, 10, 31, 1, 30),
            {QDateTime(QDate(2026, 11, 1), QTime(5, 30), Qt::UTC),
                QDateTime(QDate(2026, 11, 2), QTime(6, 30), Qt::UTC)}},
        {"weekly across the autumn change", berlin, "weekly", at(berlin, 2026, 10, 20, 9, 0),
            {at(berlin, 2026, 10, 27, 9, 0)}},
    };
    for (const Case& c : cases) {
        // One reminder goes through all the rings of its case, so each step starts from the date
        // the step before produced.
        Reminder reminder = made(c.rule, c.fireDate);
        for (const QDateTime& expected : c.rings) {
            const std::optional<QDateTime> next = roll(reminder, c.calendar);
            ASSERT_TRUE(next) << c.name;
            // In UTC the two 01:30s of 1 November differ, as 05:30 and 06:30, where the wall clock
            // shows the same time.
            EXPECT_EQ(next->toUTC(), expected.toUTC()) << c.name;
        }
    }
}

TEST(NextFireDate, AReminderFromAFileWithoutAnAnchorTimeKeepsItsFireDatesTime)
{
    const ReminderCalendar berlin = calendarIn("Europe/Berlin");
    // The fire date is 03:00, where a 02:30 reminder lands on the day of the spring gap. Without
    // an anchor time the next ring keeps 03:00; with 02:30 set again, the same fire date leads
    // back to 02:30.
    Reminder reminder = made("daily", at(berlin, 2026, 3, 29, 3, 0));
    reminder.anchorTime.reset();
    EXPECT_EQ(nextFireDate(reminder, reminder.fireDate, berlin), at(berlin, 2026, 3, 30, 3, 0));
    reminder.anchorTime = QTime(2, 30);
    EXPECT_EQ(nextFireDate(reminder, reminder.fireDate, berlin), at(berlin, 2026, 3, 30, 2, 30));
}

TEST(NextFireDate, AFireDateLongPastComesToTheFirstOccurrenceAfterNow)
{
    const ReminderCalendar berlin = calendarIn("Europe/Berlin");
    const QDateTime now = at(berlin, 2026, 8, 5, 12, 0);
    // An invalid QDateTime means that no date is written out, and the case rests on the comparison
    // with single steps. For every:1:month the 31st shrinks to the 30th in April 2006 and to the
    // 28th in February 2007, and stays there, hence 28 August.
    const std::pair<const char*, QDateTime> cases[] = {
        {"daily", at(berlin, 2026, 8, 6, 9, 0)},
        {"weekdays", at(berlin, 2026, 8, 6, 9, 0)},
        {"weekly", at(berlin, 2026, 8, 7, 9, 0)},
        {"monthly", at(berlin, 2026, 8, 31, 9, 0)},
        {"every:1:month", at(berlin, 2026, 8, 28, 9, 0)},
        {"every:10:day", QDateTime()},
        {"every:3:month", QDateTime()},
        {"every:1:year", at(berlin, 2027, 3, 31, 9, 0)},
    };
    for (const auto& [rule, expected] : cases) {
        // 31 March 2006, a Friday, twenty years back: a wrong year from the model.
        Reminder reminder = made(rule, at(berlin, 2006, 3, 31, 9, 0));
        const std::optional<QDateTime> next = nextFireDate(reminder, now, berlin);
        ASSERT_TRUE(next) << rule;
        EXPECT_GT(*next, now) << rule;
        if (expected.isValid())
            EXPECT_EQ(*next, expected) << rule;
        // Rolled one ring at a time, the rule reaches the same date.
        Reminder stepped = reminder;
        // The loop runs while the date is not later than now, the same strict bound that
        // nextFireDate keeps. The assertion also ends it when a rule yields no date, which would
        // otherwise repeat forever.
        while (stepped.fireDate <= now)
            ASSERT_TRUE(roll(stepped, berlin)) << rule;
        EXPECT_EQ(stepped.fireDate, *next) << rule;
    }
}

TEST(NextFireDate, OnlyRepeatingRulesMoveAndAFutureDateStays)
{
    const ReminderCalendar berlin = calendarIn("Europe/Berlin");
    const QDateTime now = at(berlin, 2026, 8, 5, 12, 0);
    // A one-shot reminder gives no date even when its own still lies ahead, so an empty result
    // does not mean that the reminder is over.
    EXPECT_EQ(nextFireDate(made("none", now.addDays(1)), now, berlin), std::nullopt);
    EXPECT_EQ(nextFireDate(made("none", now.addDays(-1)), now, berlin), std::nullopt);
    // A repeating reminder that is still ahead, if only by a second, keeps its date and does not
    // skip a ring.
    EXPECT_EQ(nextFireDate(made("daily", now.addSecs(1)), now, berlin), now.addSecs(1));
    EXPECT_EQ(nextFireDate(made("daily", now), now, berlin), now.addDays(1)) << "strictly later";

    // A calendar without working days has no next weekday.
    EXPECT_EQ(nextFireDate(made("weekdays", now), now, ReminderCalendar {berlin.zone, {}}), std::nullopt);
}

} // namespace
