/*
 * Finds the largest unit that fits at least once between two dates and lets ICU's C interface word
 * the signed count. A failure to open the formatter or to format still yields text, the ISO date.
 */
#include "foundation/RelativeDate.h"

#include <unicode/ureldatefmt.h>

#include <cstdlib>
#include <memory>

namespace vorlex::RelativeDate {

QString text(const QDateTime& date, const QDateTime& now, const QString& locale, Style style)
{
    const qint64 seconds = now.secsTo(date);
    const qint64 size = std::llabs(seconds);
    struct Unit {
        qint64 seconds;
        URelativeDateTimeUnit unit;
    };
    static constexpr Unit kUnits[] = { { 365 * 86400, UDAT_REL_UNIT_YEAR },
        { 30 * 86400, UDAT_REL_UNIT_MONTH }, { 7 * 86400, UDAT_REL_UNIT_WEEK }, { 86400, UDAT_REL_UNIT_DAY },
        { 3600, UDAT_REL_UNIT_HOUR }, { 60, UDAT_REL_UNIT_MINUTE } };
    double offset = double(seconds);
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const Unit& candidate : kUnits) {
        if (size >= candidate.seconds) {
            // Integer division cuts toward zero and keeps the sign: 7000 seconds ago gives -7000 /
            // 3600 = -1, one hour ago.
            offset = double(seconds / candidate.seconds);
            unit = candidate.unit;
            break;
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    const QByteArray name = locale.toLatin1();
    std::unique_ptr<URelativeDateTimeFormatter, decltype(&ureldatefmt_close)> formatter(
        ureldatefmt_open(name.constData(), nullptr, style == Style::full ? UDAT_STYLE_LONG : UDAT_STYLE_SHORT,
            UDISPCTX_CAPITALIZATION_NONE, &status),
        &ureldatefmt_close);
    if (U_FAILURE(status))
        return date.toString(Qt::ISODate);
    UChar buffer[128];
    const int32_t length = ureldatefmt_formatNumeric(formatter.get(), offset, unit, buffer, 128, &status);
    // A text of more than 128 UTF-16 units sets an overflow error and ends here too.
    if (U_FAILURE(status))
        return date.toString(Qt::ISODate);
    // Passing the length means a text that fills the buffer exactly needs no terminator.
    return QString(reinterpret_cast<const QChar*>(buffer), std::min(length, int32_t(128)));
}

} // namespace vorlex::RelativeDate
