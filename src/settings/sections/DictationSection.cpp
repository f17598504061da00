#include "settings/sections/DictationSection.h"

#include "foundation/AppError.h"
#include "foundation/AppSettings.h"
#include "foundation/JSONValue.h"
#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "platform/keyboard/KeyCaps.h"
#include "platform/speech/AnalyzerBackend.h"
#include "settings/SettingsView.h"
#include "settings/rows/SettingsRowsLook.h"
#include "settings/sections/PermissionsSection.h"
#include "settings/sections/SettingsChoices.h"
#include "voice/SpeechAnalyzerRecognizer.h"

namespace vorlex {

namespace {

QString text(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

const QString kLocal = QStringLiteral("local");
const QString kOpenAI = QStringLiteral("openai");

} // namespace

DictationSection::DictationSection(SettingsView& view, QObject* parent) : QObject(parent), m_view(&view)
{
    connect(&Localization::shared(), &Localization::languageChanged, this, &DictationSection::changed);
    connect(&view, &SettingsView::keysChanged, this, &DictationSection::changed);
    connect(&view, &SettingsView::engineStatusChanged, this, &DictationSection::changed);
}

DictationSection::~DictationSection() { m_download.cancel(); }

QString DictationSection::holdKey() const { return gestureKey("settings.dictation.hold.key"); }

QString DictationSection::tapKey() const { return gestureKey("settings.dictation.tap.key"); }

QString DictationSection::gestureKey(const char* key) const
{
    if (!m_view)
        return {};
    // Dictation is Fn with Control, and Fn is a setting here: the caps name the keys in use.
    const KeyMap keys = KeyMap::fromSettings(m_view->services().settings->defaults());
    return Localization::shared().format(QString::fromLatin1(key), {KeyCaps::label(KeyRole::fn, keys) + QStringLiteral(" + ")
                                                                    + KeyCaps::label(KeyRole::control, keys)});
}

QString DictationSection::caption() const
{
    return m_view ? Localization::shared().format(QStringLiteral("settings.dictation.caption"), {m_view->speechLanguageName()})
                  : QString();
}

bool DictationSection::liveDictation() const { return m_view && m_view->liveDictation(); }

QString DictationSection::source() const
{
    return m_view && m_view->dictationSource().provider() ? kOpenAI : kLocal;
}

QVariantList DictationSection::sourceChoices() const
{
    QVariantMap openai{{QStringLiteral("value"), kOpenAI},
                       {QStringLiteral("title"), QStringLiteral("OpenAI")},
                       {QStringLiteral("detail"), text("settings.dictation.provider.openai")}};
    return {choiceEntry(kLocal, "settings.speech.source.local"), openai};
}

QString DictationSection::engine() const { return m_view ? m_view->speechEngine() : QString(); }

QVariantList DictationSection::engineChoices() const
{
    QList<OptionItem> options = AppSettings::speechEngineOptions();
    options.removeIf([](const OptionItem& option) { return option.id == QLatin1String("cloud"); });
    return choiceVariants(options);
}

QString DictationSection::model() const { return m_view ? m_view->dictationModel() : QString(); }

QVariantList DictationSection::modelChoices() const
{
    return choiceVariants({OptionItem{QStringLiteral("gpt-live-transcribe"), text("settings.dictation.model.live")},
                           OptionItem{QStringLiteral("gpt-transcribe"), text("settings.dictation.model.batch")}});
}

bool DictationSection::showsModelField() const
{
    return m_view && m_view->dictationSource().provider() && m_view->keys().hasOpenAIKey;
}

bool DictationSection::needsKey() const
{
    return m_view && m_view->dictationSource().provider() && !m_view->keys().hasOpenAIKey;
}

QString DictationSection::needsKeyText() const
{
    return Localization::shared().format(QStringLiteral("settings.dictation.needsKey"), {AIProvider(AIProvider::openai).displayName()});
}

QString DictationSection::needsKeyAction() const
{
    return Localization::shared().format(QStringLiteral("settings.cloud.needsKey.action"), {text("settings.category.ai")});
}

QString DictationSection::status() const { return m_view ? m_view->engineStatus() : QString(); }

bool DictationSection::ready() const { return m_view && m_view->engineReady(); }

QString DictationSection::statusSymbol() const
{
    return ready() ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("info.circle.fill");
}

QColor DictationSection::statusColour() const
{
    return ready() ? PermissionsSection::grantedColour() : SettingsRowsLook::noticeColour();
}

bool DictationSection::downloadShown() const { return m_view && m_view->modelDownloadable(); }

bool DictationSection::downloading() const { return m_view && m_view->downloadingModel(); }

QString DictationSection::downloadTitle() const
{
    return downloading() ? text("settings.dictation.engine.downloading") : text("settings.dictation.engine.download");
}

void DictationSection::setLiveDictation(bool on)
{
    if (!m_view)
        return;
    m_view->m_liveDictation = on;
    m_view->services().settings->defaults().set(QStringLiteral("liveDictation"), JSONValue(on));
    Q_EMIT changed();
}

void DictationSection::selectSource(const QString& source)
{
    if (!m_view || source == this->source() || (source != kLocal && source != kOpenAI))
        return;
    m_view->m_dictationSourceChosen = true;
    if (source == kLocal) {
        m_view->m_dictationSource = SpeechSource::local();
        storeEngine(QStringLiteral("automatic"));
    } else {
        m_view->m_dictationSource = SpeechSource::cloud(AIProvider::openai);
        // Without a key nothing is stored: the engine stays as it is and the card asks for one.
        if (m_view->keys().hasOpenAIKey)
            storeEngine(QStringLiteral("cloud"));
    }
    Q_EMIT changed();
}

void DictationSection::setEngine(const QString& engine)
{
    if (!m_view || engine == m_view->speechEngine())
        return;
    storeEngine(engine);
    Q_EMIT changed();
}

void DictationSection::setModel(const QString& model)
{
    if (!m_view || model == m_view->dictationModel())
        return;
    m_view->m_dictationModel = model;
    m_view->services().settings->defaults().set(QStringLiteral("dictationModel"), JSONValue(model));
    Q_EMIT changed();
}

void DictationSection::ensureCloudEngine()
{
    if (!m_view
        || SettingsView::engineChoice(m_view->speechEngine(), m_view->keys().hasOpenAIKey) == SpeechEngineChoice::cloud)
        return;
    storeEngine(QStringLiteral("cloud"));
    Q_EMIT changed();
}

void DictationSection::modelFieldShown()
{
    QMetaObject::invokeMethod(this, &DictationSection::ensureCloudEngine, Qt::QueuedConnection);
}

void DictationSection::download()
{
    if (!m_view || m_view->downloadingModel())
        return;
    m_download = Job::start([this](CancelToken) { return downloadSpeechModelTask(); });
}

void DictationSection::showAIPage()
{
    if (m_view)
        m_view->setCategory(SettingsCategory::ai);
}

QCoro::Task<void> DictationSection::downloadSpeechModelTask()
{
    QPointer<SettingsView> view = m_view;
    if (!view)
        co_return;
    const std::shared_ptr<AnalyzerBackend> analyzer = view->services().analyzer;
    if (!analyzer->isAvailable())
        co_return;
    QPointer<DictationSection> self(this);
    view->m_downloadingModel = true;
    Q_EMIT changed();
    std::exception_ptr failure;
    try {
        co_await SpeechAnalyzerRecognizer::installModel(analyzer, view->locale());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!view)
        co_return;
    if (!failure) {
        co_await view->refreshEngineStatus();
        if (!view)
            co_return;
    } else {
        // The status keeps its readiness and the button stays, so the download can be tried again.
        view->m_engineStatus = Localization::shared().format(QStringLiteral("settings.engine.status.failed"),
                                                             {errorDescription(failure)});
    }
    view->m_downloadingModel = false;
    Q_EMIT view->engineStatusChanged();
    if (self)
        Q_EMIT changed();
}

QCoro::Task<void> DictationSection::downloadFinished() const
{
    const Job download = m_download;
    if (download.isValid())
        co_await download.finished();
}

void DictationSection::storeEngine(const QString& engine)
{
    m_view->services().settings->defaults().set(QStringLiteral("speechEngine"), JSONValue(engine));
    m_view->setSpeechEngine(engine);
}

} // namespace vorlex
