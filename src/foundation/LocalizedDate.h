#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>

namespace vorlex::LocalizedDate {

// The date in local time by ICU, in the locale of a language code ("en", "pt-BR").
// withPattern writes the pattern as it stands ("d MMMM yyyy HH:mm"); withTemplate lets the
// locale arrange the fields the skeleton names ("dMMMHHmm"), in its own order and words.
QString withPattern(const QDateTime& date, const QString& localeCode, const QString& pattern);
QString withTemplate(const QDateTime& date, const QString& localeCode, const QString& skeleton);

} // namespace vorlex::LocalizedDate
