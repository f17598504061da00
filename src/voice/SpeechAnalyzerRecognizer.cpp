#include "voice/SpeechAnalyzerRecognizer.h"

#include "foundation/AppError.h"
#include "foundation/Clock.h"
#include "foundation/Executor.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "platform/audio/Resampler.h"
#include "voice/AudioLevel.h"
#include "voice/SoundServerFailure.h"
#include "voice/Transcript.h"

#include <cmath>

namespace vorlex {
namespace {

QString analyzerText(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

QString analyzerErrorText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AnalyzerError& failure) {
        if (failure.domain() == AnalyzerError::Domain::network)
            return analyzerText("error.speech.modelDownload");
        return Localization::shared().format(QStringLiteral("error.speech.newEngineFailed"), {qint64(failure.code())});
    } catch (...) {
        return Localization::shared().format(QStringLiteral("error.speech.newEngineFailed"), {qint64(0)});
    }
}

QString analyzerErrorDescription(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AnalyzerError& failure) {
        return failure.description();
    } catch (...) {
        return errorDescription(error);
    }
}

QString localeKey(QString identifier) { return identifier.replace(QLatin1Char('-'), QLatin1Char('_')).toLower(); }

} // namespace

SpeechAnalyzerRecognizer::SpeechAnalyzerRecognizer(std::shared_ptr<AnalyzerBackend> backend, QObject* parent)
    : QObject(parent), m_backend(std::move(backend))
{
}

SpeechAnalyzerRecognizer::~SpeechAnalyzerRecognizer()
{
    m_engine.stop();
    if (m_rawContinuation)
        m_rawContinuation->close();
    if (m_inputContinuation)
        m_inputContinuation->close();
    m_pumpTask.cancel();
    m_resultsTask.cancel();
}

std::optional<QString> SpeechAnalyzerRecognizer::matchLocale(const QStringList& supported, const QString& identifier)
{
    const QString key = localeKey(identifier);
    for (const QString& locale : supported) {
        if (localeKey(locale) == key)
            return locale;
    }
    return std::nullopt;
}

qsizetype SpeechAnalyzerRecognizer::conversionCapacity(double targetRate, double bufferRate, qsizetype frames)
{
    return qsizetype(std::ceil(targetRate / bufferRate * double(frames))) + 1024;
}

std::optional<AnalyzerBuffer> SpeechAnalyzerRecognizer::convert(Resampler& converter, const AnalyzerBuffer& buffer)
{
    const qsizetype capacity = conversionCapacity(converter.outputRate(), buffer.sampleRate, qsizetype(buffer.samples.size()));
    std::vector<int16_t> output(static_cast<size_t>(capacity));
    const auto frames = converter.process(buffer.samples, output);
    if (!frames || *frames == 0)
        return std::nullopt;
    AnalyzerBuffer converted{converter.outputRate(), std::vector<float>(*frames)};
    for (size_t i = 0; i < *frames; ++i)
        converted.samples[i] = float(output[i]) / 32768.0f;
    return converted;
}

QCoro::Task<int> SpeechAnalyzerRecognizer::modelStatus(std::shared_ptr<AnalyzerBackend> backend, QString localeIdentifier)
{
    if (!backend->isAvailable())
        co_return AnalyzerBackend::unsupported;
    const auto locale = matchLocale(backend->supportedLocales(), localeIdentifier);
    if (!locale)
        co_return AnalyzerBackend::unsupported;
    const int status = co_await backend->modelStatus(*locale);
    co_return status >= AnalyzerBackend::unsupported && status <= AnalyzerBackend::installed ? status
                                                                                             : AnalyzerBackend::unsupported;
}

QCoro::Task<void> SpeechAnalyzerRecognizer::installModel(std::shared_ptr<AnalyzerBackend> backend, QString localeIdentifier)
{
    const auto locale = matchLocale(backend->supportedLocales(), localeIdentifier);
    if (!locale)
        throw AppError(analyzerText("error.speech.newEngineNoLocale"));
    co_await assetStep(*backend, *locale);
}

QCoro::Task<void> SpeechAnalyzerRecognizer::assetStep(AnalyzerBackend& backend, QString locale)
{
    try {
        co_await backend.reserve(locale);
    } catch (...) {
        // A reservation only keeps the model around; the run goes on without one.
    }
    if (const bool needed = co_await backend.needsInstallation(locale); !needed)
        co_return;
    logInfo(QStringLiteral("Dikte dil modeli indiriliyor…"));
    co_await backend.downloadAndInstall(locale);
    logInfo(QStringLiteral("Dikte dil modeli kuruldu."));
}

