// Talk (push-to-talk with the laser region), typed requests and cancel.
#include "app/AppDelegate.h"

#include "agent/Agent.h"
#include "agent/insertion/LiveTextInserter.h"
#include "agent/region/RegionSelector.h"
#include "app/HotkeyMonitor.h"
#include "foundation/AIProvider.h"
#include "foundation/AppError.h"
#include "foundation/AppSettings.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/Permissions.h"
#include "foundation/SettingsStore.h"
#include "foundation/SystemSounds.h"
#include "notch/NotchController.h"
#include "state/AppState.h"
#include "voice/CuePlayer.h"
#include "voice/Speaker.h"
#include "voice/SpeechService.h"

#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>

namespace vorlex {
namespace {

QString talkText(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

QString talkFlag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }


bool realtimeModelConfigured()
{
    const AppSettings& settings = AppSettings::shared();
    return AppSettings::isRealtimeModel(settings.model(settings.provider()));
}

const char* tourStepName(OnboardingStep step)
{
    switch (step) {
    case OnboardingStep::welcome: return "welcome";
    case OnboardingStep::permissions: return "permissions";
    case OnboardingStep::talk: return "talk";
    case OnboardingStep::dictate: return "dictate";
    case OnboardingStep::done: return "done";
    }
    return "welcome";
}

QString quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

} // namespace

bool AppDelegate::versionBlocked() const { return VersionGate::shared().level() == VersionGate::Level::blocked; }

void AppDelegate::refuseBlockedRequest()
{
    logInfo(QStringLiteral("İstek reddedildi: bu derleme yayından kaldırıldı."));
    if (notch)
        notch->showPanel();
}

bool AppDelegate::isBlockedByTour(OnboardingStep step)
{
    const std::optional<OnboardingStep> current = state->currentOnboardingStep();
    if (!current || *current == step)
        return false;
    logInfo(QStringLiteral("Kısayol yok sayıldı: tur %1 sayfasında, bu kısayol %2 sayfasının.")
                .arg(QString::fromLatin1(tourStepName(*current)), QString::fromLatin1(tourStepName(step))));
    return true;
}

void AppDelegate::talkPressed() { startListening(false); }

void AppDelegate::startListening(bool fromMenu)
{
    if (isBlockedByTour(OnboardingStep::talk))
        return;
    if (realtimeModelConfigured()) {
        startVoiceChat();
        return;
    }
    if (listeningLocked || listening || dictating)
        return;
    if (voiceChat->isActive()) {
        logInfo(QStringLiteral("Bas-konuş için sesli sohbet kapatılıyor."));
        stopVoiceChat();
    }
    if (versionBlocked()) {
        refuseBlockedRequest();
        return;
    }
    logInfo(fromMenu ? QStringLiteral("Menüden dinleme isteniyor.") : QStringLiteral("Kısayol basıldı — dinleme isteniyor."));
    runTask.cancel();
    runTask = Job();
    speaker->stop();
    if (!state->onboardingStep() && !AppSettings::shared().providerIsReady()) {
        requestAPIKey();
        return;
    }
    if (!state->permissions().accessibility) {
        state->showFailure(talkText("error.accessibility"));
        Job::start([](CancelToken) -> QCoro::Task<void> { co_await Permissions::requestAccessibility(); });
        openSettings();
        return;
    }
    interruptedSuccess = state->visible()
        && (state->phase() == AppState::Phase::success || state->phase() == AppState::Phase::speaking);
    speech->onPartial = nullptr;
    state->beginInteraction(AppState::Phase::listening, talkText("status.listening"), QString());
    const QPointer<AppDelegate> self(this);
    speech->onLevel = [self](float level) {
        if (self)
            self->state->setLevel(level);
    };
    speech->concealTranscript = false;
    try {
        speech->start(AppSettings::shared().speechLocale());
    } catch (...) {
        listening = false;
        state->setListeningFromMenu(false);
        interruptedSuccess = false;
        const QString message = errorDescription(std::current_exception());
        logError(QStringLiteral("Dinleme başlatılamadı: ") + message);
        state->showFailure(message);
        return;
    }
    listening = true;
    ++listeningGeneration;
    state->setListeningFromMenu(fromMenu);
    playListeningCue();
    const TranscriptionEngine* engine = speech->active();
    logInfo(QStringLiteral("Dinleme başladı (motor: %1).").arg(engine ? engine->engineName() : QStringLiteral("-")));
    regionSelector->begin();
}

void AppDelegate::talkReleased(bool wasTap)
{
    if (realtimeModelConfigured())
        return;
    if (listeningLocked) {
        logInfo(QStringLiteral("Eller serbest dinleme kısayolla bitiriliyor."));
        finishListening();
        return;
    }
    if (!listening) {
        logInfo(QStringLiteral("Kısayol bırakıldı ama aktif dinleme yoktu."));
        return;
    }
    if (wasTap) {
        listeningLocked = true;
        state->setTitle(talkText("status.listening.on"));
        state->setVisible(true);
        state->setListeningFromMenu(true);
        syncConfirmFilter();
        logInfo(QStringLiteral("Dinleme kilitlendi — tuş bırakıldı, dinleme sürüyor."));
        return;
    }
    finishListening();
}

void AppDelegate::finishListening()
{
    if (!listening) {
        logInfo(QStringLiteral("Kısayol bırakıldı ama aktif dinleme yoktu."));
        return;
    }
    listening = false;
    listeningLocked = false;
    state->setListeningFromMenu(false);
    syncConfirmFilter();
    std::optional<ScreenRegion> region = regionSelector->finish();
    if (region && !state->permissions().screenRecording) {
        region.reset();
        speech->cancel();
        interruptedSuccess = false;
        logInfo(QStringLiteral("Bölge işaretlendi ama ekran kaydı izni yok — izin akışı açılıyor."));
        state->showFailure(talkText("error.screenPermission"));
        Permissions::openSettingsPane(Permissions::SettingsPane::screenRecording);
        return;
    }
    const TranscriptionEngine* engine = speech->active();
    if (!engine || engine->isLive()) {
        const QString heard = engine ? engine->latestTranscript().trimmed() : QString();
        if (heard.isEmpty()) {
            speech->cancel();
            if (interruptedSuccess) {
                interruptedSuccess = false;
                logInfo(QStringLiteral("Dinleme bitti — konuşma yok, \"Tamam\" şeridi geri gösteriliyor."));
                state->showSuccess(false);
            } else {
                logInfo(QStringLiteral("Dinleme bitti — konuşma algılanmadı, sessizce kapatılıyor."));
                state->hide();
            }
            return;
        }
    }
    logInfo(QStringLiteral("Dinleme bitti — metin bekleniyor."));
    state->setStatus(AppState::Phase::thinking, talkText("status.thinking"));
    state->setVisible(true);
    const int64_t generation = listeningGeneration;
    const QPointer<AppDelegate> self(this);
    listeningFinish = Job::start([self, generation, region](CancelToken) -> QCoro::Task<void> {
        if (!self)
            co_return;
        const QString transcript = co_await self->speech->stop();
        if (self)
            self->handleListeningResult(generation, region, transcript);
    });
}

void AppDelegate::handleListeningResult(int64_t generation, std::optional<ScreenRegion> region, QString transcript)
{
    if (generation != listeningGeneration) {
        logInfo(QStringLiteral("Dinleme durduruldu ama yeni oturum başlamış — eski sonuç yok sayıldı."));
        return;
    }
    const QString text = transcript.trimmed();
    if (text.isEmpty()) {
        if (interruptedSuccess) {
            interruptedSuccess = false;
            logInfo(QStringLiteral("Ses algılanmadı — \"Tamam\" şeridi geri gösteriliyor."));
            state->showSuccess(false);
        } else if (const std::optional<QString> message = speech->lastErrorMessage()) {
            logError(QStringLiteral("Konuşma metne çevrilemedi: ") + *message);
            state->showFailure(*message);
        } else {
            logInfo(QStringLiteral("Konuşma metne çevrilemedi — boş sonuç döndü, sessizce kapatılıyor."));
            state->hide();
        }
        return;
    }
    interruptedSuccess = false;
    logInfo(QStringLiteral("Anlaşılan metin: ") + quoted(text));
    if (state->onboardingStep()) {
        const QPointer<AppDelegate> self(this);
        runTask.cancel();
        runTask = Job::start([self, text](CancelToken token) -> QCoro::Task<void> {
            if (self)
                co_await self->runTourTalk(text, token);
        });
        return;
    }
    if (!agent)
        return;
    std::vector<ChatMessage> history = state->chatMessages();
    state->appendChatMessage(ChatMessage::make(ChatMessage::Role::user, text));
    startAgentRun(text, false, std::move(history), {}, std::move(region));
}

QCoro::Task<void> AppDelegate::runTourTalk(QString text, CancelToken token)
{
    Q_UNUSED(text);
    const QPointer<AppDelegate> self(this);
    try {
        co_await Clock::shared().sleep(std::chrono::seconds(2), token);
    } catch (const CancelledError&) {
        co_return;
    }
    if (!self)
        co_return;
    state->setOnboardingTalkDone(true);
    if (!AppSettings::shared().defaults().boolean(QStringLiteral("speakReplies"))) {
        if (!token.isCancelled())
            state->showSuccess(false);
        co_return;
    }
    state->setStatus(AppState::Phase::speaking, talkText("agent.status.speaking"), QString());
    const bool interrupted =
        co_await speaker->speakAndWait(talkText("onboarding.talk.response"), AppSettings::shared().speechLocale());
    if (self && !token.isCancelled())
        state->showSuccess(interrupted);
}

void AppDelegate::startAgentRun(QString text, bool typingMode, std::vector<ChatMessage> history,
                                std::vector<ChatAttachment> attachments, std::optional<ScreenRegion> region)
{
    runTask.cancel();
    m_lastAgentRun.cancel();
    const QPointer<AppDelegate> self(this);
    runTask = Job::start([self, previous = m_lastAgentRun, text, typingMode, history = std::move(history),
                          attachments = std::move(attachments), region = std::move(region)](CancelToken token) -> QCoro::Task<void> {
        if (previous.isValid())
            co_await previous.finished(token);
        if (!self || !self->agent)
            co_return;
        Agent& agent = *self->agent;
        agent.setCancelToken(token);
        co_await agent.run(text, typingMode, history, attachments, region);
    });
    m_lastAgentRun = runTask;
}

void AppDelegate::toggleListening()
{
    if (realtimeModelConfigured() || voiceChat->isActive()) {
        startVoiceChat();
        return;
    }
    if (dictationLocked) {
        logInfo(QStringLiteral("Kilitli dikte adadaki düğmeyle bitiriliyor."));
        finishDictation();
    } else if (listening) {
        finishListening();
    } else {
        startListening(true);
    }
}

void AppDelegate::submitTypedRequest(const QString& text)
{
    const QString trimmed = text.trimmed();
    std::vector<ChatAttachment> attachments = state->chatPendingAttachments();
    if (trimmed.isEmpty() && attachments.empty())
        return;
    if (versionBlocked()) {
        refuseBlockedRequest();
        state->setChatDraft(trimmed);
        return;
    }
    if (!AppSettings::shared().providerIsReady()) {
        state->setChatDraft(trimmed);
        requestAPIKey();
        return;
    }
    runTask.cancel();
    speaker->stop();
    if (voiceChat->isActive()) {
        logInfo(QStringLiteral("Yazılı istek için sesli sohbet kapatılıyor."));
        stopVoiceChat();
    }
    std::vector<ChatMessage> history = state->chatMessages();
    state->setChatPendingAttachments({});
    state->appendChatMessage(ChatMessage::make(ChatMessage::Role::user, trimmed, attachments));
    QString line = QStringLiteral("Yazılı istek: ") + quoted(trimmed);
    if (!attachments.empty())
        line += QStringLiteral(" — %1 ek").arg(attachments.size());
    logInfo(line);
    if (agent)
        startAgentRun(trimmed, true, std::move(history), std::move(attachments), std::nullopt);
}

void AppDelegate::openTypingMode()
{
    logInfo(QStringLiteral("Yazma modu açılıyor."));
    state->openChat();
    activateIsland();
}

void AppDelegate::requestAPIKey()
{
    const AIProvider provider = AppSettings::shared().provider();
    logInfo(QStringLiteral("İstek reddedildi: %1 API anahtarı yok — anahtar isteniyor.").arg(provider.displayName()));
    state->setApiKeyPrompt(true);
    AppSettings::shared().defaults().set(QStringLiteral("settingsCategory"), JSONValue("ai"));
    openSettings();
}

void AppDelegate::cancelEverything()
{
    const bool phaseBusy = AppState::isBusy(state->phase());
    const bool busy = listening || dictating || voiceChat->isActive() || phaseBusy;
    logInfo(QStringLiteral("İptal (Esc) — dinleme: %1, dikte: %2, meşgul: %3, sohbet: %4")
                .arg(talkFlag(listening), talkFlag(dictating), talkFlag(phaseBusy), talkFlag(state->chatOpen())));
    interruptedSuccess = false;
    regionSelector->cancel();
    if (m_dictationStarting) {
        m_dictationStarting = false;
        m_pendingDictationRelease.reset();
        ++m_dictationAttempt;
    }
    if (dictating)
        retractLiveText();
    if (listening || dictating) {
        listening = false;
        listeningLocked = false;
        dictating = false;
        dictationLocked = false;
        state->setListeningFromMenu(false);
        state->setDictationLimitBadge(false);
        syncConfirmFilter();
    }
    ++listeningGeneration;
    ++dictationGeneration;
    speech->onPartial = nullptr;
    speech->cancel();
    runTask.cancel();
    runTask = Job();
    speaker->stop();
    if (voiceChat->isActive())
        stopVoiceChat();
    if (busy) {
        if (state->chatOpen())
            state->hide();
        else
            state->showNotice(talkText("status.stopped"), QString());
        return;
    }
    // Escape with nothing to stop skips the tour, so it never holds the island and the hotkeys.
    if (state->onboardingStep()) {
        logInfo(QStringLiteral("Tur Escape ile kapatıldı — tur atlandı."));
        finishOnboarding(QRectF());
        return;
    }
    if (state->chatOpen() && QGuiApplication::applicationState() == Qt::ApplicationActive) {
        state->setChatOpen(false);
        state->setPinned(false);
        state->setChatHistoryOpen(false);
        state->setRestorePanel(AppState::RestorePanel::menu);
    }
}

void AppDelegate::playListeningCue()
{
    const QString name = AppSettings::shared().defaults().string(QStringLiteral("listeningSound")).value_or(QStringLiteral("Blow"));
    if (name.isEmpty())
        return;
    if (name != listeningCueName) {
        listeningCueName = name;
        listeningCue = SystemSounds::file(name);
    }
    if (listeningCue)
        CuePlayer::playListeningCue(*listeningCue);
}

} // namespace vorlex
