#include "settings/SettingsNumbers.h"

#include <unicode/locid.h>
#include <unicode/measunit.h>
#include <unicode/numberformatter.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace vorlex {

namespace {

using namespace icu::number;

icu::Locale icuLocale(const QString& code)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(code.toStdString(), status);
    return U_FAILURE(status) ? icu::Locale::getRoot() : locale;
}

QString formatted(const LocalizedNumberFormatter& formatter, double value, const QString& fallback)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text = formatter.formatDouble(value, status).toString(status);
    return U_SUCCESS(status) ? QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length()) : fallback;
}

} // namespace

QString SettingsNumbers::byteCount(int64_t bytes, const QString& localeCode)
{
    bytes = std::max<int64_t>(0, bytes);
    if (bytes < 1000)
        return QString::number(bytes) + (bytes == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    struct Unit {
        const char* name;
        double size;
        int digits;
    };
    static constexpr std::array<Unit, 5> units{{{"KB", 1e3, 0}, {"MB", 1e6, 1}, {"GB", 1e9, 2}, {"TB", 1e12, 2}, {"PB", 1e15, 2}}};
    const Unit* unit = &units.front();
    for (const Unit& candidate : units)
        if (double(bytes) >= candidate.size)
            unit = &candidate;
    double value = double(bytes) / unit->size;
    // 999,600 bytes would round to "1,000 KB": written in the next unit instead.
    if (unit != &units.back() && value >= 1000 - 0.5 * std::pow(10.0, -unit->digits)) {
        ++unit;
        value = double(bytes) / unit->size;
    }
    const LocalizedNumberFormatter formatter =
        NumberFormatter::with().precision(Precision::maxFraction(unit->digits)).locale(icuLocale(localeCode));
    return formatted(formatter, value, QString::number(value, 'f', unit->digits)) + QLatin1Char(' ')
        + QLatin1String(unit->name);
}

QString SettingsNumbers::percent(double fraction, const QString& localeCode)
{
    const LocalizedNumberFormatter formatter =
        NumberFormatter::with().unit(icu::MeasureUnit::getPercent()).precision(Precision::integer()).locale(icuLocale(localeCode));
    const double value = std::clamp(fraction, 0.0, 1.0) * 100;
    return formatted(formatter, value, QString::number(qRound(value)) + QLatin1Char('%'));
}

} // namespace vorlex
