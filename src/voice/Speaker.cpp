#include "voice/Speaker.h"

#include "foundation/AppError.h"
#include "foundation/AppLanguage.h"
#include "foundation/AppSettings.h"
#include "foundation/AsyncChannel.h"
#include "foundation/Clock.h"
#include "foundation/Log.h"
#include "foundation/SerialQueue.h"
#include "foundation/SettingsStore.h"
#include "platform/speech/LanguageIdentifier.h"
#include "voice/CloudVoice.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>

#include <algorithm>
#include <future>
#include <mutex>

namespace vorlex {
namespace {

const QString kFallbackLine = QStringLiteral("Bulut sesi kullanılamadı, sistem sesine düşülüyor: ");
const QString kSkipLine = QStringLiteral("Bulut ses akışında bir cümle sentezlenemedi, atlandı: ");
constexpr double kMinimumConfidence = 0.75;
constexpr double kStreamWatchdogSeconds = 90;

std::mutex& sourceLock()
{
    static std::mutex lock;
    return lock;
}

Speaker::VoiceSource& voiceSource()
{
    static Speaker::VoiceSource source;
    return source;
}

QList<SpeechVoice> installedVoices()
{
    Speaker::VoiceSource source;
    {
        std::lock_guard guard(sourceLock());
        source = voiceSource();
    }
    return source ? source() : SpeechSynthesizer::installedVoices();
}

// Main thread only.
QHash<QString, QList<SpeechVoice>>& voiceCache()
{
    static QHash<QString, QList<SpeechVoice>> cache;
    return cache;
}

const QList<SpeechVoice>& cachedVoices(const QString& language)
{
    QHash<QString, QList<SpeechVoice>>& cache = voiceCache();
    auto found = cache.find(language);
    if (found == cache.end())
        found = cache.insert(language, Speaker::rankedVoices(language));
    return *found;
}

SerialQueue& rankingQueue()
{
    static SerialQueue* queue = new SerialQueue(QStringLiteral("voices"));
    return *queue;
}

QString fullForm(const QString& tag) { return QString(tag).replace(u'_', u'-').toLower(); }

int qualityRank(SpeechVoice::Quality quality)
{
    switch (quality) {
    case SpeechVoice::Quality::premium:
        return 1;
    case SpeechVoice::Quality::enhanced:
        return 2;
    case SpeechVoice::Quality::standard:
        break;
    }
    return 3;
}

QString storedVoiceIdentifier()
{
    return AppSettings::shared().defaults().string(QStringLiteral("voiceIdentifier")).value_or(QString());
}

std::optional<SpeechVoice> installedVoice(const QString& identifier)
{
    if (identifier.isEmpty())
        return std::nullopt;
    for (const SpeechVoice& voice : installedVoices()) {
        if (voice.identifier == identifier)
            return voice;
    }
    return std::nullopt;
}

QString trimmedText(const QString& text) { return text.trimmed(); }

// The producer of a cloud voice's chunks: ends the channel normally or with the error raised.
Job produceChunks(AsyncChannel<QByteArray> chunks, const QString& text, const QString& voiceID, const CancelToken& token)
{
    return Job::start(token, [chunks, text, voiceID](CancelToken producing) mutable -> QCoro::Task<void> {
        auto send = [chunks](const QByteArray& chunk) mutable { chunks.send(chunk); };
        try {
            co_await CloudVoice::synthesize(text, voiceID, std::move(send), producing);
            chunks.close();
        } catch (...) {
            chunks.close(std::current_exception());
        }
    });
}

// Cancels the producer however its consumer leaves, and with it the transfer.
struct Abandon {
    Job producer;
    ~Abandon() { producer.cancel(); }
};

} // namespace

Speaker::Speaker()
{
    connect(&m_synthesizer, &SpeechSynthesizer::utteranceEnded, this,
            [this](quint64 id, bool) { utteranceEnded(id); });
}

Speaker::~Speaker()
{
    m_cloudTask.cancel();
    m_cloudStreamWorker.cancel();
}

QString Speaker::baseLanguage(const QString& tag)
{
    const QString dashed = QString(tag).replace(u'_', u'-');
    return dashed.section(u'-', 0, 0).toLower();
}

QList<SpeechVoice> Speaker::rankedVoices(const QString& language)
{
    const QString base = baseLanguage(language);
    const QString full = fullForm(language);
    QList<SpeechVoice> matching;
    for (const SpeechVoice& voice : installedVoices()) {
        if (baseLanguage(voice.language) == base)
            matching.append(voice);
    }
    std::stable_sort(matching.begin(), matching.end(), [&full](const SpeechVoice& a, const SpeechVoice& b) {
        const auto key = [&full](const SpeechVoice& v) {
            return std::make_tuple(qualityRank(v.quality), v.novelty, fullForm(v.language) != full);
        };
        return key(a) < key(b);
    });
    return matching;
}

QString Speaker::resolveLanguage(const QString& text, const QString& fallback)
{
    if (text.size() <= 4)
        return fallback;
    const std::optional<LanguageIdentifier::Hypothesis> detected = LanguageIdentifier::dominantLanguage(text);
    if (!detected || detected->language.isEmpty() || detected->confidence < kMinimumConfidence)
        return fallback;
    if (baseLanguage(detected->language) == baseLanguage(fallback))
        return fallback;
    const std::optional<AppLanguage> language = AppLanguage::match(detected->language);
    const QString candidate = language ? language->localeIdentifier() : detected->language;
    return cachedVoices(candidate).isEmpty() ? fallback : candidate;
}

std::optional<SpeechVoice> Speaker::systemVoice(const QString& language)
{
    const QString stored = storedVoiceIdentifier();
    if (!CloudVoice::provider(stored)) {
        const std::optional<SpeechVoice> chosen = installedVoice(stored);
        if (chosen && baseLanguage(chosen->language) == baseLanguage(language))
            return chosen;
    }
    const QList<SpeechVoice>& ranked = cachedVoices(language);
    if (ranked.isEmpty())
        return std::nullopt;
    return ranked.first();
}

QCoro::Task<QList<SpeechVoice>> Speaker::voicesForLanguage(QString language)
{
    if (const auto found = voiceCache().constFind(language); found != voiceCache().constEnd())
        co_return *found;
    co_return co_await loadVoices(language);
}

void Speaker::drain()
{
    std::promise<void> done;
    rankingQueue().post([&done] { done.set_value(); });
    done.get_future().wait();
}

QCoro::Task<QList<SpeechVoice>> Speaker::loadVoices(QString localeIdentifier)
{
    // Made before the co_await: GCC 12 destroys a lambda built inside a co_await argument once
    // too often, freeing the string it shares with the parameter.
    auto rank = [localeIdentifier] { return rankedVoices(localeIdentifier); };
    const QList<SpeechVoice> ranked = co_await runOn(rankingQueue(), std::move(rank));
    co_await resumeOnMain();
    voiceCache().insert(localeIdentifier, ranked);
    co_return ranked;
}

void Speaker::setVoiceSource(VoiceSource source)
{
    {
        std::lock_guard guard(sourceLock());
        voiceSource() = std::move(source);
    }
    voiceCache().clear();
}

quint64 Speaker::speakSystem(const QString& text, const QString& language, const std::optional<QString>& override)
{
    std::optional<SpeechVoice> voice = override ? installedVoice(*override) : std::nullopt;
    if (!voice)
        voice = systemVoice(language);
    return m_synthesizer.speak(text, voice ? voice->identifier : QString(), speakingRate);
}

void Speaker::speak(const QString& text, const QString& locale, const std::optional<QString>& voiceIdentifier,
                    Completion completion)
{
    const QString trimmed = trimmedText(text);
    if (trimmed.isEmpty()) {
        if (completion)
            completion();
        return;
    }
    stop();
    m_wasInterrupted = false;
    m_completion = std::move(completion);
    const QString language = voiceIdentifier ? locale : resolveLanguage(trimmed, locale);
    const QString voiceID = voiceIdentifier ? *voiceIdentifier : storedVoiceIdentifier();
    if (!CloudVoice::provider(voiceID))
        m_wholeUtterance = speakSystem(trimmed, language, voiceIdentifier);
    else
        speakCloud(trimmed, voiceID, language);
}

void Speaker::speakCloud(const QString& text, const QString& voiceID, const QString& language)
{
    const QPointer<Speaker> self(this);
    m_cloudTask = Job::start([self, text, voiceID, language](CancelToken token) -> QCoro::Task<void> {
        AsyncChannel<QByteArray> chunks;
        Abandon producer{produceChunks(chunks, text, voiceID, token)};
        bool started = false;
        try {
            while (true) {
                std::optional<QByteArray> chunk = co_await chunks.next(token);
                if (!self || token.isCancelled())
                    co_return;
                if (!chunk)
                    break;
                if (!started) {
                    try {
                        self->m_player.start(CloudVoice::sampleRate, [self] {
                            if (self)
                                self->playbackFinished();
                        });
                    } catch (...) {
                        logError(kFallbackLine + errorDescription(std::current_exception()));
                        self->m_wholeUtterance = self->speakSystem(text, language, std::nullopt);
                        co_return;
                    }
                    started = true;
                }
                self->m_player.enqueue(*chunk);
            }
        } catch (const CancelledError&) {
            co_return;
        } catch (...) {
            if (!self || token.isCancelled())
                co_return;
            logError(kFallbackLine + errorDescription(std::current_exception()));
            if (started)
                self->m_player.stop();
            else
                self->m_wholeUtterance = self->speakSystem(text, language, std::nullopt);
            co_return;
        }
        if (started)
            self->m_player.finish();
        else
            self->m_wholeUtterance = self->speakSystem(text, language, std::nullopt);
    });
}

void Speaker::playbackFinished()
{
    if (Completion completion = std::exchange(m_completion, nullptr))
        completion();
}

void Speaker::utteranceEnded(quint64 id)
{
    if (m_streamUtterances.remove(id)) {
        if (!m_streaming)
            return;
        m_streamQueueCount = std::max(m_streamQueueCount - 1, 0);
        if (m_streamQueueCount == 0 && m_streamFinish)
            resumeStreamFinish();
        return;
    }
    if (id != m_wholeUtterance || m_streaming)
        return;
    m_wholeUtterance = 0;
    if (Completion completion = std::exchange(m_completion, nullptr))
        completion();
}

QCoro::Task<bool> Speaker::speakAndWait(QString text, QString locale)
{
    auto guard = std::make_shared<ResumeGuard>();
    const QString trimmed = trimmedText(text);
    if (trimmed.isEmpty()) {
        guard->resume();
        co_await guard->waiter();
        co_return m_wasInterrupted;
    }
    stop();
    m_wasInterrupted = false;
    m_completion = [guard] { guard->resume(); };
    const QString language = resolveLanguage(trimmed, locale);
    const QString voiceID = storedVoiceIdentifier();
    if (!CloudVoice::provider(voiceID))
        m_wholeUtterance = speakSystem(trimmed, language, std::nullopt);
    else
        speakCloud(trimmed, voiceID, language);

    const double seconds = std::min(double(text.size()) / 6 + 12, 90.0);
    Job watchdog = Job::start([guard, seconds](CancelToken token) -> QCoro::Task<void> {
        co_await Clock::shared().sleep(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds)),
                                       token);
        guard->resume();
    });
    co_await guard->waiter();
    watchdog.cancel();
    co_return m_wasInterrupted;
}

