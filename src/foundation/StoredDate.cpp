#include "foundation/StoredDate.h"

#include <QtCore/QTimeZone>

namespace vorlex::StoredDate {

QString text(const QDateTime& date)
{
    const QDateTime utc = date.toUTC();
    const QDate day = utc.date();
    if (!utc.isValid() || day.year() < 1 || day.year() > 9999)
        return utc.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
    // Every date of a store is written at each of its saves: the digits go straight into one
    // string instead of through the locale's formatter and its many small appends.
    const QTime time = utc.time();
    QString out(20, Qt::Uninitialized);
    QChar* at = out.data();
    const auto put = [&at](int value, int digits, char16_t after) {
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            at[i] = QChar(char16_t(u'0' + value % 10));
        at += digits;
        if (after)
            *at++ = QChar(after);
    };
    put(day.year(), 4, u'-');
    put(day.month(), 2, u'-');
    put(day.day(), 2, u'T');
    put(time.hour(), 2, u':');
    put(time.minute(), 2, u':');
    put(time.second(), 2, u'Z');
    return out;
}

QDateTime parse(const QString& text)
{
    QDateTime parsed = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
    if (!parsed.isValid())
        return {};
    // fromString reads the digits as local time; they are UTC.
    parsed.setTimeZone(QTimeZone::utc());
    return parsed;
}

} // namespace vorlex::StoredDate
