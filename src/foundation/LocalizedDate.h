#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>

namespace vorlex::LocalizedDate {

// The date in local time with the fields that an ICU skeleton names ("dMMMHHmm": day, short
// month, 24-hour time), in the order, separators and words of the locale (a BCP 47 tag such as
// "tr" or "pt-BR"). The locale's pattern for each skeleton is worked out once and kept.
QString format(const QDateTime& date, const QString& skeleton, const QString& localeCode);
// The same in the interface language.
QString format(const QDateTime& date, const QString& skeleton);
// The date in local time written with an ICU pattern as it stands ("d MMMM yyyy HH:mm"), with
// the locale's month and day names.
QString formatPattern(const QDateTime& date, const QString& pattern, const QString& localeCode);

} // namespace vorlex::LocalizedDate
