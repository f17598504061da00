#include "settings/SettingsKeySnapshot.h"

#include "foundation/AppSettings.h"
#include "foundation/Keychain.h"
#include "foundation/SerialQueue.h"

namespace vorlex {

namespace {

// One queue for every showing: reads that wait on an unlock prompt line up instead of each
// holding a thread. Never destroyed, since a read may still be waiting at exit.
SerialQueue& keyringQueue()
{
    static SerialQueue* queue = new SerialQueue(QStringLiteral("com.kestrova.vorlex.settings.keyring"));
    return *queue;
}

} // namespace

SettingsKeySnapshot SettingsKeySnapshot::read(const AppSettings& settings, AIProvider provider)
{
    SettingsKeySnapshot snapshot;
    snapshot.providerKey = settings.apiKey(provider);
    snapshot.hasOpenAIKey = provider == AIProvider::openai ? snapshot.providerKey.has_value()
                                                           : settings.apiKey(AIProvider::openai).has_value();
    snapshot.hasGeminiKey = provider == AIProvider::gemini ? snapshot.providerKey.has_value()
                                                           : settings.apiKey(AIProvider::gemini).has_value();
    return snapshot;
}

QCoro::Task<SettingsKeySnapshot> SettingsKeySnapshot::load(const AppSettings& settings, AIProvider provider)
{
    // A copy: the read touches only the keyring, and the page may be gone before it ends.
    auto readKeys = [settings, provider] { return read(settings, provider); };
    co_return co_await runOn(keyringQueue(), std::move(readKeys));
}

QCoro::Task<bool> SettingsKeySnapshot::store(AIProvider provider, QString key)
{
    const std::optional<QString> account = AppSettings::apiKeyAccount(provider);
    if (!account)
        co_return false;
    // A named local, not a lambda inside the co_await: GCC 12 destroys such a temporary twice,
    // and with it the strings it holds.
    auto write = [account = *account, key] { return Keychain::write(account, key); };
    co_return co_await runOn(keyringQueue(), std::move(write));
}

} // namespace vorlex
