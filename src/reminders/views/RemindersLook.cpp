/*
 * Answers each colour question of the panel from the state passed in, holding no state of its own.
 * Most answers are white or one of the header's tints passed through alpha, which sets the
 * opacity. Kinds arrive as plain ints, and in the switches a value other than overdue or upcoming
 * gets the completed colour.
 */
#include "reminders/views/RemindersLook.h"

#include "reminders/views/ReminderRowModel.h"

namespace vorlex {

namespace {

using Kind = ReminderRowModel::Kind;

// Not hovering, hovering.
struct Pair {
    qreal off;
    qreal on;
    // Picks one of two opacities, which lets a rule give both on one line.
    qreal at(bool hovering) const { return hovering ? on : off; }
};

} // namespace

// The opacity replaces the colour's own alpha and does not multiply it: a half-transparent colour
// at 0.3 ends at 0.3.
QColor RemindersLook::alpha(const QColor& colour, qreal opacity)
{
    QColor c = colour.isValid() ? colour : QColor(Qt::white);
    c.setAlphaF(float(opacity));
    return c;
}

QColor RemindersLook::rowFill(int kind, bool hovering)
{
    switch (Kind(kind)) {
    case Kind::overdue: return alpha(reminderOverdueTint(), Pair{0.12, 0.17}.at(hovering));
    case Kind::upcoming: return white(Pair{0.05, 0.09}.at(hovering));
    case Kind::completed: break;
    }
    // Completed rows are the faintest and still brighten under the pointer, from 0.03 to 0.06.
    return white(Pair{0.03, 0.06}.at(hovering));
}

QColor RemindersLook::rowBorder(int kind, bool hovering)
{
    switch (Kind(kind)) {
    case Kind::overdue: return alpha(reminderOverdueTint(), Pair{0.28, 0.38}.at(hovering));
    case Kind::upcoming: return white(Pair{0.07, 0.15}.at(hovering));
    case Kind::completed: break;
    }
    // The completed border is the same with and without hover.
    return white(0.05);
}

QColor RemindersLook::markColor(int kind)
{
    // Kinds other than overdue share the upcoming tint, completed included.
    return Kind(kind) == Kind::overdue ? reminderOverdueTint() : reminderUpcomingTint();
}

// Keeps the mark's tint and changes only its opacity on hover.
QColor RemindersLook::markRing(int kind, bool hovering) { return alpha(markColor(kind), Pair{0.55, 0.95}.at(hovering)); }

QColor RemindersLook::titleColor(int kind) { return white(Kind(kind) == Kind::completed ? 0.42 : 0.93); }

QColor RemindersLook::dueColor(int kind)
{
    switch (Kind(kind)) {
    case Kind::overdue: return alpha(reminderOverdueTint(), 0.95);
    case Kind::upcoming: return alpha(reminderUpcomingTint(), 0.95);
    case Kind::completed: break;
    }
    return white(0.33);
}

QColor RemindersLook::composerFill(bool hasText) { return white(hasText ? 0.07 : 0.05); }

QColor RemindersLook::composerBorder(bool hasText) { return hasText ? alpha(reminderAccent(), 0.3) : white(0.08); }

QColor RemindersLook::bellColor(bool hasText) { return alpha(reminderAccent(), hasText ? 0.95 : 0.5); }

QColor RemindersLook::sendColor(bool hasText) { return hasText ? reminderAccent() : white(0.22); }

QColor RemindersLook::repeatChipText(bool repeating) { return repeating ? reminderAccent() : white(0.6); }

QColor RemindersLook::repeatChipFill(bool repeating) { return repeating ? alpha(reminderAccent(), 0.22) : white(0.09); }

QColor RemindersLook::sectionTint(int kind)
{
    switch (Kind(kind)) {
    case Kind::overdue: return reminderOverdueTint();
    case Kind::upcoming: return white(0.5);
    case Kind::completed: break;
    }
    return white(0.45);
}

QColor RemindersLook::alarmButtonFill(bool prominent, bool hovering)
{
    // A prominent button is the accent, nearly solid at 0.9 and fully solid on hover; others are a
    // thin white.
    return prominent ? alpha(reminderAccent(), Pair{0.9, 1.0}.at(hovering)) : white(Pair{0.12, 0.22}.at(hovering));
}

// Black reads on the bright accent fill, near-white on the thin one.
QColor RemindersLook::alarmButtonText(bool prominent) { return prominent ? QColor(Qt::black) : white(0.9); }

} // namespace vorlex
