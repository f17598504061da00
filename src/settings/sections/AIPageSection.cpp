#include "settings/sections/AIPageSection.h"

#include "foundation/AppSettings.h"
#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "settings/SettingsKeySnapshot.h"
#include "settings/SettingsView.h"
#include "settings/sections/SettingsChoices.h"
#include "state/AppState.h"

#include <QtGui/QFont>

namespace vorlex {

AIPageSection::AIPageSection(SettingsView& view, QObject* parent) : QObject(parent), m_view(&view)
{
    connect(&view, &SettingsView::draftsChanged, this, &AIPageSection::changed);
    connect(&view, &SettingsView::keysChanged, this, &AIPageSection::changed);
    connect(&view, &SettingsView::aiChoiceChanged, this, &AIPageSection::changed);
    connect(&view, &SettingsView::apiKeyPromptChanged, this, &AIPageSection::changed);
    // The model tiers, the key link and the local card's title are made here in the interface
    // language, not by a binding on it.
    connect(&Localization::shared(), &Localization::languageChanged, this, [this] {
        Q_EMIT changed();
        Q_EMIT providerCardsChanged();
    });
}

AIPageSection::~AIPageSection() { m_saveJob.cancel(); }

void AIPageSection::saveAPIKey()
{
    if (m_saving || !m_view)
        return;
    AppSettings& settings = *m_view->services().settings;
    const QString key = m_view->apiKey().trimmed();
    const AIProvider provider = settings.provider();
    m_saveFailed = false;
    // Local has no key, and an empty draft over no saved key has nothing to delete.
    if (provider == AIProvider::local || (key.isEmpty() && m_view->savedApiKey().isEmpty())) {
        m_view->setApiKey(m_view->savedApiKey());
        Q_EMIT changed();
        return;
    }
    m_saving = true;
    Q_EMIT changed();
    m_saveJob = Job::start([this, provider, key](CancelToken token) -> QCoro::Task<void> {
        QPointer<AIPageSection> self(this);
        const bool stored = co_await SettingsKeySnapshot::store(provider, key);
        // The page closed while the keyring waited: nothing is left to show the result on.
        if (!self || !m_view || token.isCancelled())
            co_return;
        m_saving = false;
        if (stored)
            keyStored(key);
        else
            m_saveFailed = true;
        Q_EMIT changed();
    });
}

void AIPageSection::keyStored(const QString& key)
{
    m_view->keySaved(key);
    if (!key.isEmpty())
        m_view->state().setApiKeyPrompt(false);
    Q_EMIT changed();
}

void AIPageSection::selectProvider(int provider)
{
    const auto& cases = AIProvider::allCases();
    if (provider >= 0 && size_t(provider) < cases.size())
        selectProvider(cases[size_t(provider)]);
}

void AIPageSection::selectProvider(AIProvider provider)
{
    if (m_saving || !m_view || provider == m_view->provider())
        return;
    AppSettings& settings = *m_view->services().settings;
    settings.setProvider(provider);
    m_saveFailed = false;
    m_view->providerChosen(provider, settings.model(settings.provider()));
}

void AIPageSection::setModel(const QString& id)
{
    if (!m_view)
        return;
    AppSettings& settings = *m_view->services().settings;
    settings.setModel(id, settings.provider());
    m_view->setModelChoice(id);
}

void AIPageSection::setEffort(const QString& id)
{
    if (!m_view)
        return;
    m_view->services().settings->defaults().set(QStringLiteral("effort"), JSONValue(id));
    m_view->setEffortChoice(id);
}

bool AIPageSection::promptShown() const
{
    return m_view && m_view->state().apiKeyPrompt() && m_view->provider() != AIProvider::local
        && m_view->savedApiKey().isEmpty();
}

bool AIPageSection::isAPIKeyMissing() const
{
    return m_view && m_view->provider() != AIProvider::local && m_view->savedApiKey().isEmpty();
}

bool AIPageSection::effortShown() const
{
    return m_view && m_view->provider() != AIProvider::local && !AppSettings::isRealtimeModel(m_view->model());
}

AIPageSection::Status AIPageSection::status() const
{
    if (m_saveFailed)
        return Status::saveFailed;
    return m_view && !m_view->savedApiKey().isEmpty() ? Status::saved : Status::missing;
}

QString AIPageSection::statusKey() const
{
    switch (status()) {
    case Status::saved: return QStringLiteral("settings.api.saved");
    case Status::missing: return QStringLiteral("settings.api.missing");
    case Status::saveFailed: return QStringLiteral("settings.api.saveFailed");
    }
    return {};
}

QString AIPageSection::promptBody(const QString&) const
{
    const Localization& texts = Localization::shared();
    return texts.format(QStringLiteral("apiKey.prompt.body"), {texts.string(QStringLiteral("common.save"))});
}

QString AIPageSection::keyFieldTitle(const QString&) const
{
    return Localization::shared().format(QStringLiteral("settings.api.title"), {providerName()});
}

bool AIPageSection::keyDirty() const { return m_view && m_view->apiKey() != m_view->savedApiKey(); }

QString AIPageSection::effortCaption(const QString&) const
{
    const QString caption = Localization::shared().string(QStringLiteral("settings.effort.caption"));
    if (!m_view)
        return caption;
    for (const OptionItem& option : AppSettings::effortOptions()) {
        if (option.id != m_view->effort())
            continue;
        const QString detail = optionDetail(option.label);
        return detail.isEmpty() ? caption : detail + QStringLiteral(". ") + caption;
    }
    return caption;
}

int AIPageSection::providerValue() const { return m_view ? int(AIProvider::Value(m_view->provider())) : 0; }

bool AIPageSection::isLocal() const { return m_view && m_view->provider() == AIProvider::local; }

QString AIPageSection::providerName() const { return m_view ? m_view->provider().displayName() : QString(); }

QString AIPageSection::placeholder() const { return m_view ? keyPlaceholder(m_view->provider()) : QString(); }

QUrl AIPageSection::console() const { return m_view ? consoleUrl(m_view->provider()) : QUrl(); }

QString AIPageSection::consoleText() const { return m_view ? linkText(m_view->provider()) : QString(); }

QString AIPageSection::model() const { return m_view ? m_view->model() : QString(); }

QString AIPageSection::effort() const { return m_view ? m_view->effort() : QString(); }

bool AIPageSection::realtimeModel() const { return AppSettings::isRealtimeModel(model()); }

QVariantList AIPageSection::modelChoices() const
{
    return m_view ? choiceVariants(AppSettings::modelOptions(m_view->services().settings->provider())) : QVariantList();
}

QVariantList AIPageSection::effortChoices() const { return choiceVariants(AppSettings::effortOptions()); }

QVariantList AIPageSection::providerCards()
{
    QVariantList cards;
    for (AIProvider provider : AIProvider::cloudCases())
        cards.append(QVariantMap{{QStringLiteral("provider"), int(AIProvider::Value(provider))},
                                 {QStringLiteral("title"), provider.displayName()}});
    cards.append(QVariantMap{{QStringLiteral("provider"), int(AIProvider::local)},
                             {QStringLiteral("title"), Localization::shared().string(QStringLiteral("settings.ai.tier.local"))}});
    return cards;
}

QColor AIPageSection::statusColour() const
{
    return status() == Status::saved ? QColor::fromRgb(48, 209, 88) : QColor::fromRgb(255, 159, 10);
}

QString AIPageSection::statusSymbol() const
{
    return status() == Status::saved ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("exclamationmark.circle.fill");
}

QColor AIPageSection::cardFill(bool selected) { return QColor::fromRgbF(1, 1, 1, selected ? 0.16f : 0.05f); }

QColor AIPageSection::cardStroke(bool selected) { return QColor::fromRgbF(1, 1, 1, selected ? 0.24f : 0.09f); }

int AIPageSection::cardTitleWeight(bool selected) { return selected ? QFont::Medium : QFont::Normal; }

QCoro::Task<void> AIPageSection::saveFinished() const
{
    if (m_saveJob.isValid())
        co_await m_saveJob.finished();
}

QString AIPageSection::keyPlaceholder(AIProvider provider)
{
    switch (provider) {
    case AIProvider::claude: return QStringLiteral("sk-ant-...");
    case AIProvider::openai: return QStringLiteral("sk-...");
    case AIProvider::gemini: return QStringLiteral("AIza...");
    case AIProvider::grok: return QStringLiteral("xai-...");
    case AIProvider::local: return {};
    }
    return {};
}

QUrl AIPageSection::consoleUrl(AIProvider provider)
{
    switch (provider) {
    case AIProvider::claude: return QUrl(QStringLiteral("https://console.anthropic.com/settings/keys"));
    case AIProvider::openai: return QUrl(QStringLiteral("https://platform.openai.com/api-keys"));
    case AIProvider::gemini: return QUrl(QStringLiteral("https://aistudio.google.com/apikey"));
    case AIProvider::grok: return QUrl(QStringLiteral("https://console.x.ai"));
    case AIProvider::local: return {};
    }
    return {};
}

QString AIPageSection::linkText(AIProvider provider)
{
    const QUrl url = consoleUrl(provider);
    if (url.isEmpty())
        return {};
    return Localization::shared().format(QStringLiteral("settings.api.link"), {url.host()});
}

} // namespace vorlex