void Speaker::stop()
{
    if (m_completion || m_streaming)
        m_wasInterrupted = true;
    m_streaming = false;
    m_streamQueueCount = 0;
    m_streamUtterances.clear();
    m_wholeUtterance = 0;
    if (std::optional<OneShot<>> waiter = std::exchange(m_streamFinish, std::nullopt))
        waiter->resume();
    m_streamFinishID.reset();
    m_cloudStreamActive = false;
    m_cloudSentences.clear();
    m_cloudStreamWorker.cancel();
    m_cloudStreamWorker = Job();
    m_cloudPlayerStarted = false;
    m_cloudFinishRequested = false;
    m_cloudEndSignaled = false;
    m_cloudPlaybackDone = false;
    m_cloudTask.cancel();
    m_cloudTask = Job();
    if (m_synthesizer.isSpeaking())
        m_synthesizer.stop();
    m_player.stop();
    if (Completion completion = std::exchange(m_completion, nullptr))
        completion();
}

bool Speaker::beginStreamedSpeech()
{
    const QString voiceID = storedVoiceIdentifier();
    stop();
    m_wasInterrupted = false;
    m_streaming = true;
    m_streamQueueCount = 0;
    m_cloudStreamActive = CloudVoice::provider(voiceID).has_value();
    m_cloudStreamVoice = voiceID;
    return true;
}

