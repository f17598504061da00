/*
 * Maps typed settings onto string keys in a settings store and back. Construction registers the
 * defaults first and then rewrites a stored category whose name is no longer used, so later reads
 * see the current one. The getters turn missing or unrecognised text into a definite value. API
 * keys take a separate path: the provider picks an account name, and that name addresses the
 * Keychain. Readiness joins the two, taking the provider from the store and its key from the
 * Keychain.
 */
#include "foundation/AppSettings.h"

#include "foundation/AppLanguage.h"
#include "foundation/Keychain.h"
#include "foundation/SettingsStore.h"

#include <algorithm>

namespace vorlex {
namespace {

const QString kCategory = QStringLiteral("settingsCategory");

} // namespace

// The store is held by reference, so it must outlive this object.
AppSettings::AppSettings(SettingsStore& store) : m_store(store)
{
    m_store.registerDefaults(registeredDefaults());

    // Categories that were merged into others keep opening where their settings went.
    if (const std::optional<QString> category = m_store.string(kCategory)) {
        // The lookup is a single step, not a chain, so a replacement must itself be a current
        // name. A stored "usage" becomes "app"; since no replacement is also a key here, running
        // this again at the next start changes nothing.
        static const QHash<QString, QString> renamed{
            {QStringLiteral("memory"), QStringLiteral("personalization")},
            {QStringLiteral("reminders"), QStringLiteral("voice")},
            {QStringLiteral("usage"), QStringLiteral("app")},
        };
        if (auto replacement = renamed.constFind(*category); replacement != renamed.constEnd())
            m_store.set(kCategory, JSONValue(*replacement));
    }
}

AppSettings& AppSettings::shared()
{
    static AppSettings instance(SettingsStore::shared());
    return instance;
}

const std::vector<std::pair<QString, JSONValue>>& AppSettings::registeredDefaults()
{
    // Each value has the JSON type its getter asks for: personalizationEnabled is read with
    // boolean() and provider with string(), so changing the type of a default has to go together
    // with its readers.
    static const std::vector<std::pair<QString, JSONValue>> defaults{
        {QStringLiteral("provider"), JSONValue("claude")},
        {QStringLiteral("localModel"), JSONValue("mlx-community/Qwen3-4B-4bit")},
        {QStringLiteral("effort"), JSONValue("medium")},
        {QStringLiteral("speechEngine"), JSONValue("automatic")},
        {QStringLiteral("speakReplies"), JSONValue(true)},
        {QStringLiteral("listeningSound"), JSONValue("Blow")},
        {QStringLiteral("reminderSound"), JSONValue("Glass")},
        {QStringLiteral("launchAtLogin"), JSONValue(true)},
        {QStringLiteral("maxIterations"), JSONValue(30)},
        {QStringLiteral("activityLogMode"), JSONValue("off")},
        {QStringLiteral("activityRetentionDays"), JSONValue(90)},
        {QStringLiteral("meetingDetection"), JSONValue("ask")},
        {QStringLiteral("meetingAudioRetentionDays"), JSONValue(7)},
        {QStringLiteral("meetingAutoSummarize"), JSONValue(true)},
        {QStringLiteral("meetingWhisperModel"), JSONValue("openai_whisper-large-v3-v20240930_turbo_632MB")},
        {QStringLiteral("meetingSeparateSpeakers"), JSONValue(true)},
        {QStringLiteral("personalizationEnabled"), JSONValue(true)},
        {QStringLiteral("memoryEnabled"), JSONValue(true)},
        {QStringLiteral("liveDictation"), JSONValue(true)},
        {QStringLiteral("analyticsEnabled"), JSONValue(true)},
        {QStringLiteral("memoryRetentionDays"), JSONValue(365)},
        // The global hotkeys' Command and Fn keys (names of KeyMap::Key).
        {QStringLiteral("hotkeyCommandKey"), JSONValue("rightControl")},
        {QStringLiteral("hotkeyFnKey"), JSONValue("rightAlt")},
    };
    return defaults;
}

AIProvider AppSettings::provider() const
{
    const std::optional<QString> stored = m_store.string(QStringLiteral("provider"));
    // An absent value and a name that fromRawValue rejects both end as claude, which is also the
    // registered default, so callers need no case for a missing provider.
    return (stored ? AIProvider::fromRawValue(*stored) : std::nullopt).value_or(AIProvider::claude);
}

void AppSettings::setProvider(AIProvider provider) { m_store.set(QStringLiteral("provider"), JSONValue(provider.rawValue())); }

ActivityLogMode AppSettings::activityLogMode() const
{
    const QString stored = m_store.string(QStringLiteral("activityLogMode")).value_or(QString());
    if (stored == QLatin1String("basic"))
        return ActivityLogMode::basic;
    if (stored == QLatin1String("detailed"))
        return ActivityLogMode::detailed;
    // Other text, such as an empty or misspelt mode, counts as off: activity history needs an
    // exact, case-sensitive "basic" or "detailed".
    return ActivityLogMode::off;
}

MeetingDetectionMode AppSettings::meetingDetectionMode() const
{
    // An absent value compares unequal to "off", so it gives ask, just as unknown text does.
    return m_store.string(QStringLiteral("meetingDetection")) == QStringLiteral("off") ? MeetingDetectionMode::off
                                                                                       : MeetingDetectionMode::ask;
}

QString AppSettings::speechLocale() const
{
    // Neither speechLocale nor appLanguage is among the registered defaults; a default for either
    // would end this chain of fallbacks early.
    if (const std::optional<QString> stored = m_store.string(QStringLiteral("speechLocale")))
        return *stored;
    const std::optional<QString> code = m_store.string(QStringLiteral("appLanguage"));
    const std::optional<AppLanguage> language = code ? AppLanguage::fromRawValue(*code) : std::nullopt;
    return language.value_or(AppLanguage::systemDefault()).localeIdentifier();
}

void AppSettings::setChecklistCompleted(const QSet<QString>& itemIds)
{
    // QSet iterates in no dependable order, so the ids are sorted before storing: a set of "b" and
    // "a" is stored as "a", "b".
    QStringList ids(itemIds.begin(), itemIds.end());
    std::sort(ids.begin(), ids.end());
    JSONValue::Array array;
    for (const QString& id : ids)
        array.emplace_back(id);
    m_store.set(QStringLiteral("checklistCompleted"), JSONValue(std::move(array)));
}

std::optional<QString> AppSettings::apiKeyAccount(AIProvider provider)
{
    // These names address keys that are already stored: after a change here, a key saved under the
    // old name would no longer be found.
    switch (provider) {
    case AIProvider::claude: return QStringLiteral("anthropic-api-key");
    case AIProvider::openai: return QStringLiteral("openai-api-key");
    case AIProvider::gemini: return QStringLiteral("gemini-api-key");
    case AIProvider::grok: return QStringLiteral("xai-api-key");
    case AIProvider::local: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> AppSettings::apiKeyStoreCommand(AIProvider provider)
{
    const std::optional<QString> account = apiKeyAccount(provider);
    if (!account)
        return std::nullopt;
    // The two-argument arg() fills the markers in one pass, and %1 appears twice: for claude the
    // label reads "Vorlex: anthropic-api-key" and the account is anthropic-api-key.
    return QStringLiteral("secret-tool store --label=\"Vorlex: %1\" service %2 account %1")
        .arg(*account, QString::fromLatin1(Keychain::service));
}

std::optional<QString> AppSettings::apiKey(AIProvider provider) const
{
    const std::optional<QString> account = apiKeyAccount(provider);
    if (!account)
        return std::nullopt;
    std::optional<QString> key = Keychain::read(*account);
    // An empty key counts as none, which lets providerIsReady rely on has_value() alone.
    if (key && key->isEmpty())
        return std::nullopt;
    return key;
}

bool AppSettings::setAPIKey(AIProvider provider, const QString& key)
{
    const std::optional<QString> account = apiKeyAccount(provider);
    // The short-circuit keeps local away from the Keychain: without an account the result is false
    // and nothing is written.
    return account && Keychain::write(*account, key);
}

bool AppSettings::providerIsReady() const
{
    // Read once, so both tests below concern the same provider even if the setting changes in
    // between.
    const AIProvider current = provider();
    return current == AIProvider::local || apiKey(current).has_value();
}

Personalization AppSettings::personalization() const
{
    // Folds a missing key into empty text, which the length and address choices below treat like
    // unknown text.
    auto text = [this](const char* key) { return m_store.string(QString::fromLatin1(key)).value_or(QString()); };
    Personalization profile;
    profile.enabled = m_store.boolean(QStringLiteral("personalizationEnabled"));
    profile.nickname = text("personalizationNickname");
    profile.occupation = text("personalizationOccupation");
    profile.traits = text("personalizationTraits");
    profile.about = text("personalizationAbout");
    profile.personality = PersonalitySelection::fromStorageValue(text("personalizationPersonality"));
    // A list that fails to decode becomes empty, and the rest of the profile still loads.
    if (std::optional<JSONValue> custom = m_store.object(QStringLiteral("personalizationCustomPersonalities")))
        profile.customPersonalities = CustomPersonality::decode(*custom).value_or(QList<CustomPersonality>());

    const QString length = text("personalizationLength");
    // Only the two exact names select a special length; "long" or empty text gives balanced.
    profile.responseLength = length == QLatin1String("short")      ? ResponseLength::short_
                             : length == QLatin1String("detailed") ? ResponseLength::detailed
                                                                   : ResponseLength::balanced;
    const QString address = text("personalizationAddress");
    profile.addressForm = address == QLatin1String("informal") ? AddressForm::informal
                          : address == QLatin1String("formal") ? AddressForm::formal
                                                               : AddressForm::auto_;
    return profile.normalized();
}

void AppSettings::setPersonalization(const Personalization& profile)
{
    // Writes the same nine keys that personalization() reads, so a key or raw value changed here
    // must change there too: ResponseLength::short_, for one, has to be stored as "short" to be
    // recognised again.
    const Personalization p = profile.normalized();
    m_store.set(QStringLiteral("personalizationEnabled"), JSONValue(p.enabled));
    m_store.set(QStringLiteral("personalizationNickname"), JSONValue(p.nickname));
    m_store.set(QStringLiteral("personalizationOccupation"), JSONValue(p.occupation));
    m_store.set(QStringLiteral("personalizationTraits"), JSONValue(p.traits));
    m_store.set(QStringLiteral("personalizationAbout"), JSONValue(p.about));
    m_store.set(QStringLiteral("personalizationPersonality"), JSONValue(p.personality.storageValue()));
    m_store.set(QStringLiteral("personalizationCustomPersonalities"), CustomPersonality::encode(p.customPersonalities));
    m_store.set(QStringLiteral("personalizationLength"), JSONValue(rawValue(p.responseLength)));
    m_store.set(QStringLiteral("personalizationAddress"), JSONValue(rawValue(p.addressForm)));
}

} // namespace vorlex
