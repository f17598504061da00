#pragma once

#include "foundation/AIProvider.h"
#include "foundation/JSONValue.h"
#include "foundation/OptionItem.h"
#include "foundation/Personalization.h"

#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <optional>
#include <utility>
#include <vector>

namespace vorlex {

class SettingsStore;

// Activity history mode; raw values "off", "basic", "detailed".
enum class ActivityLogMode { off, basic, detailed };
// What happens when a meeting is detected; raw values "off", "ask".
enum class MeetingDetectionMode { off, ask };

// Typed access to the user's settings over the settings store: the registered defaults, the
// settings whose stored form needs parsing or a fallback, model choice, the option lists of the
// settings window and the stored personalization profile. Holds no state of its own: every
// getter reads the store afresh, from any thread. Nothing here fails.
class AppSettings {
public:
    // Registers the defaults and repairs an outdated settings category.
    explicit AppSettings(SettingsStore& store);
    // Over SettingsStore::shared(), made once on first use.
    static AppSettings& shared();

    // The store itself, for the many simple keys that callers read and write directly.
    SettingsStore& defaults() const { return m_store; }

    // The 23 registered defaults, in registration order.
    static const std::vector<std::pair<QString, JSONValue>>& registeredDefaults();

    AIProvider provider() const;
    void setProvider(AIProvider provider);
    ActivityLogMode activityLogMode() const;
    MeetingDetectionMode meetingDetectionMode() const;
    // The stored speech locale as it stands, else the speech locale of the stored interface
    // language, else that of the system default language.
    QString speechLocale() const;
    // Stored sorted, so the same set always gives the same array.
    void setChecklistCompleted(const QSet<QString>& itemIds);

    // Keychain account of a cloud provider's API key; nothing for local.
    static std::optional<QString> apiKeyAccount(AIProvider provider);
    // The terminal command that stores a cloud provider's key where apiKey reads it (secret-tool
    // asks for the key); nothing for local.
    static std::optional<QString> apiKeyStoreCommand(AIProvider provider);
    // The stored, non-empty API key; nothing for local.
    std::optional<QString> apiKey(AIProvider provider) const;
    // Stores the key in the Keychain (the empty text removes it); true on success.
    bool setAPIKey(AIProvider provider, const QString& key);
    // Local needs no key; a cloud provider is ready once it has one.
    bool providerIsReady() const;

    // Model choice.
    static QString modelKey(AIProvider provider);
    static QString defaultModel(AIProvider provider);
    static bool isRealtimeModel(const QString& id);
    // The current id that replaces a retired one.
    static std::optional<QString> replacementModel(const QString& retiredId);
    // The provider's cloud models with their localized labels (empty for local).
    static QList<OptionItem> modelOptions(AIProvider provider);
    static bool isKnownModel(const QString& id, AIProvider provider);
    QString model(AIProvider provider) const;
    void setModel(const QString& id, AIProvider provider);
    // The model for text requests: never a realtime voice model.
    QString textModel() const;
    QString meetingWhisperModel() const;
    QString dictationModel() const;

    // Option lists, labelled in the interface language current now.
    static QList<OptionItem> effortOptions();
    static QList<OptionItem> speechEngineOptions();
    // "Off", then the installed theme sounds.
    static QList<OptionItem> soundOptions();
    static QList<OptionItem> soundOptions(const QStringList& soundNames);
    // The on-device recognizers' locales, named and sorted in the interface language.
    static QList<OptionItem> speechLocaleOptions();
    static QList<OptionItem> speechLocaleOptions(const QStringList& locales, const QString& displayLanguage);

    // The stored personalization profile, normalised; storing normalises first.
    Personalization personalization() const;
    void setPersonalization(const Personalization& profile);

private:
    SettingsStore& m_store;
};

} // namespace vorlex
