#include "agent/Agent.h"

#include "agent/SpokenSentences.h"
#include "metrics/Metrics.h"
#include "foundation/AppSettings.h"
#include "foundation/Clock.h"
#include "foundation/Executor.h"
#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "state/AppState.h"
#include "voice/Speaker.h"

#include <coroutine>

namespace vorlex {

namespace {

QString replyText(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

// Resumes after every main-thread task posted before it.
struct AfterPostedTasks {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        postTo(mainThreadContext(), [handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};

} // namespace

bool Agent::speaksReplies() { return AppSettings::shared().defaults().boolean(QStringLiteral("speakReplies")); }

LLMClient::TextCallback Agent::streamedTextCallback(bool typingMode)
{
    const quint64 generation = ++m_streamGeneration;
    // Called on the client's executor: only the posted task touches the agent, on the main
    // thread, and only while it lives.
    return [this, alive = std::weak_ptr<int>(m_alive), generation, typingMode](const QString& textSoFar) {
        postTo(mainThreadContext(), [this, alive, generation, typingMode, textSoFar] {
            if (alive.expired() || generation != m_streamGeneration)
                return;
            noteFirstToken();
            handleStreamedText(textSoFar, typingMode);
        });
    };
}

QCoro::Task<void> Agent::settleStreamedText()
{
    // The client calls back before its request ends, so its tasks are all queued by now; the
    // tool pass or the finish that comes next must see the reply's whole text.
    co_await AfterPostedTasks{};
}

void Agent::noteFirstToken()
{
    if (firstTokenSeen || !runStartedAt)
        return;
    firstTokenSeen = true;
    const double ms = double((Clock::shared().monotonic() - *runStartedAt).count());
    postTo(mainThreadContext(), [ms] { Metrics::shared().recordDuration(QStringLiteral("ttft_ms"), ms, {800, 2000, 5000}); });
}

void Agent::handleStreamedText(const QString& text, bool typingMode)
{
    if (text.isEmpty())
        return;
    lastStreamedText = text;
    m_state.appendStreamingDelta(text);
    if (typingMode || !speaksReplies() || speechStreamBlocked)
        return;
    const QStringList sentences = splitSpokenSentences(text, streamSpokenOffset);
    if (sentences.isEmpty())
        return;
    if (!speechStreamActive) {
        if (!m_speaker.beginStreamedSpeech()) {
            // The finish speaks the whole answer instead.
            speechStreamBlocked = true;
            return;
        }
        speechStreamActive = true;
    }
    const QString locale = AppSettings::shared().speechLocale();
    for (const QString& sentence : sentences)
        m_speaker.speakStreamedSentence(sentence, locale);
}

QCoro::Task<void> Agent::finish(QString text, bool typingMode)
{
    if (text.isEmpty()) {
        m_state.discardStreamingMessage();
        speechStreamActive = false;
        const QString message = replyText("error.api.noResult");
        if (typingMode) {
            ChatMessage bubble = ChatMessage::make(ChatMessage::Role::assistant, message);
            bubble.isError = true;
            m_state.appendChatMessage(std::move(bubble));
            m_state.hide();
            co_return;
        }
        m_state.showFailure(message);
        if (speaksReplies() && !m_token.isCancelled())
            m_speaker.speak(message, AppSettings::shared().speechLocale());
        co_return;
    }

    ChatMessage answer = ChatMessage::make(ChatMessage::Role::assistant, text);
    if (m_state.runTokenTotal() >= 1)
        answer.tokenTotal = m_state.runTokenTotal();
    // The streamed copy of the reply gives way to the answer itself.
    m_state.discardStreamingMessage();
    m_state.appendChatMessage(std::move(answer));
    if (typingMode) {
        m_state.hide();
        co_return;
    }
    if (!speaksReplies()) {
        if (!m_token.isCancelled())
            m_state.showSuccess(false);
        co_return;
    }
    if (m_token.isCancelled())
        co_return;
    m_state.setStatus(AppState::Phase::speaking, replyText("agent.status.speaking"), QString());
    const QString locale = AppSettings::shared().speechLocale();
    bool interrupted = false;
    if (speechStreamActive) {
        // Only what the streamed sentences left: the answer may be a text that never streamed.
        const QString rest = remainingTextFrom(lastStreamedText, streamSpokenOffset);
        if (!rest.isEmpty())
            m_speaker.speakStreamedSentence(rest, locale);
        interrupted = co_await m_speaker.finishStreamedSpeech();
        speechStreamActive = false;
    } else {
        interrupted = co_await m_speaker.speakAndWait(text, locale);
    }
    // The user may have started something else meanwhile; then the line is theirs.
    if (!m_token.isCancelled() && m_state.phase() == AppState::Phase::speaking)
        m_state.showSuccess(interrupted);
}

} // namespace vorlex
