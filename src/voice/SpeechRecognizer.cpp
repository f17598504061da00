/*
 * Runs one dictation at a time: microphone blocks go from the capture thread through the locked
 * request box to a decoder, whose events are posted back to the main thread and update the
 * transcript. A run goes from start() to stop() or cancel(); stop() suspends on a one-shot that
 * the final event, an error or a time-out resumes. Work that arrives late is told apart by two
 * numbers, the generation for a run and the task number for one attempt within it, so each
 * callback captures both or the generation alone and is dropped when they no longer match.
 */
#include "voice/SpeechRecognizer.h"

#include "foundation/AppError.h"
#include "foundation/Executor.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/Permissions.h"
#include "foundation/SpeechLocales.h"
#include "platform/speech/SpeechDecoder.h"
#include "voice/AudioLevel.h"
#include "voice/SoundServerFailure.h"

#include <QtCore/QPointer>

#include <algorithm>

namespace vorlex {
namespace {

constexpr std::chrono::milliseconds kFinalTimeout(2000);
constexpr std::chrono::milliseconds kLongestFinalTimeout(15000);
// Below this much decoding left, the final text comes about as soon as always.
constexpr std::chrono::milliseconds kCatchingUp(500);

QString speechText(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

// The error's description for the log line.
QString recognitionErrorDescription(int code)
{
    switch (code) {
    case SpeechDecoder::modelNotLoaded:
        return QStringLiteral("konuşma modeli yüklenemedi");
    case SpeechDecoder::decodeFailed:
        return QStringLiteral("ses çözülemedi");
    default:
        return QStringLiteral("tanıma başarısız");
    }
}

} // namespace

void RequestBox::set(std::optional<Request> request)
{
    // append() and endAudio() call the backend with this lock held, so once set() returns no block
    // is still on its way into the former utterance.
    std::lock_guard lock(m_lock);
    m_request = std::move(request);
}

void RequestBox::append(std::span<const float> samples)
{
    std::lock_guard lock(m_lock);
    // Without a request the block is dropped, not queued.
    if (m_request)
        m_request->backend->append(m_request->utterance, samples);
}

void RequestBox::endAudio()
{
    std::lock_guard lock(m_lock);
    if (m_request)
        m_request->backend->endAudio(m_request->utterance);
}

SpeechRecognizer::SpeechRecognizer(QObject* parent) : QObject(parent) {}

SpeechRecognizer::SpeechRecognizer(std::shared_ptr<RecognizerBackend> backend, QObject* parent)
    : QObject(parent), m_given(std::move(backend))
{
}

SpeechRecognizer::~SpeechRecognizer()
{
    // Capture is stopped before its utterance is cancelled and the box emptied; the waiting stop
    // comes last, when nothing can feed the decoder any more.
    m_engine.stop();
    cancelTask();
    m_requestBox->set(std::nullopt);
    // A stop still waiting ends now; it finds the engine gone and touches nothing.
    if (m_continuation)
        std::exchange(m_continuation, std::nullopt)->resume(m_latestTranscript);
}

bool SpeechRecognizer::localeHasModel(const QString& localeIdentifier)
{
    // "en_GB" becomes "en-GB", with "en" as its language. If only "en-US" is installed, the first
    // loop finds nothing and the second accepts it by language.
    const QString wanted = QString(localeIdentifier).replace(QLatin1Char('_'), QLatin1Char('-'));
    const QString language = wanted.section(QLatin1Char('-'), 0, 0);
    const QStringList installed = onDeviceSpeechLocales();
    for (const QString& locale : installed) {
        if (locale.compare(wanted, Qt::CaseInsensitive) == 0)
            return true;
    }
    for (const QString& locale : installed) {
        // An empty identifier has an empty language, which must not match anything.
        if (!language.isEmpty() && locale.section(QLatin1Char('-'), 0, 0).compare(language, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

std::chrono::milliseconds SpeechRecognizer::finalTimeout(std::chrono::milliseconds backlog)
{
    // A backlog of 3000 ms gives 5000 ms, one of 20000 ms is cut from 22000 to 15000, and a
    // negative one counts as 0 and gives 2000.
    return std::clamp(kFinalTimeout + std::max(backlog, std::chrono::milliseconds(0)), kFinalTimeout,
                      kLongestFinalTimeout);
}

bool SpeechRecognizer::isCatchingUp() const
{
    // False as soon as stop() clears m_isRunning, even while it still waits for queued audio; a
    // backlog of exactly 500 ms already counts.
    return m_isRunning && m_recognizer && m_recognizer->backlog() >= kCatchingUp;
}

std::optional<QString> SpeechRecognizer::errorMessage(int code)
{
    // The caller stores the result as the run's error, so nullopt means that nothing is reported.
    // An unlisted code such as 7 gets the general message with the number filled in.
    switch (code) {
    case 203:
    case 1110:
        return std::nullopt;
    case 1009:
    case -1009:
        return speechText("error.speech.needsInternet");
    case 1101:
    case 1107:
        return speechText("error.speech.modelNotReady");
    default:
        return Localization::shared().format(QStringLiteral("error.speech.failed"), {qint64(code)});
    }
}

void SpeechRecognizer::start(const QString& localeIdentifier)
{
    if (m_isRunning)
        return;
    // The Linux desktop asks no permission for either: recognition is allowed once its model
    // is installed, the microphone always.
    std::optional<QString> folder;
    // A given backend needs no model folder, but the locale check below applies to it too. The
    // folder is dereferenced later only when no backend was given, and then it is set.
    if (!m_given) {
        folder = Permissions::speechModelFolder();
        if (!folder)
            throw AppError(speechText("error.speech.noRecognitionPermission"));
    }
    if (!localeHasModel(localeIdentifier))
        throw AppError(Localization::shared().format(QStringLiteral("error.speech.localeUnavailable"), {localeIdentifier}));
    std::shared_ptr<RecognizerBackend> recognizer = m_given ? m_given : SpeechDecoder::shared(*folder);
    if (!recognizer->isAvailable())
        throw AppError(speechText("error.speech.unavailable"));

    m_recognizer = std::move(recognizer);
    // A stop of the last run may still wait for its final text; its time-out keeps to that run,
    // so it would wait until some later stop. It gets the run's text now.
    if (m_continuation) {
        m_timeoutTask.reset();
        std::exchange(m_continuation, std::nullopt)->resume(m_latestTranscript);
    }
    // Only now, since the waiting stop above was still to get the old text.
    m_latestTranscript.clear();
    m_hasFinalResult = false;
    m_didFallBackToServer = false;
    m_lastErrorMessage.reset();
    // Raised before audio and task start, because their callbacks capture it; anything still on
    // its way from the previous run is then ignored.
    ++m_generation;
    // Must precede startTask(), which passes on the sample rate and device found here. If the
    // microphone cannot be opened this throws, and m_isRunning stays false.
    startAudio();
    // pocketsphinx decodes on the device only.
    startTask(true);
    m_isRunning = true;
}

void SpeechRecognizer::startAudio()
{
    const AudioFormat input = microphoneFormat();
    logInfo(QStringLiteral("Ses girişi: %1 Hz, %2 kanal").arg(qint64(input.sampleRate)).arg(input.channels));
    m_engine.stop();
    m_inputRate = input.sampleRate;
    m_inputDevice = input.device;

    const QPointer<SpeechRecognizer> self(this);
    const qint64 generation = m_generation;
    // The lambda shares ownership of the box, so a block can be appended without touching the
    // recognizer. self is tested only inside the posted call, on the main thread, where the
    // recognizer lives.
    auto onBlock = [box = m_requestBox, self, generation](std::span<const float> block) {
        box->append(block);
        const float level = audioLevel(block);
        postTo(mainThreadContext(), [self, generation, level] {
            if (self)
                self->levelArrived(generation, level);
        });
    };
    auto onEnd = [self, generation] {
        postTo(mainThreadContext(), [self, generation] {
            if (self)
                self->audioEnded(generation);
        });
    };
    try {
        m_engine.start(input, std::move(onBlock), std::move(onEnd));
    } catch (const SoundServerError& error) {
        throw soundServerFailure(error);
    }
}

// onDevice does not change how the decoder works; it is logged and remembered so that
// handleResult() can tell a first attempt from the retry.
void SpeechRecognizer::startTask(bool onDevice)
{
    if (!m_recognizer)
        return;
    m_usedOnDevice = onDevice;
    m_recognizer->setInput(m_inputDevice);
    // The callback needs a number to carry before begin() has returned the utterance's, hence a
    // counter of its own. It starts at 1, so it never equals the 0 that cancelTask() leaves.
    const quint64 task = ++m_taskCounter;
    const QPointer<SpeechRecognizer> self(this);
    const qint64 generation = m_generation;
    m_currentTask = task;
    const quint64 utterance =
        m_recognizer->begin(m_inputRate, [self, generation, task](const RecognizerBackend::Event& event) {
            postTo(mainThreadContext(), [self, generation, task, event] {
                if (self)
                    self->handleResult(event, generation, task);
            });
        });
    // From here on captured blocks reach the new utterance. On a retry, audio that went to the
    // cancelled one is not fed again.
    m_requestBox->set(RequestBox::Request{m_recognizer, utterance});
    logInfo(QStringLiteral("Tanıma görevi başlatıldı (cihaz üzerinde: %1).")
                .arg(onDevice ? QStringLiteral("true") : QStringLiteral("false")));
    m_task = utterance;
}

void SpeechRecognizer::handleResult(const RecognizerBackend::Event& event, qint64 generation, quint64 task)
{
    // The generation alone is not enough: a retry stays in the same run. If task 7 failed and task
    // 8 replaced it, a late event of 7 has the right generation but is dropped by its task number.
    if (generation != m_generation || task != m_currentTask)
        return;
    if (event.kind != RecognizerBackend::Event::Kind::error) {
        // Each event carries the whole text so far, so it replaces the transcript instead of being
        // added to it.
        m_latestTranscript = event.text;
        if (m_onPartial)
            m_onPartial(m_latestTranscript);
        if (event.kind == RecognizerBackend::Event::Kind::final) {
            if (m_concealsTranscript)
                logInfo(QStringLiteral("Tanıma tamamlandı: %1 karakter.").arg(m_latestTranscript.size()));
            else
                logInfo(QStringLiteral("Tanıma tamamlandı: \"%1\"").arg(m_latestTranscript));
            // The final text can come before anyone has called stop(). deliverFinal() then does
            // nothing, and this flag lets the later stop() return without waiting.
            m_hasFinalResult = true;
            deliverFinal(m_latestTranscript, generation);
        }
        return;
    }

    const QString description = event.text.isEmpty() ? recognitionErrorDescription(event.code) : event.text;
    logError(QStringLiteral("Tanıma hatası [pocketsphinx kod %1]: %2").arg(event.code).arg(description));
    // Restarts only while the run is still recording and no text would be lost. startTask(false)
    // clears m_usedOnDevice, so a second failure ends the run, as does an error that arrives while
    // stop() waits.
    if (m_usedOnDevice && !m_didFallBackToServer && m_latestTranscript.isEmpty() && m_isRunning) {
        // There is no server to fall back to: the one retry starts the utterance again on the
        // same decoder.
        m_didFallBackToServer = true;
        logInfo(QStringLiteral("Cihaz üzerinde tanıma başarısız — yerel çözücü baştan başlatılıyor."));
        cancelTask();
        startTask(false);
        return;
    }
    m_lastErrorMessage = errorMessage(event.code);
    // An error is as final as a result: stop() gets the text heard so far at once instead of
    // waiting for the time-out.
    m_hasFinalResult = true;
    deliverFinal(m_latestTranscript, generation);
}

void SpeechRecognizer::deliverFinal(const QString& text, qint64 generation)
{
    if (generation != m_generation || !m_continuation)
        return;
    // Emptied before resuming, so whichever of final event, error and time-out comes first resumes
    // the waiter, and the others find nothing to resume.
    OneShot<QString> waiting = *std::exchange(m_continuation, std::nullopt);
    m_timeoutTask.reset();
    waiting.resume(text);
}

QCoro::Task<QString> SpeechRecognizer::stop()
{
    // A copy: QCoro's return_value moves from any lvalue it is given.
    if (!m_isRunning) {
        QString text = m_latestTranscript;
        co_return text;
    }
    const qint64 g = m_generation;
    // Cleared first, so that levels still on their way are dropped and an error from now on ends
    // the wait rather than restarting the task.
    m_isRunning = false;
    // The last part block goes to the decoder before its end.
    m_engine.finish();
    m_requestBox->endAudio();
    if (m_hasFinalResult) {
        const QString text = m_latestTranscript.trimmed();
        cleanup();
        co_return text;
    }
    if (m_continuation) {
        OneShot<QString> older = *std::exchange(m_continuation, std::nullopt);
        m_timeoutTask.reset();
        older.resume(m_latestTranscript);
    }
    OneShot<QString> completion;
    m_continuation = completion;
    const QPointer<SpeechRecognizer> self(this);
    const std::chrono::milliseconds limit = finalTimeout(m_recognizer ? m_recognizer->backlog() : std::chrono::milliseconds(0));
    if (limit > kFinalTimeout)
        logInfo(QStringLiteral("Kuyruktaki ses çözülüyor: son metin için en çok %1 ms bekleniyor.").arg(limit.count()));
    // If the decoder stays silent, the latest partial text becomes the result. The generation
    // check keeps this timer from ending the wait of a later run.
    m_timeoutTask = Clock::shared().schedule(limit, [self, g] {
        if (self && self->m_generation == g)
            self->deliverFinal(self->m_latestTranscript, g);
    });
    const QString text = co_await completion;
    // During the wait the recognizer may have been destroyed or started again; cleaning up then
    // would touch a dead object or take the request from the new run.
    if (self && self->m_generation == g)
        self->cleanup();
    co_return text.trimmed();
}

void SpeechRecognizer::cleanup()
{
    // Forgets the utterance without cancelling it, and leaves the transcript readable. The level 0
    // brings the listener's meter back to rest.
    m_task = 0;
    m_requestBox->set(std::nullopt);
    if (m_onLevel)
        m_onLevel(0);
}

void SpeechRecognizer::cancelTask()
{
    if (m_task != 0 && m_recognizer)
        m_recognizer->cancel(m_task);
    m_task = 0;
    // Events of the cancelled task that are already posted no longer match, even though the
    // generation is unchanged.
    m_currentTask = 0;
}

void SpeechRecognizer::cancel()
{
    // While stop() waits the run already counts as ended, so a cancel then changes nothing and the
    // stop still gets its text.
    if (!m_isRunning)
        return;
    m_isRunning = false;
    m_engine.stop();
    // The utterance is dropped rather than ended: an end would bring its final text (and
    // partials) after the run was abandoned.
    cancelTask();
    deliverFinal(QString(), m_generation);
    // After cancelTask(), which needs the utterance number that cleanup() sets to 0.
    cleanup();
}

void SpeechRecognizer::levelArrived(qint64 generation, float level)
{
    // A level on its way when the run ended would land after the closing 0.
    if (generation != m_generation || !m_isRunning || !m_onLevel)
        return;
    m_onLevel(level);
}

void SpeechRecognizer::audioEnded(qint64 generation)
{
    if (generation != m_generation || !m_isRunning)
        return;
    logError(QStringLiteral("Ses sunucusu mikrofon akışını kapattı."));
    // The text heard so far stays; the user is told that the rest is missing.
    if (!m_lastErrorMessage)
        m_lastErrorMessage = speechText("error.speech.audioCut");
    // Ends the utterance but not the run: m_isRunning stays true until stop() or cancel(), and a
    // final text that arrives meanwhile is kept for that stop.
    m_requestBox->endAudio();
}

} // namespace vorlex