void Speaker::speakStreamedSentence(const QString& sentence, const QString& locale)
{
    if (!m_streaming)
        return;
    const QString trimmed = trimmedText(sentence);
    if (trimmed.isEmpty())
        return;
    if (m_cloudStreamActive) {
        m_cloudSentences.append(trimmed);
        ensureCloudWorker();
        return;
    }
    const QString language = resolveLanguage(trimmed, locale);
    ++m_streamQueueCount;
    m_streamUtterances.insert(speakSystem(trimmed, language, std::nullopt));
}

void Speaker::ensureCloudWorker()
{
    if (m_cloudStreamWorker.isValid())
        return;
    const QPointer<Speaker> self(this);
    Job worker = Job::start([self](CancelToken token) -> QCoro::Task<void> {
        if (self)
            co_await self->runCloudWorker(token);
    });
    // A worker whose sentence failed before it waited has already left its loop.
    if (!worker.isFinished())
        m_cloudStreamWorker = worker;
}

QCoro::Task<void> Speaker::runCloudWorker(CancelToken token)
{
    const QPointer<Speaker> self(this);
    const auto open = [self, token] {
        return self && !token.isCancelled() && self->m_streaming && self->m_cloudStreamActive;
    };
    while (open() && !m_cloudSentences.isEmpty()) {
        const QString sentence = m_cloudSentences.takeFirst();
        AsyncChannel<QByteArray> chunks;
        Abandon producer{produceChunks(chunks, sentence, m_cloudStreamVoice, token)};
        std::exception_ptr failure;
        try {
            while (true) {
                std::optional<QByteArray> chunk = co_await chunks.next(token);
                if (!chunk || !open())
                    break;
                if (!m_cloudPlayerStarted) {
                    m_player.start(CloudVoice::sampleRate, [self] {
                        if (self)
                            self->cloudPlaybackFinished();
                    });
                    m_cloudPlayerStarted = true;
                }
                m_player.enqueue(*chunk);
            }
        } catch (const CancelledError&) {
            break;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure)
            continue;
        if (!open())
            break;
        if (m_cloudPlayerStarted) {
            logError(kSkipLine + errorDescription(failure));
            continue;
        }
        logError(kFallbackLine + errorDescription(failure));
        m_cloudStreamActive = false;
        const QStringList rest = QStringList{sentence} + std::exchange(m_cloudSentences, {});
        const QString locale = AppSettings::shared().speechLocale();
        for (const QString& each : rest)
            speakStreamedSentence(each, locale);
        break;
    }
    if (!self || token.isCancelled())
        co_return;
    m_cloudStreamWorker = Job();
    checkCloudStreamEnd();
}