void SpeechAnalyzerRecognizer::start(const QString& localeIdentifier)
{
    if (m_isRunning)
        return;
    // The Linux desktop asks no per-application microphone permission.
    if (!m_backend->isAvailable())
        throw AppError(analyzerText("error.speech.newEngineUnsupported"));
    m_finalizedText.clear();
    m_volatileText.clear();
    m_latestTranscript.clear();
    m_lastErrorMessage.reset();
    ++m_generation;
    // What an earlier run left (it failed, or its stop is still finalising) can change nothing
    // any more; it ends now instead of waiting for results that may never come.
    m_resultsTask.cancel();
    if (std::shared_ptr<AnalyzerSession> earlier = std::exchange(m_analyzer, nullptr)) {
        Job::start([earlier](CancelToken) -> QCoro::Task<void> {
            try {
                co_await earlier->cancelAndFinishNow();
            } catch (...) {
            }
        });
    }

    const AudioFormat input = microphoneFormat();
    logInfo(QStringLiteral("Ses girişi: %1 Hz, %2 kanal").arg(qint64(input.sampleRate)).arg(input.channels));
    m_engine.stop();

    AsyncChannel<AnalyzerBuffer> chunks;
    m_rawContinuation = chunks;
    const QPointer<SpeechAnalyzerRecognizer> self(this);
    const qint64 generation = m_generation;
    const double rate = input.sampleRate;
    auto onBlock = [chunks, self, generation, rate](std::span<const float> block) mutable {
        chunks.send(AnalyzerBuffer{rate, std::vector<float>(block.begin(), block.end())});
        const float level = audioLevel(block);
        postTo(mainThreadContext(), [self, generation, level] {
            if (self)
                self->levelArrived(generation, level);
        });
    };
    try {
        m_engine.start(input, std::move(onBlock), [] {});
    } catch (const SoundServerError& error) {
        chunks.close();
        m_rawContinuation.reset();
        throw soundServerFailure(error);
    }

    m_isRunning = true;
    m_pumpTask = Job::start([self, backend = m_backend, generation, rate, chunks,
                             localeIdentifier](CancelToken token) -> QCoro::Task<void> {
        co_await pump(self, backend, generation, rate, chunks, localeIdentifier, token);
    });
}

QCoro::Task<void> SpeechAnalyzerRecognizer::pump(QPointer<SpeechAnalyzerRecognizer> self,
                                                 std::shared_ptr<AnalyzerBackend> backend, qint64 generation,
                                                 double inputRate, AsyncChannel<AnalyzerBuffer> chunks, QString locale,
                                                 CancelToken token)
{
    // The job goes on after start has returned, as a job of its own.
    OneShot<> posted;
    postTo(mainThreadContext(), [posted]() mutable { posted.resume(); });
    co_await posted;
    const auto current = [&] { return self && self->m_generation == generation; };
    if (!current())
        co_return;
    std::shared_ptr<AnalyzerSession> session = backend->makeSession(locale);
    std::exception_ptr failure;
    try {
        co_await assetStep(*backend, locale);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (self)
            self->startFailure(generation, failure);
        co_return;
    }
    if (!current())
        co_return;
    AsyncChannel<AnalyzerResult> results = session->results();
    self->m_resultsTask = Job::start([self, generation, results](CancelToken resultsToken) -> QCoro::Task<void> {
        co_await takeResults(self, generation, results, resultsToken);
    });

    const std::optional<double> best = co_await session->bestSampleRate(inputRate);
    if (!current())
        co_return;
    AsyncChannel<AnalyzerBuffer> input;
    self->m_inputContinuation = input;
    self->m_analyzer = session;
    try {
        co_await session->start(input);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (self)
            self->startFailure(generation, failure);
        co_return;
    }
    if (!current()) {
        input.close();
        co_return;
    }
    std::unique_ptr<Resampler> converter = best ? Resampler::create(inputRate, *best) : nullptr;
    logInfo(QStringLiteral("SpeechAnalyzer hazır — hedef biçim: ")
            + (best ? QStringLiteral("%1 Hz").arg(qint64(*best)) : QStringLiteral("girişle aynı")));

    for (;;) {
        std::optional<AnalyzerBuffer> chunk;
        try {
            chunk = co_await chunks.next(token);
        } catch (const CancelledError&) {
            break;
        }
        if (!chunk || !current())
            break;
        if (best && converter) {
            if (auto converted = convert(*converter, *chunk))
                input.send(std::move(*converted));
        } else {
            input.send(std::move(*chunk));
        }
    }
    input.close();
}

