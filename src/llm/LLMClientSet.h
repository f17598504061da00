#pragma once

#include "foundation/AIProvider.h"
#include "foundation/Clock.h"
#include "llm/ClaudeClient.h"
#include "llm/GeminiClient.h"
#include "llm/LLMClient.h"
#include "llm/ResponsesClient.h"

#include <memory>

namespace vorlex {

// One model client per provider, for one owner of model calls (the agent, memory, meetings,
// tasks, reminders), who builds it once with its own two time-outs: the longest wait for data
// and the longest whole transfer of each request. The clients keep what they learn between
// calls (containers, signatures, raw replies) per owner. Copies of a set share its clients.
class LLMClientSet {
public:
    LLMClientSet(Clock::Duration requestTimeout, Clock::Duration resourceTimeout);

    // The client of that provider.
    std::shared_ptr<LLMClient> client(AIProvider provider) const;
    // The provider's small model, for the unattended jobs (memory, the reminders' classifier);
    // for the local provider the model chosen for text.
    static QString smallModel(AIProvider provider);

    const std::shared_ptr<ClaudeClient>& claude() const { return m_claude; }
    const std::shared_ptr<ResponsesClient>& openai() const { return m_openai; }
    const std::shared_ptr<GeminiClient>& gemini() const { return m_gemini; }
    const std::shared_ptr<ResponsesClient>& grok() const { return m_grok; }
    const std::shared_ptr<LLMClient>& local() const { return m_local; }

private:
    std::shared_ptr<LLMClient> m_local;
    std::shared_ptr<ClaudeClient> m_claude;
    std::shared_ptr<ResponsesClient> m_openai;
    std::shared_ptr<GeminiClient> m_gemini;
    std::shared_ptr<ResponsesClient> m_grok;
};

} // namespace vorlex
