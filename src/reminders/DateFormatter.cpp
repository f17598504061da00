/*
 * Turns dates into text in the interface language with ICU formatters that are built once per
 * thread and shared by their copies. Both factory functions start with cache(), which empties the
 * thread's store when the language or the system zone has changed, then return the stored
 * formatter or build and store one. A formatter that could not be built is stored as well, and
 * format() answers for it with local ISO text. A formatter handed out earlier outlives a cleared
 * store and keeps its old language and zone.
 */
#include "reminders/DateFormatter.h"

#include "foundation/Clock.h"
#include "foundation/Localization.h"

#include <QtCore/QHash>
#include <QtCore/QTimeZone>

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace vorlex {

struct DateFormatter::Formatter {
    std::unique_ptr<icu::DateFormat> format;
    // For a relative formatter: the words for yesterday, today and tomorrow. ICU's own relative
    // date format would tell those days by the system's time, not by the program's clock.
    std::unique_ptr<icu::RelativeDateTimeFormatter> days;
};

namespace {

QString fromIcu(const icu::UnicodeString& text)
{
    // Both libraries hold UTF-16, so the units are copied as they are. The length goes along
    // because ICU's buffer need not end in a zero.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

icu::UnicodeString toIcu(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

// The pattern letters of a template: blanks and separators are the locale's to choose.
QString skeleton(const QString& dateTemplate)
{
    // "HH:mm" gives "HHmm" and "d MMM EEE" gives "dMMMEEE".
    QString letters;
    for (const QChar c : dateTemplate)
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))
            letters.append(c);
    return letters;
}

// The formatters of one interface language and time zone; a change of either drops them all.
struct Cache {
    QString language;
    QByteArray zone;
    std::unique_ptr<icu::DateTimePatternGenerator> generator;
    QHash<QString, DateFormatter> templates;
    std::optional<DateFormatter> relativeDay;
};

Cache& cache()
{
    // One store per thread needs no lock, and the returned reference must stay on this thread.
    thread_local Cache cached;
    const QString language = Localization::shared().languageCode();
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    if (cached.language != language || cached.zone != zone) {
        // The generator and the formatters go together, since the language is built into all of
        // them.
        cached = Cache {};
        cached.language = language;
        cached.zone = zone;
    }
    return cached;
}

icu::Locale labelLocale(const QString& language)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::forLanguageTag(language.toStdString(), status);
    // A tag ICU cannot read falls back to the root locale, so dates are still written.
    return U_SUCCESS(status) ? locale : icu::Locale::getRoot();
}

// The format takes ownership of the new zone, so nothing is deleted here. An empty id leaves the
// format's own zone in place.
void setZone(icu::DateFormat& format, const QByteArray& zone)
{
    // ICU keeps the zone it found when it started; the system's may have changed since.
    if (!zone.isEmpty())
        format.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone.constData())));
}

} // namespace

DateFormatter::DateFormatter(std::shared_ptr<Formatter> formatter, QString pattern)
    : m_formatter(std::move(formatter)), m_pattern(std::move(pattern))
{
}

QString DateFormatter::format(const QDateTime& date) const
{
    if (!m_formatter || !m_formatter->format)
        return date.toLocalTime().toString(Qt::ISODate);
    icu::UnicodeString text;
    if (m_formatter->days) {
        // Both moments become local dates first, so calendar days are counted, not spans of 24
        // hours: from 23:50 to 00:10 the next day is 1.
        const qint64 days = Clock::sharedNow().toLocalTime().date().daysTo(date.toLocalTime().date());
        if (days >= -1 && days <= 1) {
            constexpr UDateDirection directions[] = {UDAT_DIRECTION_LAST, UDAT_DIRECTION_THIS, UDAT_DIRECTION_NEXT};
            // Shifts -1, 0 and 1 to the indexes 0, 1 and 2: yesterday's -1 picks LAST.
            const UDateDirection direction = directions[days + 1];
            UErrorCode status = U_ZERO_ERROR;
            m_formatter->days->format(direction, UDAT_ABSOLUTE_DAY, text, status);
            if (U_SUCCESS(status) && !text.isEmpty())
                return fromIcu(text);
            // The call below appends to text, so leftovers of a failed attempt must go first.
            text.remove();
        }
    }
    m_formatter->format->format(UDate(date.toMSecsSinceEpoch()), text);
    return fromIcu(text);
}

DateFormatter templateDateFormatter(const QString& dateTemplate)
{
    Cache& cached = cache();
    if (const auto found = cached.templates.constFind(dateTemplate); found != cached.templates.constEnd())
        return *found;
    const icu::Locale locale = labelLocale(cached.language);
    UErrorCode status = U_ZERO_ERROR;
    // Kept apart from the templates because every new template of this language can use the same
    // generator.
    if (!cached.generator)
        cached.generator.reset(icu::DateTimePatternGenerator::createInstance(locale, status));
    auto formatter = std::make_shared<DateFormatter::Formatter>();
    QString pattern;
    if (U_SUCCESS(status) && cached.generator) {
        // The locale decides order and separators here; "jmm" also leaves the choice of a 12- or
        // 24-hour clock to it.
        const icu::UnicodeString best = cached.generator->getBestPattern(toIcu(skeleton(dateTemplate)), status);
        auto format = std::make_unique<icu::SimpleDateFormat>(best, locale, status);
        if (U_SUCCESS(status)) {
            setZone(*format, cached.zone);
            formatter->format = std::move(format);
            pattern = fromIcu(best);
        }
    }
    const DateFormatter made(std::move(formatter), pattern);
    // The key is the template as given, so "HH:mm" and "HHmm" take two entries though they share
    // one skeleton.
    cached.templates.insert(dateTemplate, made);
    return made;
}

DateFormatter relativeDayFormatter()
{
    Cache& cached = cache();
    if (cached.relativeDay)
        return *cached.relativeDay;
    const icu::Locale locale = labelLocale(cached.language);
    auto formatter = std::make_shared<DateFormatter::Formatter>();
    formatter->format.reset(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, locale));
    if (formatter->format)
        setZone(*formatter->format, cached.zone);
    UErrorCode status = U_ZERO_ERROR;
    formatter->days = std::make_unique<icu::RelativeDateTimeFormatter>(
        locale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
    // Without the day words, format() writes yesterday, today and tomorrow in the medium style
    // too.
    if (U_FAILURE(status))
        formatter->days.reset();
    cached.relativeDay = DateFormatter(std::move(formatter), QString());
    return *cached.relativeDay;
}

} // namespace vorlex
