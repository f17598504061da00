/*
 * Picks an engine for each dictation, runs it and falls back to the classic one when another fails
 * to start. start() reads the setting, wires the engine's callbacks to the service's own and keeps
 * the engine as the active one for stop() and cancel(). Whether the analyzer may be used is
 * decided beforehand by prepare(), which checks its model for one locale in the background; until
 * that has succeeded, the classic engine takes its place. A session token, raised by start() and
 * cancel(), keeps a stop that is still waiting from altering a newer session.
 */
#include "voice/SpeechService.h"

#include "foundation/AppError.h"
#include "foundation/AppSettings.h"
#include "foundation/SettingsStore.h"
#include "foundation/Executor.h"
#include "foundation/Job.h"
#include "foundation/Log.h"
#include "foundation/OneShot.h"
#include "voice/CloudTranscriber.h"
#include "voice/SpeechAnalyzerRecognizer.h"

namespace vorlex {

SpeechEngineFactory SpeechEngineFactory::platform()
{
    SpeechEngineFactory factory;
    factory.classic = [] { return std::make_shared<SpeechRecognizer>(); };
    factory.analyzer = std::make_shared<UnavailableAnalyzerBackend>();
    factory.cloud = [] { return std::make_shared<CloudTranscriber>(); };
    return factory;
}

SpeechService::SpeechService(QObject* parent) : SpeechService(SpeechEngineFactory::platform(), parent) {}

// The classic engine is built at once, so its factory function must be set; the other two are
// built on first use and may be missing.
SpeechService::SpeechService(SpeechEngineFactory factory, QObject* parent)
    : QObject(parent), m_factory(std::move(factory)), m_classic(m_factory.classic())
{
}

SpeechService::~SpeechService() = default;

SpeechEngineChoice SpeechService::choice() const
{
    // Read afresh on each call, so a changed setting applies from the next start. Cloud is
    // returned only if the factory can build it, which start() relies on when it calls
    // m_factory.cloud() unchecked.
    const SpeechEngineChoice chosen = engineChoice(
        AppSettings::shared().defaults().string(QStringLiteral("speechEngine")).value_or(QStringLiteral("automatic")));
    if (chosen == SpeechEngineChoice::cloud && !m_factory.cloud)
        return SpeechEngineChoice::automatic;
    return chosen;
}

// Null when there is no analyzer backend; start() then takes the classic engine.
std::shared_ptr<TranscriptionEngine> SpeechService::modernEngine()
{
    if (!m_modern && m_factory.analyzer)
        m_modern = std::make_shared<SpeechAnalyzerRecognizer>(m_factory.analyzer);
    return m_modern;
}

void SpeechService::forwardInto(TranscriptionEngine& engine)
{
    // Copied at this moment, so a later change reaches the engine at the next start. The callbacks
    // below are looked up on each call instead, and do nothing once the service is gone, since an
    // engine can outlive it during a stop.
    engine.setConcealsTranscript(concealTranscript);
    const QPointer<SpeechService> self(this);
    engine.setOnPartial([self](const QString& text) {
        if (self && self->onPartial)
            self->onPartial(text);
    });
    engine.setOnLevel([self](float level) {
        if (self && self->onLevel)
            self->onLevel(level);
    });
}

void SpeechService::start(const QString& localeIdentifier)
{
    m_lastErrorMessage.reset();
    if (!m_preparedLocale || *m_preparedLocale != localeIdentifier) {
        // The old answer was for another locale.
        m_analyzerReady = false;
        // The job runs after this start has returned: this run cannot use the analyzer.
        Job::start([self = QPointer<SpeechService>(this), localeIdentifier](CancelToken) -> QCoro::Task<void> {
            if (self)
                co_await self->prepare(localeIdentifier);
        });
    }

    const SpeechEngineChoice chosen = choice();
    std::shared_ptr<TranscriptionEngine> engine;
    if (chosen == SpeechEngineChoice::classic) {
        engine = m_classic;
    } else if (chosen == SpeechEngineChoice::cloud) {
        if (!m_cloud)
            m_cloud = m_factory.cloud();
        engine = m_cloud;
    } else {
        // Automatic and analyzer both end up here, and differ only in that an explicit wish for
        // the analyzer is logged when it cannot be met.
        if (m_analyzerReady)
            engine = modernEngine();
        if (!engine) {
            engine = m_classic;
            if (chosen == SpeechEngineChoice::analyzer)
                logInfo(QStringLiteral("Yeni motorun dil modeli hazır değil — klasik motorla devam ediliyor."));
        }
    }

    forwardInto(*engine);
    m_active = engine;
    // Raised before the engine starts, so that an earlier stop() resuming later does not clear the
    // new m_active.
    ++m_sessionToken;
    try {
        engine->start(localeIdentifier);
    } catch (const AppError& error) {
        // The classic engine is the last resort, so its own failure goes to the caller.
        if (engine == m_classic) {
            m_active.reset();
            throw;
        }
        logError(QStringLiteral("Yeni motor başlatılamadı, klasik motora düşülüyor: ") + error.localizedDescription());
        // The callbacks were given to the engine that failed; the classic one needs them too, with
        // the current conceal setting.
        forwardInto(*m_classic);
        m_active = m_classic;
        try {
            m_classic->start(localeIdentifier);
        } catch (const AppError&) {
            // No engine runs: a stop must not hand back the classic engine's text of an
            // earlier run.
            m_active.reset();
            throw;
        }
    }
}

QCoro::Task<QString> SpeechService::stop()
{
    if (!m_active)
        co_return QString();
    // Holds the engine through the wait, even if the service goes away or takes another engine
    // meanwhile.
    const std::shared_ptr<TranscriptionEngine> engine = m_active;
    const qint64 token = m_sessionToken;
    const QPointer<SpeechService> self(this);
    const QString text = co_await engine->stop();
    if (self && self->m_sessionToken == token) {
        // Asked only after the wait, because the engine may record an error while it finishes. If
        // a start or cancel came in between, the text is still returned but the service's state is
        // left alone.
        self->m_lastErrorMessage = engine->lastErrorMessage();
        self->m_active.reset();
    }
    co_return text;
}

void SpeechService::cancel()
{
    // Read before the engine is released. The raised token keeps a stop still waiting from
    // replacing this message.
    m_lastErrorMessage = m_active ? m_active->lastErrorMessage() : std::nullopt;
    if (m_active)
        m_active->cancel();
    m_active.reset();
    ++m_sessionToken;
}

QCoro::Task<void> SpeechService::prepare(QString localeIdentifier)
{
    // One preparation at a time: a call for another locale returns at once without queuing.
    // m_preparedLocale then differs from that locale, so the next start with it prepares again.
    if (m_preparing)
        co_return;
    m_preparing = true;
    const Job job = Job::start([self = QPointer<SpeechService>(this), localeIdentifier](CancelToken) -> QCoro::Task<void> {
        // Posted: the job runs after the caller's current work, a start included.
        OneShot<> posted;
        postTo(mainThreadContext(), [posted]() mutable { posted.resume(); });
        co_await posted;
        co_await prepareJob(self, localeIdentifier);
    });
    co_await job.finished();
}

QCoro::Task<void> SpeechService::prepareJob(QPointer<SpeechService> self, QString locale)
{
    if (!self)
        co_return;
    // Noted before the outcome is known, so a locale that turns out not to be ready is not checked
    // again by every start.
    self->m_preparedLocale = locale;
    // The classic engine's model (tens of megabytes) loads with its first run, on the decoder's
    // thread while the run records, so a program that is never asked to listen never holds it.
    const SpeechEngineChoice chosen = self->choice();
    // A copy, because the service may be destroyed during the waits below; until self is tested
    // again only locals are used.
    const std::shared_ptr<AnalyzerBackend> backend = self->m_factory.analyzer;
    bool ready = false;
    try {
        if (backend && (chosen == SpeechEngineChoice::automatic || chosen == SpeechEngineChoice::analyzer)) {
            int status = co_await SpeechAnalyzerRecognizer::modelStatus(backend, locale);
            if (status == AnalyzerBackend::installed) {
                ready = true;
                logInfo(QStringLiteral("Yeni dikte motoru hazır (%1).").arg(locale));
            } else if (status == AnalyzerBackend::unsupported) {
                // A missing model is installed only for an explicit analyzer choice; automatic
                // never starts a download and stays with the classic engine.
                logInfo(QStringLiteral("Yeni dikte motoru %1 dilini desteklemiyor — klasik motor kullanılacak.").arg(locale));
            } else if (chosen == SpeechEngineChoice::analyzer) {
                logInfo(QStringLiteral("Yeni dikte motorunun dil modeli eksik — indirme başlatılıyor."));
                try {
                    co_await SpeechAnalyzerRecognizer::installModel(backend, locale);
                } catch (...) {
                    // The status asked next decides.
                }
                status = co_await SpeechAnalyzerRecognizer::modelStatus(backend, locale);
                ready = status == AnalyzerBackend::installed;
            }
        }
    } catch (...) {
        ready = false;
    }
    if (!self)
        co_return;
    // Reached after a failed check too, since the catch above swallows it; otherwise m_preparing
    // would stay true and block every later preparation.
    self->m_analyzerReady = ready;
    self->m_preparing = false;
}

} // namespace vorlex
