#pragma once

#include <QtCore/QString>

#include <optional>
#include <utility>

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

private:
    explicit ReminderRepeat(QString text) : m_rawValue(std::move(text)) {}

    QString m_rawValue = QStringLiteral("none");
};

} // namespace vorlex
