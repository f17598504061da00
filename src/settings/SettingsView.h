#pragma once

#include "foundation/AIProvider.h"
#include "foundation/AppLanguage.h"
#include "foundation/AppSettings.h"
#include "foundation/Job.h"
#include "foundation/PermissionStatus.h"
#include "foundation/Personalization.h"
#include "recall/ActivityStore.h"
#include "settings/SettingsCategory.h"
#include "settings/SettingsKeySnapshot.h"
#include "settings/controls/EditingEndMonitor.h"
#include "settings/sections/AIPageSection.h"
#include "settings/sections/ActivitySection.h"
#include "settings/sections/AppPageSection.h"
#include "settings/sections/SupportSection.h"
#include "settings/sections/LanguagesSection.h"
#include "settings/sections/LocalModelsSection.h"
#include "settings/sections/PersonalizationSection.h"
#include "settings/sections/VoiceSection.h"
#include "platform/speech/SpeechVoice.h"
#include "settings/sections/MeetingsSection.h"
#include "settings/sections/PermissionsSection.h"
#include "voice/SpeechEngineChoice.h"
#include "voice/SpeechSource.h"
#include "voice/VoiceCatalog.h"

#include <QCoro/QCoroTask>
#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace vorlex {

class ActivityLogger;
class AnalyzerBackend;
class AppState;
class Speaker;

// The island's settings page: the working copy of every setting it edits, read from storage
// once when the page's view is made and discarded with it, so each showing starts from what is
// stored. Six texts are drafts that only a save writes; while one differs from its saved value
// the page keeps AppState.settingsDirty set, which holds back the first attempt to leave. The
// voice lists and the dictation engine's status are jobs of the page, restarted when what they
// depend on changes and cancelled when it closes.
class SettingsView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the island for its settings page.")
    Q_PROPERTY(int category READ categoryValue WRITE setCategoryValue NOTIFY categoryChanged)
    Q_PROPERTY(int hoveredCategory READ hoveredCategoryValue NOTIFY hoveredCategoryChanged)
    Q_PROPERTY(QString apiKey READ apiKey WRITE setApiKey NOTIFY draftsChanged)
    Q_PROPERTY(QString nicknameDraft READ nicknameDraft WRITE setNicknameDraft NOTIFY draftsChanged)
    Q_PROPERTY(QString occupationDraft READ occupationDraft WRITE setOccupationDraft NOTIFY draftsChanged)
    Q_PROPERTY(QString traitsDraft READ traitsDraft WRITE setTraitsDraft NOTIFY draftsChanged)
    Q_PROPERTY(QString aboutDraft READ aboutDraft WRITE setAboutDraft NOTIFY draftsChanged)
    Q_PROPERTY(QString activityExclusions READ activityExclusions WRITE setActivityExclusions NOTIFY draftsChanged)
    Q_PROPERTY(bool hasUnsavedChanges READ hasUnsavedChanges NOTIFY draftsChanged)
    Q_PROPERTY(bool keysLoading READ keysLoading NOTIFY keysChanged)
    Q_PROPERTY(QString engineStatus READ engineStatus NOTIFY engineStatusChanged)
    Q_PROPERTY(bool engineReady READ engineReady NOTIFY engineStatusChanged)
    Q_PROPERTY(bool modelDownloadable READ modelDownloadable NOTIFY engineStatusChanged)
    Q_PROPERTY(QStringList voices READ voices NOTIFY voicesChanged)
    Q_PROPERTY(bool exitPrompt READ exitPrompt NOTIFY exitPromptChanged)
    Q_PROPERTY(bool apiKeyPrompt READ apiKeyPrompt NOTIFY apiKeyPromptChanged)
    Q_PROPERTY(vorlex::AIPageSection* ai READ ai CONSTANT)
    Q_PROPERTY(vorlex::LocalModelsSection* localModels READ localModels CONSTANT)
    Q_PROPERTY(vorlex::PersonalizationSection* personal READ personal CONSTANT)
    Q_PROPERTY(vorlex::VoiceSection* voice READ voice CONSTANT)
    Q_PROPERTY(vorlex::AppPageSection* app READ app CONSTANT)
    Q_PROPERTY(vorlex::MeetingsSection* meetings READ meetings CONSTANT)
    Q_PROPERTY(vorlex::ActivitySection* activity READ activity CONSTANT)
    Q_PROPERTY(vorlex::LanguagesSection* languages READ languages CONSTANT)
    Q_PROPERTY(vorlex::PermissionsSection* permissionsPage READ permissionsPage CONSTANT)
    Q_PROPERTY(vorlex::SupportSection* support READ support CONSTANT)