QCoro::Task<void> SpeechAnalyzerRecognizer::takeResults(QPointer<SpeechAnalyzerRecognizer> self, qint64 generation,
                                                        AsyncChannel<AnalyzerResult> results, CancelToken token)
{
    for (;;) {
        std::optional<AnalyzerResult> result;
        std::exception_ptr failure;
        try {
            result = co_await results.next(token);
        } catch (const CancelledError&) {
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            if (self && self->m_generation == generation) {
                logError(QStringLiteral("SpeechAnalyzer sonuç akışı kesildi: ") + analyzerErrorDescription(failure));
                self->m_lastErrorMessage = analyzerErrorText(failure);
            }
            co_return;
        }
        if (!result || !self || self->m_generation != generation)
            co_return;
        self->apply(*result);
    }
}

void SpeechAnalyzerRecognizer::apply(const AnalyzerResult& result)
{
    QString volatilePart;
    if (result.isFinal) {
        m_finalizedText += result.text;
        m_volatileText.clear();
    } else {
        m_volatileText = result.text;
        volatilePart = result.text;
    }
    m_latestTranscript = (m_finalizedText + volatilePart).trimmed();
    if (m_onPartial)
        m_onPartial(m_latestTranscript);
}

void SpeechAnalyzerRecognizer::startFailure(qint64 generation, const std::exception_ptr& error)
{
    if (generation != m_generation)
        return;
    m_lastErrorMessage = analyzerErrorText(error);
    logError(QStringLiteral("SpeechAnalyzer başlatılamadı: ") + analyzerErrorDescription(error));
    stopCapture();
    if (m_inputContinuation)
        m_inputContinuation->close();
    // The run is over: its results job would otherwise wait for results that never come.
    m_resultsTask.cancel();
    m_isRunning = false;
}

void SpeechAnalyzerRecognizer::stopCapture()
{
    m_engine.stop();
    if (m_rawContinuation)
        m_rawContinuation->close();
}

QCoro::Task<QString> SpeechAnalyzerRecognizer::stop()
{
    if (!m_isRunning)
        co_return normalizeTranscript(m_latestTranscript);
    const qint64 g = m_generation;
    m_isRunning = false;
    // From here nothing is captured; what is queued stays for the pump job.
    stopCapture();

    const QPointer<SpeechAnalyzerRecognizer> self(this);
    auto limit = std::make_shared<CancelSource>();
    auto timer = Clock::shared().schedule(stopLimit, [limit] { limit->cancel(); });
    co_await finalise(self, g, limit->token());
    timer.reset();
    if (!self)
        co_return QString();
    const QString text = normalizeTranscript(self->m_latestTranscript);
    if (self->m_generation == g)
        self->teardown();
    co_return text;
}

QCoro::Task<void> SpeechAnalyzerRecognizer::finalise(QPointer<SpeechAnalyzerRecognizer> self, qint64 generation,
                                                     CancelToken token)
{
    // Every wait ends when the limit does, so a stop never waits past it.
    try {
        if (self && self->m_pumpTask.isValid())
            co_await self->m_pumpTask.finished(token);
        if (!self || self->m_generation != generation)
            co_return;
        if (self->m_inputContinuation)
            self->m_inputContinuation->close();
        if (std::shared_ptr<AnalyzerSession> analyzer = self->m_analyzer) {
            Job finalize = Job::start([analyzer](CancelToken) -> QCoro::Task<void> {
                try {
                    co_await analyzer->finalizeThroughEndOfInput();
                } catch (...) {
                    // The stop goes on with the transcript reached so far.
                }
            });
            co_await finalize.finished(token);
        }
        if (self && self->m_generation == generation && self->m_resultsTask.isValid())
            co_await self->m_resultsTask.finished(token);
    } catch (const CancelledError&) {
    }
}

void SpeechAnalyzerRecognizer::teardown()
{
    m_pumpTask.cancel();
    m_resultsTask.cancel();
    if (std::shared_ptr<AnalyzerSession> analyzer = m_analyzer) {
        Job::start([analyzer](CancelToken) -> QCoro::Task<void> {
            try {
                co_await analyzer->cancelAndFinishNow();
            } catch (...) {
            }
        });
    }
    m_pumpTask = Job();
    m_resultsTask = Job();
    m_rawContinuation.reset();
    m_inputContinuation.reset();
    m_analyzer.reset();
    if (m_onLevel)
        m_onLevel(0);
}

void SpeechAnalyzerRecognizer::cancel()
{
    if (!m_isRunning)
        return;
    m_isRunning = false;
    stopCapture();
    if (m_inputContinuation)
        m_inputContinuation->close();
    teardown();
}

void SpeechAnalyzerRecognizer::levelArrived(qint64 generation, float level)
{
    if (generation != m_generation || !m_isRunning || !m_onLevel)
        return;
    m_onLevel(level);
}

} // namespace vorlex
