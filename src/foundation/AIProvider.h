#pragma once

#include <QtCore/QString>

#include <array>
#include <optional>

namespace vorlex {

// The model provider. Stored and compared by its raw value; switch over it like an enum.
class AIProvider {
public:
    enum Value { claude, openai, gemini, grok, local };

    constexpr AIProvider(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    // Every case, in declaration order.
    static const std::array<AIProvider, 5>& allCases();
    // The providers that need an API key, in the order their settings cards are shown.
    static const std::array<AIProvider, 4>& cloudCases();
    // Exactly one of the five raw values (case-sensitive); anything else gives nothing.
    static std::optional<AIProvider> fromRawValue(const QString& text);

    QString rawValue() const;
    // The name user texts give the provider: "Claude", "OpenAI", "Gemini", "Grok"; empty for local.
    QString displayName() const;

private:
    Value m_value;
};

} // namespace vorlex
