#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>

namespace vorlex {

// How a relative time names its unit: "in 3 hours" (full) or "in 3 hr." (short).
enum class RelativeTimeStyle { full, short_ };

// The text of date relative to now in the language of a BCP 47 tag ("tr", "pt-BR"): "3 saat
// sonra", "5 minutes ago". It counts in the largest unit, from years down to seconds, that fits
// at least once, cutting off the rest. Formatters are kept per thread, language and style.
QString relativeTimeText(const QDateTime& date, const QDateTime& now, const QString& languageTag,
    RelativeTimeStyle style = RelativeTimeStyle::full);

} // namespace vorlex
