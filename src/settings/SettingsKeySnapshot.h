#pragma once

#include "foundation/AIProvider.h"

#include <QCoro/QCoroTask>
#include <QtCore/QString>

#include <optional>

namespace vorlex {

class AppSettings;

// What the settings page knows of the keyring during one showing: the chosen provider's key and
// whether OpenAI and Gemini keys exist. A keyring read may wait seconds for an unlock prompt, so
// the page reads this once off the main thread and its sections use the copy; a failed read
// counts as no key.
struct SettingsKeySnapshot {
    std::optional<QString> providerKey;
    bool hasOpenAIKey = false;
    bool hasGeminiKey = false;

    bool operator==(const SettingsKeySnapshot&) const = default;

    // Blocks on the keyring; any thread.
    static SettingsKeySnapshot read(const AppSettings& settings, AIProvider provider);
    // The same on the keyring's own queue; resumes on the caller's thread.
    static QCoro::Task<SettingsKeySnapshot> load(const AppSettings& settings, AIProvider provider);
    // Stores a cloud provider's key (the empty text deletes it) on the same queue, so a read
    // started after it sees it; true when the keyring holds what was asked.
    static QCoro::Task<bool> store(AIProvider provider, QString key);
};

} // namespace vorlex
