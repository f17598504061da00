/*
 * Holds one date and time, snapped up to the clock's now whenever it is set, and edits it a field
 * at a time or by a picked day. The locale's pattern is cut into runs, from which segments builds
 * the shown text and order tells where the focus goes next. Steps, typed digits and picked days
 * pass through edit, which calls setValue and then reports a moved value to onEdited. Each changed
 * signal also raises monthChanged, because the month grid marks the chosen day. The month on show
 * is separate state that stays put when the value moves.
 */
#include "reminders/views/ReminderDateField.h"

#include "foundation/Clock.h"
#include "reminders/DateFormatter.h"

#include "foundation/Localization.h"

#include <QtCore/QLocale>
#include <QtCore/QVariantMap>

namespace vorlex {

namespace {

using Field = ReminderDateField::Field;

// The locale's arrangement of these four, always on a 24-hour clock (no day period to step).
const QString fieldsTemplate = QStringLiteral("dMMMHHmm");

// One run of the locale's pattern: a field and its letters, or a separator's text.
struct Run {
    // A Field as an int, or -1 for a separator; readers test for below zero.
    int field;
    QString text;
};

std::optional<Field> fieldOf(QChar letter)
{
    switch (letter.unicode()) {
    case 'd': return Field::day;
    case 'M':
    case 'L': return Field::month;
    case 'H':
    case 'h':
    case 'k':
    case 'K': return Field::hour;
    case 'm': return Field::minute;
    default: return std::nullopt;
    }
}

// The pattern's fields and separators; quoted text is a separator, other letters are dropped.
std::vector<Run> runs(const QString& pattern)
{
    std::vector<Run> out;
    const auto literal = [&out](const QString& text) {
        if (text.isEmpty())
            return;
        // Neighbouring pieces join into one run, so the space, quoted word and space in d 'de' MMM
        // make a single separator.
        if (!out.empty() && out.back().field < 0)
            out.back().text += text;
        else
            out.push_back({-1, text});
    };
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern[i];
        if (c == QLatin1Char('\'')) {
            // An unclosed quote takes the rest of the pattern as text.
            const qsizetype end = pattern.indexOf(QLatin1Char('\''), i + 1);
            const qsizetype stop = end < 0 ? pattern.size() : end;
            // Two quotes in a row stand for one apostrophe.
            literal(stop == i + 1 ? QStringLiteral("'") : pattern.mid(i + 1, stop - i - 1));
            i = stop + 1;
        } else if (c.isLetter() && c.unicode() < 128) {
            // The whole stretch of a letter is kept because its length sets the format: MM and MMM
            // print differently.
            qsizetype j = i;
            while (j < pattern.size() && pattern[j] == c)
                ++j;
            if (const std::optional<Field> field = fieldOf(c))
                out.push_back({int(*field), pattern.mid(i, j - i)});
            i = j;
        } else {
            literal(QString(c));
            ++i;
        }
    }
    // Separators outside the first and last field would only pad the field.
    while (!out.empty() && out.front().field < 0)
        out.erase(out.begin());
    // Dropped letters can leave a separator at the end: in HH:mm a, the a goes and its space is
    // removed here.
    while (!out.empty() && out.back().field < 0)
        out.pop_back();
    return out;
}

// The highest number a field takes. Only the day's depends on the date: 30 in April, 31 in May.
int maximum(Field field, const QDate& day)
{
    switch (field) {
    case Field::day: return day.daysInMonth();
    case Field::month: return 12;
    case Field::hour: return 23;
    case Field::minute: break;
    }
    return 59;
}

QDateTime floorNow() { return Clock::shared().now(); }

} // namespace

ReminderDateField::ReminderDateField(QObject* parent)
    : QObject(parent), m_value(floorNow())
{
    // Needs m_value, from which date() picks the month.
    openMonth();
    connect(this, &ReminderDateField::changed, this, &ReminderDateField::monthChanged);
}

QDate ReminderDateField::minimumDate() const { return floorNow().toLocalTime().date(); }

