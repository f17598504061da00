/*
 * Builds the clients once and then picks one of them, or a small model's name, by provider. The
 * networked clients are made from one HTTP session with the owner's time-outs; the local client
 * takes no session.
 */
#include "llm/LLMClientSet.h"

#include "foundation/AppSettings.h"
#include "llm/LocalClient.h"

namespace vorlex {

LLMClientSet::LLMClientSet(Clock::Duration requestTimeout, Clock::Duration resourceTimeout)
{
    const HTTPSession session(requestTimeout, resourceTimeout);
    m_local = std::make_shared<LocalClient>();
    m_claude = std::make_shared<ClaudeClient>(session);
    m_openai = std::make_shared<ResponsesClient>(AIProvider::openai, session);
    m_gemini = std::make_shared<GeminiClient>(session);
    m_grok = std::make_shared<ResponsesClient>(AIProvider::grok, session);
}

std::shared_ptr<LLMClient> LLMClientSet::client(AIProvider provider) const
{
    switch (provider) {
    case AIProvider::claude: return m_claude;
    case AIProvider::openai: return m_openai;
    case AIProvider::gemini: return m_gemini;
    case AIProvider::grok: return m_grok;
    case AIProvider::local: return m_local;
    }
    // Reached only by a value outside the enumerators above, which then gets a usable client
    // instead of a null pointer.
    return m_claude;
}

QString LLMClientSet::smallModel(AIProvider provider)
{
    switch (provider) {
    case AIProvider::openai: return QStringLiteral("gpt-6-luna");
    case AIProvider::gemini: return QStringLiteral("gemini-3.1-flash-lite");
    case AIProvider::grok: return QStringLiteral("grok-4.3");
    // Read from the settings on each call, while the other names are fixed here.
    case AIProvider::local: return AppSettings::shared().textModel();
    case AIProvider::claude: break;
    }
    return QStringLiteral("claude-haiku-5-5");
}

} // namespace vorlex
