#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>

namespace vorlex::RelativeDate {

enum class Style { full, brief };

// A date relative to now in the largest whole unit, by ICU in the locale (an ICU or Qt locale
// name, "en_US"): "5 minutes ago", "in 2 hours"; brief: "5 min. ago". The ISO date when ICU
// cannot format it.
QString text(const QDateTime& date, const QDateTime& now, const QString& locale, Style style);

} // namespace vorlex::RelativeDate
