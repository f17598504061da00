#pragma once

#include <QtCore/QString>

#include <optional>
#include <utility>
#include <vector>

namespace vorlex {

// A reminder's repeat rule, kept as its text: "none", "daily", "weekdays", "weekly", "monthly"
// or "every:<N>:<unit>" (N from 1 to 999; unit day, week, month or year). Made from a text only
// through validated, so a rule in hand is always a valid one.
class ReminderRepeat {
public:
    enum class Unit { day, week, month, year };

    // The one-shot rule.
    ReminderRepeat() = default;

    const QString& rawValue() const { return m_rawValue; }
    bool operator==(const ReminderRepeat&) const = default;

    // The text itself (exactly as written) when it is a valid rule, else nothing.
    static std::optional<ReminderRepeat> validated(const QString& text);
    // Count and unit of a valid every-rule; empty pieces between the colons are dropped.
    static std::optional<std::pair<int, Unit>> parseEvery(const QString& text);
    // The every-rules the repeat menu offers, from every 2 days to every year.
    static const std::vector<ReminderRepeat>& everyPresets();
    // "2 weeks", "1 year": the count with the unit's full name in the interface language; none
    // when the locale data cannot write it.
    static std::optional<QString> durationPhrase(int count, Unit unit);

    bool isRepeating() const { return m_rawValue != QStringLiteral("none"); }
    // The rule's name in the interface language: "reminders.repeat." + the rule, or for an
    // every-rule "reminders.repeat.every" filled with its duration.
    QString localizedLabel() const;

private:
    explicit ReminderRepeat(QString text) : m_rawValue(std::move(text)) {}

    QString m_rawValue = QStringLiteral("none");
};

} // namespace vorlex
