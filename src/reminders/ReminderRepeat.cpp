#include "reminders/ReminderRepeat.h"

#include <QtCore/QStringList>

namespace vorlex {

std::optional<std::pair<int, ReminderRepeat::Unit>> ReminderRepeat::parseEvery(const QString& text)
{
    const QStringList pieces = text.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (pieces.size() != 3 || pieces[0] != QStringLiteral("every"))
        return std::nullopt;
    // An optional sign, then digits only: toInt alone would also take blanks around them.
    const QString& number = pieces[1];
    const qsizetype start = number.startsWith(QLatin1Char('+')) || number.startsWith(QLatin1Char('-')) ? 1 : 0;
    if (number.size() == start)
        return std::nullopt;
    for (qsizetype i = start; i < number.size(); ++i)
        if (number[i] < QLatin1Char('0') || number[i] > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const int count = number.toInt(&ok);
    if (!ok || count < 1 || count > 999)
        return std::nullopt;
    static const std::pair<const char*, Unit> units[] = {
        {"day", Unit::day}, {"week", Unit::week}, {"month", Unit::month}, {"year", Unit::year}};
    for (const auto& [name, unit] : units)
        if (pieces[2] == QLatin1String(name))
            return std::pair{count, unit};
    return std::nullopt;
}

std::optional<ReminderRepeat> ReminderRepeat::validated(const QString& text)
{
    for (const char* plain : {"none", "daily", "weekdays", "weekly", "monthly"})
        if (text == QLatin1String(plain))
            return ReminderRepeat(text);
    if (parseEvery(text))
        return ReminderRepeat(text);
    return std::nullopt;
}

} // namespace vorlex
