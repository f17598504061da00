#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>

namespace vorlex::StoredDate {

// The form of every date in the JSON stores: "yyyy-MM-ddTHH:mm:ssZ", UTC, whole seconds.

// The date in that form; a fraction of a second is dropped.
QString text(const QDateTime& date);
// The date a text of exactly that form names, in UTC; an invalid date for any other text.
QDateTime parse(const QString& text);

} // namespace vorlex::StoredDate
