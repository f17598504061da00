#include "foundation/LocalizedDate.h"

#include <QtCore/QTimeZone>

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>

#include <memory>

namespace vorlex::LocalizedDate {

namespace {

QString fromIcu(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

icu::UnicodeString toIcu(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
}

icu::Locale localeOf(const QString& code)
{
    return icu::Locale(QString(code).replace(QLatin1Char('-'), QLatin1Char('_')).toUtf8().constData());
}

QString format(const QDateTime& date, const icu::Locale& locale, const icu::UnicodeString& pattern, const QString& fallback)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat formatter(pattern, locale, status);
    if (U_FAILURE(status))
        return date.toLocalTime().toString(fallback);
    // ICU settles its default zone once per process; the zone of the moment is the system's.
    formatter.adoptTimeZone(icu::TimeZone::createTimeZone(toIcu(QString::fromUtf8(QTimeZone::systemTimeZoneId()))));
    icu::UnicodeString text;
    formatter.format(UDate(date.toMSecsSinceEpoch()), text);
    return fromIcu(text);
}

} // namespace

QString withPattern(const QDateTime& date, const QString& localeCode, const QString& pattern)
{
    return format(date, localeOf(localeCode), toIcu(pattern), pattern);
}

QString withTemplate(const QDateTime& date, const QString& localeCode, const QString& skeleton)
{
    const icu::Locale locale = localeOf(localeCode);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status))
        return date.toLocalTime().toString(skeleton);
    const icu::UnicodeString pattern = generator->getBestPattern(toIcu(skeleton), status);
    if (U_FAILURE(status))
        return date.toLocalTime().toString(skeleton);
    return format(date, locale, pattern, skeleton);
}

} // namespace vorlex::LocalizedDate