std::vector<Field> ReminderDateField::order()
{
    std::vector<Field> fields;
    for (const Run& run : runs(templateDateFormatter(fieldsTemplate).pattern()))
        if (run.field >= 0)
            fields.push_back(Field(run.field));
    return fields;
}

QVariantList ReminderDateField::segments() const
{
    QVariantList list;
    for (const Run& run : runs(templateDateFormatter(fieldsTemplate).pattern())) {
        // The run's own letters serve as the pattern, so HH yields the hour alone.
        const QString text = run.field < 0 ? run.text : patternDateFormatter(run.text).format(m_value);
        list.append(QVariantMap{{QStringLiteral("text"), text}, {QStringLiteral("field"), run.field}});
    }
    return list;
}

void ReminderDateField::setFocusedField(int field)
{
    // Focusing the same field again keeps a half-typed number; moving to another one drops it.
    if (field == m_focused)
        return;
    m_focused = field;
    m_typed = m_typedDigits = 0;
    Q_EMIT changed();
}

void ReminderDateField::setValue(const QDateTime& value)
{
    const QDateTime now = floorNow();
    const QDateTime snapped = value < now ? now : value;
    // Date-times compare as instants, so the same moment in another time zone counts as no change.
    if (snapped == m_value)
        return;
    m_value = snapped;
    Q_EMIT changed();
}

void ReminderDateField::edit(const QDateTime& value)
{
    const QDateTime before = m_value;
    setValue(value);
    // The held value is compared, not the argument, since setValue may have snapped it.
    if (m_value != before && onEdited)
        onEdited(m_value);
}

// Setting the held value again applies the bound anew: 10:00 held at 10:01 becomes 10:01 and
// onEdited hears of it, while a later value stays as it is.
void ReminderDateField::refresh() { edit(m_value); }

// Steps carry into the neighbouring fields: 10:59 and a minute up gives 11:00. Days and months
// move by the local calendar, and a month step from 31 January lands on the last day of February.
void ReminderDateField::step(int delta)
{
    if (m_focused < 0 || delta == 0)
        return;
    m_typed = m_typedDigits = 0;
    const QDateTime local = m_value.toLocalTime();
    switch (Field(m_focused)) {
    case Field::day: edit(local.addDays(delta)); break;
    case Field::month: edit(local.addMonths(delta)); break;
    case Field::hour: edit(local.addSecs(qint64(delta) * 3600)); break;
    case Field::minute: edit(local.addSecs(qint64(delta) * 60)); break;
    }
}

// Replaces one field in local time and leaves the bound to edit. Setting the hour or minute also
// drops the seconds, while a new day or month keeps them.
QDateTime ReminderDateField::withField(const QDateTime& base, Field field, int number) const
{
    const QDateTime local = base.toLocalTime();
    QDate day = local.date();
    QTime time = local.time();
    switch (field) {
    case Field::day: day = QDate(day.year(), day.month(), number); break;
    case Field::month:
        day = QDate(day.year(), number, 1);
        // Starting from the first avoids a day the new month lacks: 31 January with month 4 adds
        // min(31, 30) - 1 = 29 days to 1 April, giving 30 April.
        day = day.addDays(std::min(local.date().day(), day.daysInMonth()) - 1);
        break;
    case Field::hour: time = QTime(number, time.minute()); break;
    case Field::minute: time = QTime(time.hour(), number); break;
    }
    return QDateTime(day, time);
}

