// Dictation into the focused field of any application, and the voice chat.
#include "app/AppDelegate.h"

#include "agent/Agent.h"
#include "agent/AgentPrompt.h"
#include "agent/insertion/LiveTextInserter.h"
#include "metrics/Metrics.h"
#include "foundation/AppError.h"
#include "foundation/AppSettings.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/Permissions.h"
#include "platform/accessibility/AccessibilityEnabler.h"
#include "platform/windows/RunningApplication.h"
#include "platform/windows/WindowList.h"
#include "state/AppState.h"
#include "voice/Speaker.h"
#include "voice/SpeechService.h"

#include <QtCore/QPointer>

namespace vorlex {
namespace {

QString dictationText(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

void countDictationError(const char* name)
{
    Metrics::shared().increment(Metrics::Counter::errors, QString::fromLatin1(name));
}

// A classic-engine run this long was probably cut off by the recogniser's own limit.
constexpr qint64 kCutoffSuspectMs = 55000;

} // namespace

QString AppDelegate::dictationEngineLabel(const QString& engineName)
{
    if (engineName.startsWith(QLatin1String("OpenAI")))
        return engineName.contains(QLatin1String("live")) ? QStringLiteral("cloud-live") : QStringLiteral("cloud-batch");
    if (engineName == QLatin1String("SpeechAnalyzer"))
        return QStringLiteral("analyzer");
    if (engineName == QLatin1String("SFSpeechRecognizer"))
        return QStringLiteral("classic");
    return QStringLiteral("?");
}

void AppDelegate::startDictation()
{
    if (dictationLocked || dictating || listening || m_dictationStarting)
        return;
    if (isBlockedByTour(OnboardingStep::dictate))
        return;
    if (versionBlocked()) {
        refuseBlockedRequest();
        return;
    }
    logInfo(QStringLiteral("Dikte kısayolu basıldı."));
    if (voiceChat->isActive()) {
        logInfo(QStringLiteral("Dikte için sesli sohbet kapatılıyor."));
        stopVoiceChat();
    }
    speaker->stop();
    if (!state->permissions().microphone) {
        state->showFailure(dictationText("error.micPermission"));
        Permissions::openSettingsPane(Permissions::SettingsPane::microphone);
        return;
    }
    if (!state->permissions().accessibility) {
        state->showFailure(dictationText("error.accessibilityWrite"));
        Job::start([](CancelToken) -> QCoro::Task<void> { co_await Permissions::requestAccessibility(); });
        return;
    }
    state->beginInteraction(AppState::Phase::listening, dictationText("status.listening"), QString());
    state->setListeningFromMenu(false);
    const QPointer<AppDelegate> self(this);
    speech->onLevel = [self](float level) {
        if (self)
            self->state->setLevel(level);
    };
    m_dictationStarting = true;
    m_pendingDictationRelease.reset();
    const int64_t attempt = ++m_dictationAttempt;
    Job::start([self, attempt](CancelToken) -> QCoro::Task<void> {
        if (self)
            co_await self->runDictationStart(attempt);
    });
}

QCoro::Task<void> AppDelegate::runDictationStart(int64_t attempt)
{
    const QPointer<AppDelegate> self(this);
    bool live = true;
    dictatingIntoTour = state->onboardingStep().has_value();
    speech->concealTranscript = false;
    if (dictatingIntoTour) {
        speech->onPartial = [self](const QString& text) {
            if (self)
                self->state->setOnboardingPracticeText(text);
        };
    } else {
        if (const std::optional<WindowInfo> front = WindowList::active())
            enableAccessibilityTree(RunningApplication::forWindow(*front));
        // The engine would log a password's words.
        const bool secure = co_await TextInsertion::focusedFieldIsSecure();
        if (!self)
            co_return;
        speech->concealTranscript = secure;
        live = co_await liveInserter->begin();
        if (!self)
            co_return;
        if (attempt != m_dictationAttempt) {
            // Cancelled while the writer looked for its field.
            if (live)
                liveInserter->deactivate();
            co_return;
        }
        speech->onPartial = [self](const QString& text) {
            if (self)
                self->writeLivePartial(text);
        };
    }
    m_dictationStarting = false;
    try {
        speech->start(AppSettings::shared().speechLocale());
    } catch (...) {
        const QString message = errorDescription(std::current_exception());
        logError(QStringLiteral("Dikte başlatılamadı: ") + message);
        retractLiveText();
        speech->onPartial = nullptr;
        state->showFailure(message);
        co_return;
    }
    dictating = true;
    ++dictationGeneration;
    dictationStartedAt = Clock::shared().now();
    const TranscriptionEngine* engine = speech->active();
    lastDictationEngine = engine ? dictationEngineLabel(engine->engineName()) : QStringLiteral("-");
    state->setDictationLimitBadge(lastDictationEngine == QLatin1String("classic"));
    logInfo(QStringLiteral("Dikte başladı (motor: %1, canlı: %2).")
                .arg(engine ? engine->engineName() : QStringLiteral("-"),
                     live ? QStringLiteral("true") : QStringLiteral("false")));
    if (const std::optional<bool> released = std::exchange(m_pendingDictationRelease, std::nullopt))
        dictationReleased(*released);
}

void AppDelegate::writeLivePartial(const QString& text)
{
    if (!liveInserter->isActive() || (m_liveUpdate.isValid() && !m_liveUpdate.isFinished()))
        return;
    const std::chrono::milliseconds now = Clock::sharedMonotonic();
    const std::chrono::milliseconds last = liveInserter->lastUpdate();
    if (last != std::chrono::milliseconds::min() && now - last < liveInserter->minimumInterval())
        return;
    liveInserter->setLastUpdate(now);
    const QPointer<AppDelegate> self(this);
    m_liveUpdate = Job::start([self, text](CancelToken) -> QCoro::Task<void> {
        if (self)
            co_await self->liveInserter->update(text);
    });
}

void AppDelegate::retractLiveText()
{
    if (!liveInserter->isActive())
        return;
    const QPointer<AppDelegate> self(this);
    Job::start([self, pending = m_liveUpdate](CancelToken) -> QCoro::Task<void> {
        if (pending.isValid())
            co_await pending.finished();
        if (!self || !self->liveInserter->isActive())
            co_return;
        co_await self->liveInserter->update(QString());
        if (self)
            self->liveInserter->deactivate();
    });
}

void AppDelegate::dictationReleased(bool wasTap)
{
    if (m_dictationStarting) {
        m_pendingDictationRelease = wasTap;
        return;
    }
    if (dictationLocked) {
        logInfo(QStringLiteral("Kilitli dikte kısayolla bitiriliyor."));
        finishDictation();
        return;
    }
    if (!dictating)
        return;
    if (wasTap) {
        dictationLocked = true;
        state->setTitle(dictationText("status.listening.on"));
        state->setVisible(true);
        state->setListeningFromMenu(true);
        syncConfirmFilter();
        logInfo(QStringLiteral("Dikte kilitlendi — tuş bırakıldı, dinleme sürüyor."));
        return;
    }
    finishDictation();
}

void AppDelegate::confirmLocked()
{
    if (listeningLocked) {
        logInfo(QStringLiteral("Eller serbest dinleme Enter ile bitiriliyor."));
        finishListening();
    } else if (dictationLocked) {
        logInfo(QStringLiteral("Kilitli dikte Enter ile bitiriliyor."));
        finishDictation();
    }
}

void AppDelegate::finishDictation()
{
    if (!dictating)
        return;
    const Clock::Duration release = Clock::sharedMonotonic();
    const QDateTime releasedAt = Clock::shared().now();
    dictating = false;
    dictationLocked = false;
    state->setListeningFromMenu(false);
    state->setDictationLimitBadge(false);
    syncConfirmFilter();
    Metrics::shared().increment(Metrics::Counter::runs, QStringLiteral("dictation"));
    if (dictationStartedAt && lastDictationEngine == QLatin1String("classic")
        && dictationStartedAt->msecsTo(releasedAt) >= kCutoffSuspectMs)
        countDictationError("dictation_cutoff_suspect");
    dictationStartedAt.reset();
    if (const TranscriptionEngine* engine = speech->active()) {
        // A recogniser still behind the speech takes a while yet to give the final text.
        if (engine->isCatchingUp()) {
            state->setStatus(AppState::Phase::thinking, dictationText("status.finishing"));
            state->setVisible(true);
        } else if (!engine->latestTranscript().trimmed().isEmpty()) {
            state->setStatus(AppState::Phase::thinking, dictationText("status.writing"));
            state->setVisible(true);
        }
    }
    const int64_t generation = dictationGeneration;
    const QPointer<AppDelegate> self(this);
    dictationFinish = Job::start([self, generation, release](CancelToken) -> QCoro::Task<void> {
        if (!self)
            co_return;
        const QString text = co_await self->speech->stop();
        if (self)
            co_await self->runDictationResult(generation, release, text);
    });
}

QCoro::Task<void> AppDelegate::runDictationResult(int64_t generation, Clock::Duration release, QString final)
{
    if (generation != dictationGeneration) {
        logInfo(QStringLiteral("Dikte durduruldu ama yeni oturum başlamış — eski sonuç yok sayıldı."));
        co_return;
    }
    speech->onPartial = nullptr;
    const QPointer<AppDelegate> self(this);
    const QString text = final.trimmed();
    if (text.isEmpty()) {
        if (m_liveUpdate.isValid())
            co_await m_liveUpdate.finished();
        if (!self)
            co_return;
        if (liveInserter->isActive()) {
            co_await liveInserter->update(QString());
            if (!self)
                co_return;
            liveInserter->deactivate();
        }
        if (const std::optional<QString> message = speech->lastErrorMessage()) {
            logError(QStringLiteral("Dikte metne çevrilemedi: ") + *message);
            countDictationError("dictation_failed");
            state->showFailure(*message);
        } else {
            logInfo(QStringLiteral("Dikte bitti — konuşma algılanmadı."));
            state->hide();
        }
        co_return;
    }
    if (dictatingIntoTour) {
        logInfo(QStringLiteral("Dikte metni: \"%1\"").arg(text));
        dictatingIntoTour = false;
        state->setOnboardingPracticeText(text);
        state->hide();
        co_return;
    }
    // The log's tail goes out with a support report: a password says only how long it is.
    const bool secure = co_await TextInsertion::focusedFieldIsSecure();
    if (!self || generation != dictationGeneration)
        co_return;
    if (secure)
        logInfo(QStringLiteral("Dikte metni: %1 karakter (parola alanı).").arg(text.size()));
    else
        logInfo(QStringLiteral("Dikte metni: \"%1\"").arg(text));
    co_await TextInsertion::copyTextToClipboard(text);
    if (!self)
        co_return;
    if (m_liveUpdate.isValid())
        co_await m_liveUpdate.finished();
    if (!self)
        co_return;
    if (liveInserter->isActive()) {
        const bool written = co_await liveInserter->update(text);
        if (!self)
            co_return;
        liveInserter->deactivate();
        if (written) {
            recordDictationTime(release);
            showDictationDone("status.written", QString());
            co_return;
        }
    }
    co_await insertDictation(text, release);
}

QCoro::Task<void> AppDelegate::insertDictation(QString text, Clock::Duration release)
{
    const QPointer<AppDelegate> self(this);
    const std::optional<QString> reason = co_await TextInsertion::insertTextIntoFocusedField(text);
    if (!self)
        co_return;
    if (!reason) {
        recordDictationTime(release);
        showDictationDone("status.written", QString());
        co_return;
    }
    countDictationError("dictation_not_inserted");
    logInfo(QStringLiteral("Dikte metni yazılamadı, panoya kondu: ") + *reason);
    showDictationDone("status.copied", dictationText("status.copied.detail"));
}

void AppDelegate::showDictationDone(const char* titleKey, const QString& detail)
{
    // A run that failed part way (the sound server went away) still gives its words; the
    // user learns that the rest is missing.
    if (const std::optional<QString> message = speech->lastErrorMessage()) {
        logError(QStringLiteral("Dikte yarıda kaldı: ") + *message);
        countDictationError("dictation_cut");
        state->showNotice(dictationText(titleKey), *message);
        return;
    }
    state->showNotice(dictationText(titleKey), detail);
}

void AppDelegate::recordDictationTime(Clock::Duration release)
{
    const double ms = double((Clock::sharedMonotonic() - release).count());
    Metrics::shared().recordDuration(QStringLiteral("dictation_ms"), ms, {500, 1500, 4000});
}

void AppDelegate::startVoiceChat()
{
    if (voiceChat->isActive()) {
        stopVoiceChat();
        return;
    }
    if (versionBlocked()) {
        refuseBlockedRequest();
        return;
    }
    if (!RealtimeSession::isAvailable()) {
        state->showFailure(dictationText("error.voicechat.noKey"));
        openSettings();
        return;
    }
    if (listening || dictating) {
        state->showNotice(dictationText("error.voicechat.busy"), QString());
        return;
    }
    runTask.cancel();
    speaker->stop();
    wireVoiceChat();
    const QPointer<AppDelegate> self(this);
    Job::start([self](CancelToken) -> QCoro::Task<void> {
        if (!self)
            co_return;
        std::exception_ptr failure;
        try {
            co_await self->voiceChat->start();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure) {
            const QString message = errorDescription(failure);
            logError(QStringLiteral("Sesli sohbet başlatılamadı: ") + message);
            self->state->showFailure(message);
            co_return;
        }
        self->state->setVoiceChatActive(true);
        self->state->beginInteraction(AppState::Phase::thinking, dictationText("status.voicechat.connecting"), QString());
        Metrics::shared().increment(Metrics::Counter::runs, QStringLiteral("voicechat"));
        self->playListeningCue();
    });
}

void AppDelegate::wireVoiceChat()
{
    RealtimeSession& session = *voiceChat;
    const QPointer<AppDelegate> self(this);
    // The voice layer sits below the agent, so the session reaches it through these.
    session.agent = RealtimeSession::AgentLink{
        [self] { return self && self->agent ? self->agent->voiceChatTools() : std::vector<ToolDefinition>(); },
        [self](QString name, JSONValue input) -> QCoro::Task<ToolOutcome> {
            if (!self || !self->agent)
                co_return ToolOutcome::failure(QStringLiteral("the tool system is unavailable right now."));
            co_return co_await self->agent->executeTool(std::move(name), std::move(input));
        },
        [] { return AgentPrompt::baseText(); },
    };
    session.onStatus = [self](RealtimeSession::Status status) {
        if (self)
            self->voiceChatStatus(status);
    };
    session.onUserText = [self](const QString& text) {
        if (self)
            self->state->appendChatMessage(ChatMessage::make(ChatMessage::Role::user, text));
    };
    session.onAssistantDelta = [self](const QString& text) {
        if (self)
            self->state->appendStreamingDelta(text);
    };
    session.onAssistantText = [self](const QString& text) {
        if (!self)
            return;
        self->state->discardStreamingMessage();
        self->state->appendChatMessage(ChatMessage::make(ChatMessage::Role::assistant, text));
    };
    session.onLevel = [self](float level) {
        if (self)
            self->state->setLevel(level);
    };
    session.onEnd = [self](const std::optional<QString>& error) {
        if (self)
            self->voiceChatEnded(error);
    };
}

void AppDelegate::voiceChatStatus(RealtimeSession::Status status)
{
    if (!state->voiceChatActive())
        return;
    switch (status) {
    case RealtimeSession::Status::connecting:
        state->setStatus(AppState::Phase::thinking, dictationText("status.voicechat.connecting"));
        break;
    case RealtimeSession::Status::listening:
        state->setStatus(AppState::Phase::listening, dictationText("status.voicechat.listening"));
        break;
    case RealtimeSession::Status::thinking:
        state->setStatus(AppState::Phase::thinking, dictationText("status.thinking"));
        break;
    case RealtimeSession::Status::speaking:
        state->setStatus(AppState::Phase::speaking, dictationText("status.voicechat.speaking"));
        break;
    }
    state->setVisible(true);
}

void AppDelegate::stopVoiceChat()
{
    if (!voiceChat->isActive())
        return;
    logInfo(QStringLiteral("Sesli sohbet bitiriliyor."));
    // Playback, the microphone, queued tool calls and the connection all end here.
    voiceChat->stop();
    voiceChatEnded(std::nullopt);
}

void AppDelegate::voiceChatEnded(const std::optional<QString>& error)
{
    if (!state->voiceChatActive())
        return;
    state->setVoiceChatActive(false);
    state->setLevel(0);
    state->finishStreamingMessage();
    if (error)
        state->showFailure(*error);
    else
        state->showSuccess(true);
    logInfo(QStringLiteral("Sesli sohbet kapandı."));
}

} // namespace vorlex