public:
    // The six island actions the page calls.
    struct Actions {
        std::function<void()> quit;
        std::function<void()> devTriggerApproval;
        std::function<void()> devToggleMeetingRecording;
        std::function<void()> refreshMeetingDetection;
        std::function<void()> restartOnboarding;
        std::function<void()> showChecklist;
    };

    // The installed system voices of a speech locale.
    using VoiceLoader = std::function<QCoro::Task<QList<SpeechVoice>>(QString locale, CancelToken token)>;
    // The downloadable voices of a locale that are not installed.
    using CatalogLoader = std::function<QCoro::Task<std::vector<VoiceCatalog::Entry>>(
        QString locale, QStringList installed, CancelToken token)>;

    // What the page reads and calls besides the state; the defaults are the program's own.
    struct Services {
        AppSettings* settings = nullptr;
        std::shared_ptr<AnalyzerBackend> analyzer;
        VoiceLoader loadVoices;
        CatalogLoader loadCatalog;
        LocalModelManager* models = nullptr;
        // The activity history and its logger; the program's own when none.
        ActivityStore* activityStore = nullptr;
        ActivityLogger* activityLogger = nullptr;
    };

    // The support report form's state; failed carries the text key of its message.
    struct ReportState {
        enum class Case { idle, sending, sent, failed };
        Case state = Case::idle;
        QString failure;

        bool operator==(const ReportState&) const = default;
    };
    // The state of data export and import; failed carries the error text. No equality.
    struct DataTransferState {
        enum class Case { idle, working, exported, imported, failed };
        Case state = Case::idle;
        QString failure;
    };

    // The dictation engine's status line.
    struct EngineStatus {
        QString key;
        bool ready = false;
        bool downloadable = false;

        bool operator==(const EngineStatus&) const = default;
    };

    static constexpr auto defaultEffort = "medium";
    static constexpr auto defaultLocalModel = "mlx-community/Qwen3-4B-4bit";
    static constexpr auto defaultVoiceChatVoice = "marin";
    // The voices of the realtime voice chat.
    static const QStringList& voiceChatVoices();

    SettingsView(AppState& state, Speaker* speaker, PermissionStatus permissions, Actions actions,
                 Services services, QObject* parent = nullptr);
    // Over the program's own services.
    SettingsView(AppState& state, Speaker* speaker, PermissionStatus permissions, Actions actions,
                 QObject* parent = nullptr);
    ~SettingsView() override;

    // The page came on screen in window: publish the dirty flag, end editing on presses outside
    // a field, read the keyring, start the jobs.
    Q_INVOKABLE void appear(QQuickWindow* window = nullptr);
    // The page left the screen: the monitor goes and the jobs stop.
    Q_INVOKABLE void disappear();
    // The island rebuilt the page with the current permissions.
    void setPermissions(const PermissionStatus& permissions) { m_permissions = permissions; }

    // Creator's inputs.
    AppState& state() const { return m_state; }
    Speaker* speaker() const { return m_speaker; }
    const PermissionStatus& permissions() const { return m_permissions; }
    const Actions& actions() const { return m_actions; }
    const Services& services() const { return m_services; }

    SettingsCategory category() const;
    // Writes "settingsCategory" at once.
    void setCategory(SettingsCategory category);
    std::optional<SettingsCategory> hoveredCategory() const { return m_hoveredCategory; }
    // Entering names the row; leaving clears only the row it still names, so a late leave of
    // the previous row does not clear the one the pointer entered.
    Q_INVOKABLE void setHoveredCategory(bool hovering, int category);

    AppLanguage language() const { return m_language; }
    QString apiKey() const { return m_apiKey; }
    void setApiKey(const QString& key);
    QString savedApiKey() const { return m_savedApiKey; }
    // Records a key the AI page stored: it is now the draft and the saved value, and the keyring
    // is read anew.
    void keySaved(const QString& key);
    // The AI page stored a provider and read its model: the previous draft is dropped and the
    // new provider's key is read from the keyring; until then the page shows none.
    void providerChosen(AIProvider provider, const QString& model);
    void setModelChoice(const QString& model);
    void setEffortChoice(const QString& effort);
    void setLocalModelChoice(const QString& model);
    bool keysLoading() const { return m_keysLoading; }
    const SettingsKeySnapshot& keys() const { return m_keys; }
    QString model() const { return m_model; }
    QString effort() const { return m_effort; }
    AIProvider provider() const { return m_provider; }
    QString localModel() const { return m_localModel; }
    QString locale() const { return m_locale; }
    void setLocale(const QString& locale);
    QString voiceIdentifier() const { return m_voiceIdentifier; }
    bool speakReplies() const { return m_speakReplies; }
    QString listeningSound() const { return m_listeningSound; }
    QString reminderSound() const { return m_reminderSound; }
    // The voice page's choices: the page's copy only; the voice section stores them.
    void setVoiceChoice(const QString& voiceIdentifier, SpeechSource source);
    void setSpeakRepliesChoice(bool speak);
    void setSoundChoice(bool reminder, const QString& sound);
    void setVoiceChatChoice(const QString& voice);
    void setHoveredVoiceID(std::optional<QString> id);
    QString speechEngine() const { return m_speechEngine; }
    void setSpeechEngine(const QString& engine);
    SpeechSource dictationSource() const { return m_dictationSource; }
    QString dictationModel() const { return m_dictationModel; }
    QString voiceChatVoice() const { return m_voiceChatVoice; }
    bool liveDictation() const { return m_liveDictation; }
    bool analyticsEnabled() const { return m_analyticsEnabled; }
    bool launchAtLogin() const { return m_launchAtLogin; }
    const DataTransferState& dataTransfer() const { return m_dataTransfer; }
    bool copiedCode() const { return m_copiedCode; }
    const ReportState& reportState() const { return m_reportState; }
    SpeechSource voiceSource() const { return m_voiceSource; }
    ActivityLogMode activityMode() const { return m_activityMode; }
    int activityRetention() const { return m_activityRetention; }
    QString activityExclusions() const { return m_activityExclusions; }
    void setActivityExclusions(const QString& text);
    QString savedExclusions() const { return m_savedExclusions; }
    const std::optional<ActivityStore::Stats>& activityStats() const { return m_activityStats; }
    // The installed voices' identifiers, and the voices themselves.
    QStringList voices() const;
    const QList<SpeechVoice>& systemVoices() const { return m_voices; }
    const std::vector<VoiceCatalog::Entry>& downloadableVoices() const { return m_downloadableVoices; }
    std::optional<QString> hoveredVoiceID() const { return m_hoveredVoiceID; }
    QString engineStatus() const { return m_engineStatus; }
    bool engineReady() const { return m_engineReady; }
    bool modelDownloadable() const { return m_modelDownloadable; }
    bool downloadingModel() const { return m_downloadingModel; }
    bool devMeetingRecording() const { return m_devMeetingRecording; }
    MeetingDetectionMode meetingDetection() const { return m_meetingDetection; }
    QString meetingModel() const { return m_meetingModel; }
    int meetingRetention() const { return m_meetingRetention; }
    bool meetingAutoSummarize() const { return m_meetingAutoSummarize; }
    bool meetingSeparateSpeakers() const { return m_meetingSeparateSpeakers; }
    QString meetingLanguage() const { return m_meetingLanguage; }
    const Personalization& personalization() const { return m_personalization; }
    // A saved profile: the drafts are compared with it from now on.
    void setPersonalization(const Personalization& profile);
    const std::optional<CustomPersonality>& draftPersonality() const { return m_draftPersonality; }
    void setDraftPersonality(std::optional<CustomPersonality> draft);
    QString nicknameDraft() const { return m_nicknameDraft; }
    void setNicknameDraft(const QString& text);
    QString occupationDraft() const { return m_occupationDraft; }
    void setOccupationDraft(const QString& text);
    QString traitsDraft() const { return m_traitsDraft; }
    void setTraitsDraft(const QString& text);
    QString aboutDraft() const { return m_aboutDraft; }
    void setAboutDraft(const QString& text);

    bool exitPrompt() const;
    bool apiKeyPrompt() const;
    const EditingEndMonitor& editingMonitor() const { return m_editingMonitor; }
    // The sections' models, made with the page.
    AIPageSection* ai() const { return m_ai.get(); }
    LocalModelsSection* localModels() const { return m_localModels.get(); }
    PersonalizationSection* personal() const { return m_personal.get(); }
    VoiceSection* voice() const { return m_voice.get(); }
    AppPageSection* app() const { return m_app.get(); }
    MeetingsSection* meetings() const { return m_meetings.get(); }
    ActivitySection* activity() const { return m_activity.get(); }
    LanguagesSection* languages() const { return m_languages.get(); }
    SupportSection* support() const { return m_support.get(); }
    PermissionsSection* permissionsPage() const { return m_permissionsPage.get(); }

    // The sections of the current category, top to bottom; "devMode" is read each time.
    Q_INVOKABLE QStringList detailSections() const;

    // Whether one of the six drafts differs from its saved value (exact text equality).
    bool hasUnsavedChanges() const;

    // The speech language's label among the speech locale options; the identifier itself when
    // no option has it.
    QString speechLanguageName() const;
    // The two jobs' identities: a change restarts the job.
    QString voiceListIdentity() const;
    QString engineStatusIdentity() const;
    // Recomputes the engine status; the dictation page calls it after a model download.
    QCoro::Task<void> refreshEngineStatus(CancelToken token = {});
    QCoro::Task<void> loadVoices(CancelToken token = {});
    // Completes once the running engine-status and voice-list jobs have ended.
    QCoro::Task<void> jobsFinished() const;
    // Completes once the keyring snapshot of this showing is in.
    QCoro::Task<void> keysRead() const;

    // The stored "speechEngine" value as the page reads it: cloud only with an OpenAI key.
    static SpeechEngineChoice engineChoice(const QString& value, bool hasOpenAIKey);
    // Cloud dictation with OpenAI when the stored engine reads as cloud with these keys.
    static SpeechSource dictationSourceFor(const QString& speechEngine, const SettingsKeySnapshot& keys);
    // The status row of an engine choice; modelState is read only for automatic and analyzer on
    // a system that has the analyzer.
    static EngineStatus engineStatusFor(SpeechEngineChoice choice, bool analyzerAvailable, int modelState);

