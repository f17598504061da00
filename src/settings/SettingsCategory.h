#pragma once

#include <QtCore/QString>

#include <array>
#include <optional>

namespace vorlex {

// The settings page's categories in sidebar order. The raw value, stored under
// "settingsCategory", is the case name.
class SettingsCategory {
public:
    enum Value { ai, personalization, languages, voice, dictation, meetings, activity, permissions, support, app };
    static constexpr int count = 10;

    constexpr SettingsCategory(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    static const std::array<SettingsCategory, count>& allCases();
    // The case whose raw value is exactly text.
    static std::optional<SettingsCategory> fromRawValue(const QString& text);

    QString rawValue() const;
    // The symbol name the sidebar row draws.
    QString symbol() const;
    // "settings.category.<raw>" and that followed by ".summary".
    QString titleKey() const;
    QString summaryKey() const;

private:
    Value m_value;
};

} // namespace vorlex
