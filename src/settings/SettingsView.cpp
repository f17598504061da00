#include "settings/SettingsView.h"

#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "foundation/TextKey.h"
#include "platform/speech/AnalyzerBackend.h"
#include "state/AppState.h"
#include "voice/CloudVoice.h"
#include "voice/Speaker.h"
#include "voice/SpeechAnalyzerRecognizer.h"

#include <QtCore/QPointer>

#include <algorithm>

namespace vorlex {

namespace {

const QString kCategory = QStringLiteral("settingsCategory");

QString storedString(const SettingsStore& store, const char* key, const char* fallback)
{
    return store.string(QString::fromLatin1(key)).value_or(QString::fromLatin1(fallback));
}

QCoro::Task<QList<SpeechVoice>> speakerVoices(QString locale)
{
    co_return co_await Speaker::loadVoices(locale);
}

QCoro::Task<std::vector<VoiceCatalog::Entry>> catalogVoices(QString locale, QStringList installed, CancelToken token)
{
    co_return co_await VoiceCatalog::load(locale, installed, VoiceCatalog::catalogFolders(), token);
}

// Cloud for a stored cloud voice only while its provider's key exists; otherwise the system voices.
SpeechSource voiceSourceFor(const QString& voiceIdentifier, const SettingsKeySnapshot& keys)
{
    const std::optional<AIProvider> provider = CloudVoice::provider(voiceIdentifier);
    if (!provider)
        return SpeechSource::local();
    const bool hasKey = (*provider == AIProvider::openai && keys.hasOpenAIKey)
        || (*provider == AIProvider::gemini && keys.hasGeminiKey);
    return hasKey && !CloudVoice::voices(*provider).empty() ? SpeechSource::cloud(*provider) : SpeechSource::local();
}

} // namespace

SpeechSource SettingsView::dictationSourceFor(const QString& speechEngine, const SettingsKeySnapshot& keys)
{
    return engineChoice(speechEngine, keys.hasOpenAIKey) == SpeechEngineChoice::cloud
        ? SpeechSource::cloud(AIProvider::openai)
        : SpeechSource::local();
}

const QStringList& SettingsView::voiceChatVoices()
{
    static const QStringList names{
        QStringLiteral("marin"), QStringLiteral("cedar"), QStringLiteral("alloy"),   QStringLiteral("ash"),
        QStringLiteral("ballad"), QStringLiteral("coral"), QStringLiteral("echo"),   QStringLiteral("sage"),
        QStringLiteral("shimmer"), QStringLiteral("verse")};
    return names;
}

SettingsView::SettingsView(AppState& state, Speaker* speaker, PermissionStatus permissions, Actions actions,
                           Services services, QObject* parent)
    : QObject(parent), m_state(state), m_speaker(speaker), m_permissions(permissions),
      m_actions(std::move(actions)), m_services(std::move(services)), m_language(Localization::shared().current())
{
    if (!m_services.settings)
        m_services.settings = &AppSettings::shared();
    if (!m_services.analyzer)
        m_services.analyzer = std::make_shared<UnavailableAnalyzerBackend>();
    if (!m_services.loadVoices)
        m_services.loadVoices = [](QString locale, CancelToken) { return speakerVoices(locale); };
    if (!m_services.models)
        m_services.models = &LocalModelManager::shared();
    if (!m_services.loadCatalog)
        m_services.loadCatalog = [](QString locale, QStringList installed, CancelToken token) {
            return catalogVoices(locale, installed, token);
        };

    const AppSettings& settings = *m_services.settings;
    const SettingsStore& store = settings.defaults();
    m_provider = settings.provider();
    m_model = settings.model(m_provider);
    m_effort = storedString(store, "effort", defaultEffort);
    m_localModel = storedString(store, "localModel", defaultLocalModel);
    m_locale = settings.speechLocale();
    m_voiceIdentifier = storedString(store, "voiceIdentifier", "");
    m_speakReplies = store.boolean(QStringLiteral("speakReplies"));
    m_listeningSound = storedString(store, "listeningSound", "Blow");
    m_reminderSound = storedString(store, "reminderSound", "Glass");
    m_speechEngine = storedString(store, "speechEngine", "automatic");
    m_dictationModel = settings.dictationModel();
    const QString chatVoice = storedString(store, "voiceChatVoice", defaultVoiceChatVoice);
    m_voiceChatVoice = voiceChatVoices().contains(chatVoice) ? chatVoice : QString::fromLatin1(defaultVoiceChatVoice);
    m_liveDictation = store.boolean(QStringLiteral("liveDictation"));
    m_analyticsEnabled = store.boolean(QStringLiteral("analyticsEnabled"));
    m_launchAtLogin = store.boolean(QStringLiteral("launchAtLogin"));
    m_activityMode = settings.activityLogMode();
    m_activityRetention = int(std::max<int64_t>(1, store.integer(QStringLiteral("activityRetentionDays"))));
    m_activityExclusions = storedString(store, "activityExclusions", "");
    m_savedExclusions = m_activityExclusions;
    m_meetingDetection = settings.meetingDetectionMode();
    m_meetingModel = settings.meetingWhisperModel();
    m_meetingRetention = int(std::max<int64_t>(0, store.integer(QStringLiteral("meetingAudioRetentionDays"))));
    m_meetingAutoSummarize = store.boolean(QStringLiteral("meetingAutoSummarize"));
    m_meetingSeparateSpeakers = store.boolean(QStringLiteral("meetingSeparateSpeakers"));
    m_meetingLanguage = storedString(store, "meetingLanguage", "");
    m_personalization = settings.personalization();
    m_nicknameDraft = m_personalization.nickname;
    m_occupationDraft = m_personalization.occupation;
    m_traitsDraft = m_personalization.traits;
    m_aboutDraft = m_personalization.about;
    m_engineStatus = Localization::shared().string(QStringLiteral("settings.engine.status.reading"));
    // Until the keyring was read the sources assume no key, as a failed read would.
    applyKeys(SettingsKeySnapshot{});

    m_ai = std::make_unique<AIPageSection>(*this);
    m_localModels = std::make_unique<LocalModelsSection>(*this, *m_services.models);
    m_personal = std::make_unique<PersonalizationSection>(*this);
    m_voice = std::make_unique<VoiceSection>(*this);
    m_app = std::make_unique<AppPageSection>(*this);

    connect(&m_state, &AppState::permissionsChanged, this, [this] { m_permissions = m_state.permissions(); });
    connect(&m_state, &AppState::settingsExitPromptChanged, this, &SettingsView::exitPromptChanged);
    connect(&m_state, &AppState::apiKeyPromptChanged, this, &SettingsView::apiKeyPromptChanged);
    connect(&Localization::shared(), &Localization::languageChanged, this, [this] {
        m_language = Localization::shared().current();
        restartEngineStatus(false);
    });
    m_meetings = std::make_unique<MeetingsSection>(*this);
    m_activity = std::make_unique<ActivitySection>(*this, m_services.activityStore, m_services.activityLogger);
    m_languages = std::make_unique<LanguagesSection>(*this);
    m_permissionsPage = std::make_unique<PermissionsSection>(*this);
    m_support = std::make_unique<SupportSection>(*this);
}

SettingsView::SettingsView(AppState& state, Speaker* speaker, PermissionStatus permissions, Actions actions,
                           QObject* parent)
    : SettingsView(state, speaker, permissions, std::move(actions), Services{}, parent)
{
}

SettingsView::~SettingsView()
{
    // The sections go first: they watch this page.
    m_voice.reset();
    m_personal.reset();
    m_localModels.reset();
    m_ai.reset();
    m_keyJob.cancel();
    m_voiceJob.cancel();
    m_engineJob.cancel();
}

void SettingsView::appear(QQuickWindow* window)
{
    m_appeared = true;
    m_editingMonitor.install(window);
    m_publishedDirty = hasUnsavedChanges();
    m_state.setSettingsDirty(m_publishedDirty);
    readKeys();
    restartVoiceList();
    restartEngineStatus(true);
}

void SettingsView::disappear()
{
    m_appeared = false;
    m_editingMonitor.remove();
    m_keyJob.cancel();
    m_voiceJob.cancel();
    m_engineJob.cancel();
}

SettingsCategory SettingsView::category() const
{
    const std::optional<QString> stored = m_services.settings->defaults().string(kCategory);
    return (stored ? SettingsCategory::fromRawValue(*stored) : std::nullopt).value_or(SettingsCategory::ai);
}

void SettingsView::setCategory(SettingsCategory category)
{
    m_services.settings->defaults().set(kCategory, JSONValue(category.rawValue()));
    Q_EMIT categoryChanged();
    restartVoiceList();
}

void SettingsView::setCategoryValue(int value)
{
    if (value >= 0 && value < SettingsCategory::count)
        setCategory(SettingsCategory::allCases()[size_t(value)]);
}

void SettingsView::setHoveredCategory(bool hovering, int category)
{
    if (category < 0 || category >= SettingsCategory::count)
        return;
    const SettingsCategory row = SettingsCategory::allCases()[size_t(category)];
    if (hovering)
        m_hoveredCategory = row;
    else if (m_hoveredCategory == row)
        m_hoveredCategory.reset();
    else
        return;
    Q_EMIT hoveredCategoryChanged();
}

void SettingsView::setApiKey(const QString& key) { setDraft(m_apiKey, key); }

void SettingsView::setDraft(QString& draft, const QString& text)
{
    if (text == draft)
        return;
    draft = text;
    draftEdited();
}

void SettingsView::keySaved(const QString& key)
{
    m_savedApiKey = key;
    m_apiKey = key;
    draftEdited();
    readKeys();
}

void SettingsView::providerChosen(AIProvider provider, const QString& model)
{
    m_provider = provider;
    m_model = model;
    m_apiKey.clear();
    m_savedApiKey.clear();
    draftEdited();
    Q_EMIT aiChoiceChanged();
    readKeys();
}

void SettingsView::setModelChoice(const QString& model)
{
    m_model = model;
    Q_EMIT aiChoiceChanged();
}

void SettingsView::setEffortChoice(const QString& effort)
{
    m_effort = effort;
    Q_EMIT aiChoiceChanged();
}

void SettingsView::setLocalModelChoice(const QString& model)
{
    m_localModel = model;
    Q_EMIT aiChoiceChanged();
}

void SettingsView::setLocale(const QString& locale)
{
    if (locale == m_locale)
        return;
    m_locale = locale;
    restartVoiceList();
    restartEngineStatus(false);
}

void SettingsView::setSpeechEngine(const QString& engine)
{
    if (engine == m_speechEngine)
        return;
    m_speechEngine = engine;
    m_dictationSource = dictationSourceFor(m_speechEngine, m_keys);
    restartEngineStatus(false);
}

void SettingsView::setActivityExclusions(const QString& text) { setDraft(m_activityExclusions, text); }

void SettingsView::setPersonalization(const Personalization& profile)
{
    m_personalization = profile;
    Q_EMIT personalizationChanged();
    draftEdited();
}

void SettingsView::setDraftPersonality(std::optional<CustomPersonality> draft)
{
    m_draftPersonality = std::move(draft);
    Q_EMIT personalizationChanged();
}

void SettingsView::setVoiceChoice(const QString& voiceIdentifier, SpeechSource source)
{
    m_voiceIdentifier = voiceIdentifier;
    m_voiceSource = source;
    m_voiceSourceChosen = true;
    Q_EMIT voiceChoiceChanged();
}

void SettingsView::setSpeakRepliesChoice(bool speak)
{
    m_speakReplies = speak;
    Q_EMIT voiceChoiceChanged();
}

void SettingsView::setSoundChoice(bool reminder, const QString& sound)
{
    (reminder ? m_reminderSound : m_listeningSound) = sound;
    Q_EMIT voiceChoiceChanged();
}

void SettingsView::setVoiceChatChoice(const QString& voice)
{
    m_voiceChatVoice = voice;
    Q_EMIT voiceChoiceChanged();
}

void SettingsView::setHoveredVoiceID(std::optional<QString> id)
{
    if (id == m_hoveredVoiceID)
        return;
    m_hoveredVoiceID = std::move(id);
    Q_EMIT voiceChoiceChanged();
}

QStringList SettingsView::voices() const
{
    QStringList identifiers;
    for (const SpeechVoice& voice : m_voices)
        identifiers.push_back(voice.identifier);
    return identifiers;
}

void SettingsView::setNicknameDraft(const QString& text) { setDraft(m_nicknameDraft, text); }

void SettingsView::setOccupationDraft(const QString& text) { setDraft(m_occupationDraft, text); }

void SettingsView::setTraitsDraft(const QString& text) { setDraft(m_traitsDraft, text); }

void SettingsView::setAboutDraft(const QString& text) { setDraft(m_aboutDraft, text); }

bool SettingsView::exitPrompt() const { return m_state.settingsExitPrompt(); }

bool SettingsView::apiKeyPrompt() const { return m_state.apiKeyPrompt(); }

QStringList SettingsView::detailSections() const
{
    QStringList sections;
    auto add = [&sections](const char* name) { sections.append(QString::fromLatin1(name)); };
    switch (category()) {
    case SettingsCategory::ai:
        if (m_state.apiKeyPrompt() && m_provider != AIProvider::local && m_savedApiKey.isEmpty())
            add("apiKeyPromptCard");
        add("providerSection");
        if (m_provider == AIProvider::local) {
            add("localModelsSection");
        } else {
            add("modelSection");
            if (m_model != QLatin1String("gpt-realtime-2.1") && m_model != QLatin1String("gpt-realtime-2.1-mini"))
                add("effortSection");
        }
        break;
    case SettingsCategory::personalization:
        add("personalizationSection");
        break;
    case SettingsCategory::languages:
        add("languagesSection");
        break;
    case SettingsCategory::voice:
        add("voiceSection");
        break;
    case SettingsCategory::dictation:
        add("dictationSection");
        break;
    case SettingsCategory::meetings:
        add("meetingsSection");
        break;
    case SettingsCategory::activity:
        add("activityPane");
        break;
    case SettingsCategory::permissions:
        add("permissionsSection");
        break;
    case SettingsCategory::support:
        add("supportSection");
        break;
    case SettingsCategory::app:
        add("launchAtLoginCard");
        add("usageSection");
        add("dataCard");
        add("statisticsCard");
        if (m_services.settings->defaults().boolean(QStringLiteral("devMode")))
            add("developerCard");
        add("quitCard");
        break;
    }
    return sections;
}

bool SettingsView::hasUnsavedChanges() const
{
    return m_apiKey != m_savedApiKey || m_nicknameDraft != m_personalization.nickname
        || m_occupationDraft != m_personalization.occupation || m_traitsDraft != m_personalization.traits
        || m_aboutDraft != m_personalization.about || m_activityExclusions != m_savedExclusions;
}

void SettingsView::draftEdited()
{
    Q_EMIT draftsChanged();
    if (!m_appeared)
        return;
    const bool dirty = hasUnsavedChanges();
    if (dirty == m_publishedDirty)
        return;
    m_publishedDirty = dirty;
    m_state.setSettingsDirty(dirty);
    if (!dirty)
        m_state.setSettingsExitPrompt(false);
}

void SettingsView::readKeys()
{
    m_keysLoading = true;
    Q_EMIT keysChanged();
    m_keyJob.cancel();
    m_keyJob = Job::start([this](CancelToken token) -> QCoro::Task<void> {
        QPointer<SettingsView> self(this);
        const SettingsKeySnapshot keys = co_await SettingsKeySnapshot::load(*m_services.settings, m_provider);
        if (!self || token.isCancelled())
            co_return;
        applyKeys(keys);
        m_keysLoading = false;
        Q_EMIT keysChanged();
        restartEngineStatus(true);
    });
}

void SettingsView::applyKeys(const SettingsKeySnapshot& keys)
{
    m_keys = keys;
    // A key typed while the read was under way stays: the read only replaces an untouched draft.
    const bool edited = m_apiKey != m_savedApiKey;
    m_savedApiKey = keys.providerKey.value_or(QString());
    if (!edited)
        m_apiKey = m_savedApiKey;
    if (!m_voiceSourceChosen)
        m_voiceSource = voiceSourceFor(m_voiceIdentifier, keys);
    m_dictationSource = dictationSourceFor(m_speechEngine, keys);
    draftEdited();
    Q_EMIT voiceChoiceChanged();
}

QString SettingsView::speechLanguageName() const
{
    for (const OptionItem& option : AppSettings::speechLocaleOptions())
        if (option.id == m_locale)
            return option.label;
    return m_locale;
}

QString SettingsView::voiceListIdentity() const { return category().rawValue() + QLatin1Char('|') + m_locale; }

QString SettingsView::engineStatusIdentity() const
{
    return m_locale + m_speechEngine + Localization::shared().languageCode();
}

void SettingsView::restartVoiceList()
{
    if (!m_appeared)
        return;
    const QString identity = voiceListIdentity();
    if (identity == m_voiceIdentity && m_voiceJob.isValid())
        return;
    m_voiceIdentity = identity;
    m_voiceJob.cancel();
    m_voiceJob = Job::start([this](CancelToken token) { return loadVoices(token); });
}

void SettingsView::restartEngineStatus(bool force)
{
    if (!m_appeared)
        return;
    const QString identity = engineStatusIdentity();
    if (!force && identity == m_engineIdentity && m_engineJob.isValid())
        return;
    m_engineIdentity = identity;
    m_engineJob.cancel();
    m_engineJob = Job::start([this](CancelToken token) { return refreshEngineStatus(token); });
}

QCoro::Task<void> SettingsView::loadVoices(CancelToken token)
{
    if (category() != SettingsCategory::voice)
        co_return;
    QPointer<SettingsView> self(this);
    const QString locale = m_locale;
    const CatalogLoader loadCatalog = m_services.loadCatalog;
    QList<SpeechVoice> loaded = co_await m_services.loadVoices(locale, token);
    if (!self || token.isCancelled())
        co_return;
    m_voices = loaded;
    Q_EMIT voicesChanged();
    const QStringList voices = this->voices();
    std::vector<VoiceCatalog::Entry> downloadable = co_await loadCatalog(locale, voices, token);
    if (!self || token.isCancelled())
        co_return;
    // A voice that is installed is never offered for download, whatever the catalogue says.
    std::erase_if(downloadable, [&voices](const VoiceCatalog::Entry& entry) { return voices.contains(entry.id); });
    m_downloadableVoices = std::move(downloadable);
    Q_EMIT voicesChanged();
}

QCoro::Task<void> SettingsView::refreshEngineStatus(CancelToken token)
{
    QPointer<SettingsView> self(this);
    const SpeechEngineChoice choice = engineChoice(m_speechEngine, m_keys.hasOpenAIKey);
    const std::shared_ptr<AnalyzerBackend> analyzer = m_services.analyzer;
    const bool available = analyzer->isAvailable();
    int modelState = AnalyzerBackend::unsupported;
    if (available && (choice == SpeechEngineChoice::automatic || choice == SpeechEngineChoice::analyzer)) {
        modelState = co_await SpeechAnalyzerRecognizer::modelStatus(analyzer, m_locale);
        if (!self || token.isCancelled())
            co_return;
    }
    const EngineStatus status = engineStatusFor(choice, available, modelState);
    const Localization& texts = Localization::shared();
    m_engineStatus = status.key == QLatin1String("settings.engine.status.unsupported")
        ? texts.format(status.key, {speechLanguageName()})
        : texts.string(status.key);
    m_engineReady = status.ready;
    m_modelDownloadable = status.downloadable;
    Q_EMIT engineStatusChanged();
}

QCoro::Task<void> SettingsView::jobsFinished() const
{
    const Job voice = m_voiceJob;
    const Job engine = m_engineJob;
    if (voice.isValid())
        co_await voice.finished();
    if (engine.isValid())
        co_await engine.finished();
}

QCoro::Task<void> SettingsView::keysRead() const
{
    const Job keys = m_keyJob;
    if (keys.isValid())
        co_await keys.finished();
}

SpeechEngineChoice SettingsView::engineChoice(const QString& value, bool hasOpenAIKey)
{
    if (value == QLatin1String("analyzer"))
        return SpeechEngineChoice::analyzer;
    if (value == QLatin1String("classic"))
        return SpeechEngineChoice::classic;
    if (value == QLatin1String("cloud") && hasOpenAIKey)
        return SpeechEngineChoice::cloud;
    return SpeechEngineChoice::automatic;
}

SettingsView::EngineStatus SettingsView::engineStatusFor(SpeechEngineChoice choice, bool analyzerAvailable,
                                                         int modelState)
{
    switch (choice) {
    case SpeechEngineChoice::classic:
        return {QString::fromLatin1(textKey("settings.engine.status.classic")), true, false};
    case SpeechEngineChoice::cloud:
        return {QString::fromLatin1(textKey("settings.engine.status.cloud")), true, false};
    case SpeechEngineChoice::automatic:
    case SpeechEngineChoice::analyzer:
        break;
    }
    if (!analyzerAvailable)
        return {QString::fromLatin1(textKey("settings.engine.status.needsOS")), false, false};
    if (modelState <= AnalyzerBackend::unsupported)
        return {QString::fromLatin1(textKey("settings.engine.status.unsupported")), false, false};
    if (modelState == AnalyzerBackend::supported)
        return choice == SpeechEngineChoice::analyzer
            ? EngineStatus{QString::fromLatin1(textKey("settings.engine.status.downloadable")), false, true}
            : EngineStatus{QString::fromLatin1(textKey("settings.engine.status.optional")), false, true};
    if (modelState == AnalyzerBackend::downloading)
        return {QString::fromLatin1(textKey("settings.engine.status.downloading")), false, false};
    return {QString::fromLatin1(textKey("settings.engine.status.ready")), true, false};
}

} // namespace vorlex