Q_SIGNALS:
    void categoryChanged();
    void hoveredCategoryChanged();
    void draftsChanged();
    void keysChanged();
    void engineStatusChanged();
    void voicesChanged();
    void exitPromptChanged();
    void apiKeyPromptChanged();
    void aiChoiceChanged();
    void voiceChoiceChanged();
    void personalizationChanged();

private:
    // The pages drive their own values of the view.
    friend class ActivitySection;
    friend class AppPageSection;
    friend class LanguagesSection;
    friend class MeetingsSection;
    friend class SupportSection;

    int categoryValue() const { return int(category()); }
    void setCategoryValue(int value);
    int hoveredCategoryValue() const { return m_hoveredCategory ? int(*m_hoveredCategory) : -1; }
    void readKeys();
    void applyKeys(const SettingsKeySnapshot& keys);
    void setDraft(QString& draft, const QString& text);
    void draftEdited();
    void restartVoiceList();
    void restartEngineStatus(bool force);

    // Creator's inputs.
    AppState& m_state;
    Speaker* m_speaker = nullptr;
    PermissionStatus m_permissions;
    Actions m_actions;
    Services m_services;

    // View-local state, read once per showing.
    std::optional<SettingsCategory> m_hoveredCategory;
    AppLanguage m_language;
    QString m_apiKey;
    QString m_savedApiKey;
    QString m_model;
    QString m_effort;
    AIProvider m_provider = AIProvider::claude;
    QString m_localModel;
    QString m_locale;
    QString m_voiceIdentifier;
    bool m_speakReplies = true;
    QString m_listeningSound;
    QString m_reminderSound;
    QString m_speechEngine;
    SpeechSource m_dictationSource = SpeechSource::local();
    QString m_dictationModel;
    QString m_voiceChatVoice;
    bool m_liveDictation = true;
    bool m_analyticsEnabled = true;
    bool m_launchAtLogin = true;
    DataTransferState m_dataTransfer;
    bool m_copiedCode = false;
    ReportState m_reportState;
    SpeechSource m_voiceSource = SpeechSource::local();
    ActivityLogMode m_activityMode = ActivityLogMode::basic;
    int m_activityRetention = 90;
    QString m_activityExclusions;
    QString m_savedExclusions;
    std::optional<ActivityStore::Stats> m_activityStats;
    QList<SpeechVoice> m_voices;
    std::vector<VoiceCatalog::Entry> m_downloadableVoices;
    std::optional<QString> m_hoveredVoiceID;
    QString m_engineStatus;
    bool m_engineReady = false;
    bool m_modelDownloadable = false;
    bool m_downloadingModel = false;
    bool m_devMeetingRecording = false;
    MeetingDetectionMode m_meetingDetection = MeetingDetectionMode::off;
    QString m_meetingModel;
    int m_meetingRetention = 7;
    bool m_meetingAutoSummarize = true;
    bool m_meetingSeparateSpeakers = true;
    QString m_meetingLanguage;
    Personalization m_personalization;
    std::optional<CustomPersonality> m_draftPersonality;
    QString m_nicknameDraft;
    QString m_occupationDraft;
    QString m_traitsDraft;
    QString m_aboutDraft;

    EditingEndMonitor m_editingMonitor;
    bool m_appeared = false;
    bool m_publishedDirty = false;
    bool m_keysLoading = false;
    // Once the user chose a voice or source, a later keyring read no longer replaces it.
    bool m_voiceSourceChosen = false;
    SettingsKeySnapshot m_keys;
    Job m_keyJob;
    Job m_voiceJob;
    QString m_voiceIdentity;
    Job m_engineJob;
    QString m_engineIdentity;
    std::unique_ptr<AIPageSection> m_ai;
    std::unique_ptr<LocalModelsSection> m_localModels;
    std::unique_ptr<PersonalizationSection> m_personal;
    std::unique_ptr<VoiceSection> m_voice;
    std::unique_ptr<AppPageSection> m_app;
    std::unique_ptr<MeetingsSection> m_meetings;
    std::unique_ptr<ActivitySection> m_activity;
    std::unique_ptr<LanguagesSection> m_languages;
    std::unique_ptr<SupportSection> m_support;
    std::unique_ptr<PermissionsSection> m_permissionsPage;
};

} // namespace vorlex
