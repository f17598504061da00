#include "foundation/LocalizedDate.h"

#include "foundation/Localization.h"

#include <QtCore/QHash>
#include <QtCore/QTimeZone>

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>

#include <memory>
#include <mutex>
#include <unordered_map>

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

// A formatter costs far more to make than to use, and a list formats one date a row: each
// thread keeps its formatters by locale and pattern (ICU's are not for sharing between threads),
// with the zone they were given, which is set again only when the system's zone changes.
struct Formatter {
    std::unique_ptr<icu::SimpleDateFormat> format;
    QByteArray zone;
};

icu::SimpleDateFormat* formatterFor(const icu::UnicodeString& pattern, const icu::Locale& locale)
{
    thread_local std::unordered_map<QString, Formatter> formatters;
    const QString key = QString::fromLatin1(locale.getName()) + QLatin1Char('|') + fromIcu(pattern);
    Formatter& kept = formatters[key];
    if (!kept.format) {
        UErrorCode status = U_ZERO_ERROR;
        auto made = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
        if (U_FAILURE(status)) {
            formatters.erase(key);
            return nullptr;
        }
        kept.format = std::move(made);
    }
    // ICU settles its default zone once per process; local time is the system's zone now.
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    if (zone != kept.zone) {
        kept.format->adoptTimeZone(icu::TimeZone::createTimeZone(toIcu(QString::fromUtf8(zone))));
        kept.zone = zone;
    }
    return kept.format.get();
}

QString formatWith(const QDateTime& date, const icu::UnicodeString& pattern, const icu::Locale& locale)
{
    icu::SimpleDateFormat* formatter = formatterFor(pattern, locale);
    if (!formatter)
        return date.toLocalTime().toString(Qt::ISODate);
    icu::UnicodeString text;
    formatter->format(UDate(date.toMSecsSinceEpoch()), text);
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
