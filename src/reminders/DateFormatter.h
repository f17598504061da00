#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <memory>

namespace vorlex {

// A date formatter in the interface language (its BCP 47 tag alone, "tr" or "pt-BR") and the
// system time zone. Copies share one formatter; use it on the thread that got it.
class DateFormatter {
public:
    QString format(const QDateTime& date) const;
    // The ICU pattern it writes with ("HH:mm", "d MMM EEE"); empty for a relative formatter.
    QString pattern() const { return m_pattern; }

    struct Formatter;

private:
    friend DateFormatter templateDateFormatter(const QString& dateTemplate);
    friend DateFormatter relativeDayFormatter();
    DateFormatter(std::shared_ptr<Formatter> formatter, QString pattern);

    std::shared_ptr<Formatter> m_formatter;
    QString m_pattern;
};

// The locale's own arrangement of a template of pattern letters ("d MMM EEE", "jmm", "HH:mm";
// only the letters count). Kept per thread until the interface language or the time zone changes, since
// making one costs milliseconds and a panel draws many rows.
DateFormatter templateDateFormatter(const QString& dateTemplate);
// The medium date style with relative days: "yesterday", "today", "tomorrow" ("dün" in
// Turkish) by the clock's now in local time, other dates as the medium style writes them.
// Cached as above.
DateFormatter relativeDayFormatter();

} // namespace vorlex
