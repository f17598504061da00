#include "reminders/ReminderCalendar.h"

#include <QtCore/QLocale>

#include <algorithm>

namespace vorlex {
namespace {

// A rule's step in calendar terms. A weekdays step walks on to the next working day; a monthly
// step comes back to the anchor day wherever the month allows it.
struct Step {
    enum class Kind { days, weekdays, months, anchoredMonths };
    Kind kind;
    int count;
};

std::optional<Step> stepOf(const ReminderRepeat& rule)
{
    const QString& text = rule.rawValue();
    if (text == QLatin1String("daily"))
        return Step {Step::Kind::days, 1};
    if (text == QLatin1String("weekdays"))
        return Step {Step::Kind::weekdays, 1};
    if (text == QLatin1String("weekly"))
        return Step {Step::Kind::days, 7};
    if (text == QLatin1String("monthly"))
        return Step {Step::Kind::anchoredMonths, 1};
    const std::optional<std::pair<int, ReminderRepeat::Unit>> every = ReminderRepeat::parseEvery(text);
    if (!every)
        return std::nullopt;
    const auto [count, unit] = *every;
    switch (unit) {
    case ReminderRepeat::Unit::day: return Step {Step::Kind::days, count};
    case ReminderRepeat::Unit::week: return Step {Step::Kind::days, 7 * count};
    case ReminderRepeat::Unit::month: return Step {Step::Kind::months, count};
    case ReminderRepeat::Unit::year: return Step {Step::Kind::months, 12 * count};
    }
    return std::nullopt;
}

int daysInMonth(int year, int month) { return QDate(year, month, 1).daysInMonth(); }

QDate onAnchor(const QDate& monthDay, int anchor)
{
    if (!monthDay.isValid())
        return {};
    return QDate(monthDay.year(), monthDay.month(), std::clamp(anchor, 1, monthDay.daysInMonth()));
}

QDate advance(const QDate& day, const Step& step, int anchor, const ReminderCalendar& calendar)
{
    switch (step.kind) {
    case Step::Kind::days: return day.addDays(step.count);
    case Step::Kind::months: return day.addMonths(step.count);
    case Step::Kind::anchoredMonths: return onAnchor(day.addMonths(step.count), anchor);
    case Step::Kind::weekdays: {
        // A week holds a working day unless the calendar names none.
        QDate next = day.addDays(1);
        for (int i = 0; i < 7 && next.isValid() && calendar.isWeekend(next); ++i)
            next = next.addDays(1);
        return next.isValid() && !calendar.isWeekend(next) ? next : QDate();
    }
    }
    return {};
}

// The day the rule reaches by whole periods from day that still lies before limit, as stepping
// one period at a time would reach it: months that are too short for the day pull it down for
// good, except with an anchor day.
QDate jumpTowards(const QDate& day, const QDate& limit, const Step& step, int anchor)
{
    if (step.kind == Step::Kind::days || step.kind == Step::Kind::weekdays) {
        const int period = step.kind == Step::Kind::days ? step.count : 7;
        const qint64 periods = day.daysTo(limit) / period;
        return periods > 0 ? day.addDays(periods * period) : day;
    }
    // Whole periods that end in a month before the limit's month.
    const int months = (limit.year() - day.year()) * 12 + limit.month() - day.month() - 1;
    const int periods = months / step.count;
    if (periods <= 0)
        return day;
    const QDate month = QDate(day.year(), day.month(), 1).addMonths(periods * step.count);
    if (step.kind == Step::Kind::anchoredMonths)
        return onAnchor(month, anchor);
    int dayNumber = day.day();
    QDate passed = QDate(day.year(), day.month(), 1);
    for (int i = 0; i < periods && dayNumber > 28; ++i) {
        passed = passed.addMonths(step.count);
        dayNumber = std::min(dayNumber, daysInMonth(passed.year(), passed.month()));
    }
    return QDate(month.year(), month.month(), std::min(dayNumber, month.daysInMonth()));
}

// Beyond this many steps after the jump something is wrong with the calendar.
constexpr int kStepGuard = 5000;
// Wider than any change of a zone's offset, so a time the clock shows twice lies within it of
// the change.
constexpr qint64 kNoChangeSpan = 3 * 3600;

} // namespace

ReminderCalendar ReminderCalendar::current()
{
    QList<Qt::DayOfWeek> days = QLocale::system().weekdays();
    if (days.isEmpty())
        days = {Qt::Monday, Qt::Tuesday, Qt::Wednesday, Qt::Thursday, Qt::Friday};
    return {QTimeZone::systemTimeZone(), days};
}

std::optional<QDateTime> ReminderCalendar::moment(const QDate& day, const QTime& time) const
{
    // Most days hold no change of offset near the time: then Qt's reading is the only one.
    const QDateTime guess(day, time, zone);
    if (guess.isValid() && guess.time() == time) {
        const int offset = guess.offsetFromUtc();
        if (zone.offsetFromUtc(guess.addSecs(-kNoChangeSpan)) == offset
            && zone.offsetFromUtc(guess.addSecs(kNoChangeSpan)) == offset)
            return guess;
    }
    const QDateTime start = day.startOfDay(zone);
    const QDateTime end = day.endOfDay(zone);
    if (!start.isValid() || !end.isValid())
        return std::nullopt;
    // A day holds at most one change of offset: the time is read with the offset before it,
    // then with the one after, and the earlier reading that the zone confirms wins.
    const QDateTime wall(day, time, Qt::UTC);
    std::optional<QDateTime> first;
    for (const int offset : {zone.offsetFromUtc(start), zone.offsetFromUtc(end)}) {
        const QDateTime candidate = wall.addSecs(-offset).toTimeZone(zone);
        if (candidate.date() == day && candidate.time() == time && (!first || candidate < *first))
            first = candidate;
    }
    if (first)
        return first;
    // The clock jumps over the time: ring as it lands.
    const QTimeZone::OffsetData jump = zone.nextTransition(start.addSecs(-1));
    if (!jump.atUtc.isValid() || jump.atUtc > end)
        return std::nullopt;
    return jump.atUtc.toTimeZone(zone);
}

std::optional<QDateTime> nextFireDate(
    const Reminder& reminder, const QDateTime& after, const ReminderCalendar& calendar)
{
    if (!reminder.repeatRule.isRepeating() || !reminder.fireDate.isValid() || !after.isValid())
        return std::nullopt;
    if (reminder.fireDate > after)
        return reminder.fireDate;
    const std::optional<Step> step = stepOf(reminder.repeatRule);
    if (!step)
        return std::nullopt;
    const QDateTime fire = reminder.fireDate.toTimeZone(calendar.zone);
    const QTime time = reminder.anchorTime.value_or(fire.time());
    const int anchor = int(std::clamp<int64_t>(reminder.anchorDay.value_or(fire.date().day()), 1, 31));

    // A fire date years back (a model's wrong year) comes forward by whole periods at once, to a
    // day before the one `after` falls on; the steps from there are few.
    QDate day = jumpTowards(fire.date(), after.toTimeZone(calendar.zone).date().addDays(-1), *step, anchor);
    for (int steps = 0; steps < kStepGuard; ++steps) {
        day = advance(day, *step, anchor, calendar);
        if (!day.isValid())
            return std::nullopt;
        const std::optional<QDateTime> next = calendar.moment(day, time);
        if (!next)
            return std::nullopt;
        if (*next > after)
            return next;
    }
    return std::nullopt;
}

} // namespace vorlex
