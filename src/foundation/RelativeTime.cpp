/*
 * Words the distance between two dates through ICU's C++ formatter. relativeTimeText works out the
 * signed count and the unit, and formatter supplies the ICU object from a cache. When no formatter
 * can be made or formatting fails, the result is the ISO date.
 */
#include "foundation/RelativeTime.h"

#include <QtCore/QHash>

#include <unicode/reldatefmt.h>

#include <cstdlib>
#include <memory>

namespace vorlex {
namespace {

struct Unit {
    qint64 seconds;
    URelativeDateTimeUnit name;
};

// A month counts as 30 days and a year as 365, as the texts only round.
constexpr Unit kUnits[]
    = {{365 * 86400, UDAT_REL_UNIT_YEAR}, {30 * 86400, UDAT_REL_UNIT_MONTH}, {7 * 86400, UDAT_REL_UNIT_WEEK},
        {86400, UDAT_REL_UNIT_DAY}, {3600, UDAT_REL_UNIT_HOUR}, {60, UDAT_REL_UNIT_MINUTE}};

// The cache keeps ownership. Entries are not removed, so the pointer stays valid for the life of
// the thread, but it must not be handed to another one. Null means ICU could not make a formatter.
icu::RelativeDateTimeFormatter* formatter(const QString& languageTag, RelativeTimeStyle style)
{
    // Making one loads the locale's data; a list of rows asks for the same one many times.
    thread_local QHash<QString, std::shared_ptr<icu::RelativeDateTimeFormatter>> cache;
    // The last character keeps the styles apart: "tr|" is full and "tr~" is short.
    const QString key = languageTag + (style == RelativeTimeStyle::full ? u'|' : u'~');
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return found->get();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::forLanguageTag(languageTag.toStdString(), status);
    std::shared_ptr<icu::RelativeDateTimeFormatter> made;
    if (U_SUCCESS(status))
        made = std::make_shared<icu::RelativeDateTimeFormatter>(locale, nullptr,
            style == RelativeTimeStyle::full ? UDAT_STYLE_LONG : UDAT_STYLE_SHORT, UDISPCTX_CAPITALIZATION_NONE,
            status);
    if (U_FAILURE(status))
        made.reset();
    // A failure is stored as null as well, so a tag ICU rejects is not tried again for every row.
    cache.insert(key, made);
    return made.get();
}

} // namespace

QString relativeTimeText(
    const QDateTime& date, const QDateTime& now, const QString& languageTag, RelativeTimeStyle style)
{
    const qint64 seconds = now.secsTo(date);
    double count = double(seconds);
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const Unit& candidate : kUnits) {
        if (std::llabs(seconds) >= candidate.seconds) {
            // Ten days ahead is 864000 seconds; 864000 / 604800 gives 1, so the text speaks of one
            // week.
            count = double(seconds / candidate.seconds);
            unit = candidate.name;
            break;
        }
    }
    icu::RelativeDateTimeFormatter* format = formatter(languageTag, style);
    if (!format)
        return date.toString(Qt::ISODate);
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString text;
    format->formatNumeric(count, unit, text, status);
    if (U_FAILURE(status))
        return date.toString(Qt::ISODate);
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace vorlex
