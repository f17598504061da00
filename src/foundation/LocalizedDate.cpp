#include "foundation/LocalizedDate.h"

#include "foundation/Localization.h"

#include <QtCore/QHash>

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

} // namespace

QString LocalizedDate::format(const QDateTime& date, const QString& skeleton, const QString& localeCode)
{
    const icu::Locale locale(QString(localeCode).replace(QLatin1Char('-'), QLatin1Char('_')).toUtf8().constData());
    const std::optional<icu::UnicodeString> pattern = patternFor(locale, skeleton);
    UErrorCode status = U_ZERO_ERROR;
    if (pattern) {
        const icu::SimpleDateFormat formatter(*pattern, locale, status);
        if (U_SUCCESS(status)) {
            icu::UnicodeString text;
            formatter.format(UDate(date.toMSecsSinceEpoch()), text);
            return fromIcu(text);
        }
    }
    return date.toLocalTime().toString(Qt::ISODate);
}

QString LocalizedDate::format(const QDateTime& date, const QString& skeleton)
{
    return format(date, skeleton, Localization::shared().languageCode());
}

} // namespace vorlex
