#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>

namespace vorlex {

// A reminder's due text in the interface language: "yesterday", "today" or "tomorrow" when the
// date falls on one of them in local time, else the "d MMM EEE" template, then a blank and the
// time on the clock the language prefers ("jmm"). Meetings date their start with it too.
QString reminderDueLabel(const QDateTime& date);
// The date relative to the clock's now in the interface language, units written out: "in 3
// hours", "5 minutes ago".
QString relativeTimeLabel(const QDateTime& date);

} // namespace vorlex
