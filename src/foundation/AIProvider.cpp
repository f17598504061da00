#include "foundation/AIProvider.h"

namespace vorlex {

const std::array<AIProvider, 5>& AIProvider::allCases()
{
    static const std::array<AIProvider, 5> cases{claude, openai, gemini, grok, local};
    return cases;
}

const std::array<AIProvider, 4>& AIProvider::cloudCases()
{
    static const std::array<AIProvider, 4> cases{claude, openai, gemini, grok};
    return cases;
}

std::optional<AIProvider> AIProvider::fromRawValue(const QString& text)
{
    for (AIProvider provider : allCases()) {
        if (provider.rawValue() == text)
            return provider;
    }
    return std::nullopt;
}

QString AIProvider::rawValue() const
{
    switch (m_value) {
    case claude: return QStringLiteral("claude");
    case openai: return QStringLiteral("openai");
    case gemini: return QStringLiteral("gemini");
    case grok: return QStringLiteral("grok");
    case local: return QStringLiteral("local");
    }
    return {};
}

QString AIProvider::displayName() const
{
    switch (m_value) {
    case claude: return QStringLiteral("Claude");
    case openai: return QStringLiteral("OpenAI");
    case gemini: return QStringLiteral("Gemini");
    case grok: return QStringLiteral("Grok");
    case local: return {};
    }
    return {};
}

} // namespace vorlex