void Speaker::checkCloudStreamEnd()
{
    if (!m_streaming || !m_cloudStreamActive || !m_cloudFinishRequested || m_cloudStreamWorker.isValid()
        || !m_cloudSentences.isEmpty())
        return;
    if (m_cloudPlayerStarted) {
        if (!m_cloudEndSignaled) {
            m_cloudEndSignaled = true;
            m_player.finish();
        }
        return;
    }
    if (m_streamFinish)
        resumeStreamFinish();
}

void Speaker::cloudPlaybackFinished()
{
    if (!m_streaming || !m_cloudStreamActive)
        return;
    if (m_streamFinish)
        resumeStreamFinish();
    else
        m_cloudPlaybackDone = true;
}

void Speaker::resumeStreamFinish()
{
    std::optional<OneShot<>> waiter = std::exchange(m_streamFinish, std::nullopt);
    m_streamFinishID.reset();
    m_streaming = false;
    if (waiter)
        waiter->resume();
}

QCoro::Task<bool> Speaker::finishStreamedSpeech()
{
    if (!m_streaming)
        co_return m_wasInterrupted;
    if (m_cloudStreamActive) {
        m_cloudFinishRequested = true;
        checkCloudStreamEnd();
        if (!m_streaming)
            co_return m_wasInterrupted;
        if (m_cloudPlaybackDone
            || (!m_cloudPlayerStarted && !m_cloudStreamWorker.isValid() && m_cloudSentences.isEmpty())) {
            m_streaming = false;
            co_return m_wasInterrupted;
        }
        co_return co_await waitForStreamEnd();
    }
    if (m_streamQueueCount == 0) {
        m_streaming = false;
        co_return m_wasInterrupted;
    }
    co_return co_await waitForStreamEnd();
}

QCoro::Task<bool> Speaker::waitForStreamEnd()
{
    const QUuid id = QUuid::createUuid();
    OneShot<> waiter;
    m_streamFinish = waiter;
    m_streamFinishID = id;
    const QPointer<Speaker> self(this);
    Job watchdog = Job::start([self, id](CancelToken token) -> QCoro::Task<void> {
        co_await Clock::shared().sleep(
            std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(kStreamWatchdogSeconds)), token);
        if (self && self->m_streamFinishID == id)
            self->resumeStreamFinish();
    });
    co_await waiter;
    watchdog.cancel();
    co_return m_wasInterrupted;
}

} // namespace vorlex
