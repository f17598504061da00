#include "foundation/StoredDate.h"

#include <QtCore/QTimeZone>

namespace vorlex::StoredDate {

QString text(const QDateTime& date) { return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")); }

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