// Each digit takes effect at once and may be extended by the next. For minutes, 4 gives 04 and
// waits, then 5 gives 45 and moves the focus on; 7 moves on at once, since 70 is above 59.
void ReminderDateField::typeDigit(int digit)
{
    if (m_focused < 0 || digit < 0 || digit > 9)
        return;
    const Field field = Field(m_focused);
    // With 15:20 held at 14:30, typing 1 for the hour means 01:20 and snaps to 14:30. The 8 that
    // follows is applied to the kept 15:20, so the result is 18:20, not 18:30.
    if (m_typedDigits == 0)
        m_typingBase = m_value;
    const int top = maximum(field, m_typingBase.toLocalTime().date());
    int number = m_typedDigits > 0 ? m_typed * 10 + digit : digit;
    if (number > top) {
        // A digit that cannot continue the number starts it again.
        number = digit;
        // For a day, 3 then 5 makes 35, which is above 31, so the 5 counts as a first digit. The
        // base stays the one saved earlier.
        m_typedDigits = 0;
    }
    m_typed = number;
    ++m_typedDigits;
    const int least = field == Field::day || field == Field::month ? 1 : 0;
    // A leading 0 in a day or month names no date yet, so it is only remembered: 0 then 7 gives 7.
    if (number >= least) {
        const QDateTime next = withField(m_typingBase, field, number);
        if (next.isValid())
            edit(next);
    }
    // Full once no further digit fits: focus moves on to the next field.
    if (m_typedDigits >= 2 || number * 10 > top) {
        const std::vector<Field> fields = order();
        const auto at = std::find(fields.begin(), fields.end(), field);
        m_typed = m_typedDigits = 0;
        // After the last field the focus stays, and the next digit begins a new number.
        if (at != fields.end() && at + 1 != fields.end())
            m_focused = int(*(at + 1));
    }
    // Sent even if edit changed nothing, because the focus may have moved.
    Q_EMIT changed();
}

void ReminderDateField::chooseDate(const QDate& day)
{
    if (!day.isValid())
        return;
    // Today with a time already past is snapped up to now by setValue.
    edit(QDateTime(day, m_value.toLocalTime().time()));
}

} // namespace vorlex

namespace vorlex {

void ReminderDateField::openMonth()
{
    const QDate day = date();
    m_month = QDate(day.year(), day.month(), 1);
    Q_EMIT monthChanged();
}

void ReminderDateField::showMonth(int delta)
{
    // m_month is a first of the month, so addMonths has no day to shorten.
    m_month = m_month.addMonths(delta);
    Q_EMIT monthChanged();
}

QString ReminderDateField::monthTitle() const
{
    // Noon keeps clear of clock changes at midnight, which in some zones leave a day without
    // 00:00.
    return templateDateFormatter(QStringLiteral("MMMMy")).format(QDateTime(m_month, QTime(12, 0)));
}

namespace {

// The first day of the week holding the month's first. Qt counts Monday as 1 and Sunday as 7: a
// month starting on Wednesday goes back (3 - 7 + 7) % 7 = 3 days when weeks begin on Sunday, and 2
// when they begin on Monday. Adding 7 keeps the remainder from going negative.
QDate gridStart(const QDate& month)
{
    const int first = int(QLocale(Localization::shared().languageCode()).firstDayOfWeek());
    return month.addDays(-((month.dayOfWeek() - first + 7) % 7));
}

} // namespace

QStringList ReminderDateField::weekdays() const
{
    QStringList names;
    // The same start as monthDays uses, so the names stand above their columns.
    const QDate start = gridStart(m_month);
    for (int i = 0; i < 7; ++i)
        names << patternDateFormatter(QStringLiteral("EEEEEE")).format(QDateTime(start.addDays(i), QTime(12, 0)));
    return names;
}

QVariantList ReminderDateField::monthDays() const
{
    QVariantList days;
    const QDate start = gridStart(m_month);
    const int least = minimumDayKey();
    const int chosen = dayKey();
    // Six weeks hold any month: at most 6 days come before the first, and 6 + 31 = 37.
    for (int i = 0; i < 42; ++i) {
        const QDate day = start.addDays(i);
        const int k = key(day);
        // Keys order as dates do, so plain number comparisons decide what is allowed and chosen.
        days.append(QVariantMap{{QStringLiteral("key"), k},
                                {QStringLiteral("day"), day.day()},
                                {QStringLiteral("inMonth"), day.month() == m_month.month()},
                                {QStringLiteral("allowed"), k >= least},
                                {QStringLiteral("chosen"), k == chosen}});
    }
    return days;
}

} // namespace vorlex
