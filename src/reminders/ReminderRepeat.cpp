/*
 * Checks, lists and names repeat rules that are kept as plain text. parseEvery reads the every
 * form: validated uses it to accept a text, and localizedLabel to take the rule apart again for
 * display. The parsed count and unit are not stored, so what parseEvery accepts decides both which
 * rules can exist and how they are shown. durationPhrase leaves wording and plural forms to ICU.
 */
#include "reminders/ReminderRepeat.h"

#include "foundation/Localization.h"

#include <QtCore/QStringList>

#include <unicode/measfmt.h>
#include <unicode/measure.h>
#include <unicode/measunit.h>

#include <memory>

namespace vorlex {

std::optional<std::pair<int, ReminderRepeat::Unit>> ReminderRepeat::parseEvery(const QString& text)
{
    // Because empty pieces are skipped, "every::2:day" parses like "every:2:day"; validated keeps
    // the text as written, so the two rules compare unequal.
    const QStringList pieces = text.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (pieces.size() != 3 || pieces[0] != QStringLiteral("every"))
        return std::nullopt;
    // An optional sign, then digits only: toInt alone would also take blanks around them.
    const QString& number = pieces[1];
    const qsizetype start = number.startsWith(QLatin1Char('+')) || number.startsWith(QLatin1Char('-')) ? 1 : 0;
    // A sign with no digits ends here. "+2" goes on and counts as 2, while "-2" passes the digit
    // check and falls to the range check below.
    if (number.size() == start)
        return std::nullopt;
    for (qsizetype i = start; i < number.size(); ++i)
        if (number[i] < QLatin1Char('0') || number[i] > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const int count = number.toInt(&ok);
    // A number too large for an int clears ok, so it is refused here like 0 or 1000.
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

const std::vector<ReminderRepeat>& ReminderRepeat::everyPresets()
{
    static const std::vector<ReminderRepeat> presets = [] {
        std::vector<ReminderRepeat> list;
        // These texts go through the private constructor unchecked, so a new entry must be one
        // that parseEvery accepts.
        for (const char* text : {"every:2:day", "every:3:day", "every:4:day", "every:10:day", "every:2:week",
                                 "every:3:week", "every:2:month", "every:3:month", "every:6:month", "every:1:year"})
            list.push_back(ReminderRepeat(QString::fromLatin1(text)));
        return list;
    }();
    return presets;
}

std::optional<QString> ReminderRepeat::durationPhrase(int count, Unit unit)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::forLanguageTag(Localization::shared().languageCode().toStdString(), status);
    std::unique_ptr<icu::MeasureUnit> measureUnit;
    switch (unit) {
    case Unit::day: measureUnit.reset(icu::MeasureUnit::createDay(status)); break;
    case Unit::week: measureUnit.reset(icu::MeasureUnit::createWeek(status)); break;
    case Unit::month: measureUnit.reset(icu::MeasureUnit::createMonth(status)); break;
    case Unit::year: measureUnit.reset(icu::MeasureUnit::createYear(status)); break;
    }
    // ICU calls do nothing once status holds a failure, so one check covers both the locale and
    // the unit.
    if (U_FAILURE(status) || !measureUnit)
        return std::nullopt;
    const icu::MeasureFormat format(locale, UMEASFMT_WIDTH_WIDE, status);
    // The measure takes the unit over.
    const icu::Measure measure(icu::Formattable(int32_t(count)), measureUnit.release(), status);
    icu::UnicodeString text;
    icu::FieldPosition position(icu::FieldPosition::DONT_CARE);
    format.formatMeasures(&measure, 1, text, position, status);
    if (U_FAILURE(status) || text.isEmpty())
        return std::nullopt;
    // Both sides hold UTF-16 in 16-bit units, and QString copies them before text goes out of
    // scope.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

QString ReminderRepeat::localizedLabel() const
{
    const Localization& texts = Localization::shared();
    // A duration that ICU cannot write is replaced by the raw rule, such as every:2:week.
    if (const std::optional<std::pair<int, Unit>> every = parseEvery(m_rawValue))
        return texts.format(QStringLiteral("reminders.repeat.every"),
                            {durationPhrase(every->first, every->second).value_or(m_rawValue)});
    return texts.string(QStringLiteral("reminders.repeat.") + m_rawValue);
}

} // namespace vorlex
