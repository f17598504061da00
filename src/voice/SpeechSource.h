#pragma once

#include "foundation/AIProvider.h"

#include <QtCore/QHashFunctions>

#include <optional>

namespace vorlex {

// Where the settings window's dictation and voice selections come from: a cloud provider,
// or this computer.
class SpeechSource {
public:
    static SpeechSource cloud(AIProvider provider) { return SpeechSource(provider); }
    static SpeechSource local() { return SpeechSource(std::nullopt); }

    bool isLocal() const { return !m_provider; }
    // The provider of a cloud source; nothing for local.
    std::optional<AIProvider> provider() const { return m_provider; }

    bool operator==(const SpeechSource&) const = default;
    friend size_t qHash(const SpeechSource& source, size_t seed = 0)
    {
        // The global one: a qHash of this namespace would hide it.
        return ::qHash(source.m_provider ? int(AIProvider::Value(*source.m_provider)) : -1, seed);
    }

private:
    explicit SpeechSource(std::optional<AIProvider> provider) : m_provider(provider) {}

    std::optional<AIProvider> m_provider;
};

} // namespace vorlex
