#include "foundation/LocalizedDate.h"

#include "foundation/Localization.h"

#include <QtCore/QHash>
#include <QtCore/QTimeZone>

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>

#include <memory>
#include <mutex>

namespace vorlex {

namespace {

QString fromIcu(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

icu::UnicodeString toIcu(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

icu::Locale localeOf(const QString& code)
{
    return icu::Locale(QString(code).replace(QLatin1Char('-'), QLatin1Char('_')).toUtf8().constData());
}

// Making a pattern generator loads the locale's whole calendar data: far too slow to repeat
// for every card of a list, so each locale's pattern for a skeleton is made once.
std::optional<icu::UnicodeString> patternFor(const icu::Locale& locale, const QString& skeleton)
{
    static std::mutex lock;
    static QHash<QString, icu::UnicodeString> patterns;
    const QString key = QString::fromLatin1(locale.getName()) + QLatin1Char('|') + skeleton;
    const std::lock_guard guard(lock);
    if (const auto found = patterns.constFind(key); found != patterns.cend())
        return *found;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status))
        return std::nullopt;
    const icu::UnicodeString pattern = generator->getBestPattern(toIcu(skeleton), status);
    if (U_FAILURE(status))
        return std::nullopt;
    patterns.insert(key, pattern);
    return pattern;
}

QString formatWith(const QDateTime& date, const icu::UnicodeString& pattern, const icu::Locale& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat formatter(pattern, locale, status);
    if (U_FAILURE(status))
        return date.toLocalTime().toString(Qt::ISODate);
    // ICU settles its default zone once per process; local time is the system's zone now.
    formatter.adoptTimeZone(icu::TimeZone::createTimeZone(toIcu(QString::fromUtf8(QTimeZone::systemTimeZoneId()))));
    icu::UnicodeString text;
    formatter.format(UDate(date.toMSecsSinceEpoch()), text);
    return fromIcu(text);
}

} // namespace

QString LocalizedDate::format(const QDateTime& date, const QString& skeleton, const QString& localeCode)
{
    const icu::Locale locale = localeOf(localeCode);
    if (const std::optional<icu::UnicodeString> pattern = patternFor(locale, skeleton))
        return formatWith(date, *pattern, locale);
    return date.toLocalTime().toString(Qt::ISODate);
}

QString LocalizedDate::format(const QDateTime& date, const QString& skeleton)
{
    return format(date, skeleton, Localization::shared().languageCode());
}

QString LocalizedDate::formatPattern(const QDateTime& date, const QString& pattern, const QString& localeCode)
{
    return formatWith(date, toIcu(pattern), localeOf(localeCode));
}

} // namespace vorlex
