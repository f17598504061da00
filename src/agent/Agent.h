#pragma once

#include "agent/AgentApproval.h"
#include "agent/SendGuard.h"
#include "agent/actions/ActionExecutor.h"
#include "outcome/ToolOutcome.h"
#include "agent/perception/AXPerception.h"
#include "agent/perception/ScreenSnapshot.h"
#include "agent/region/ScreenRegion.h"
#include "foundation/CancelToken.h"
#include "foundation/JSONValue.h"
#include "llm/LLMClient.h"
#include "llm/LLMClientSet.h"
#include "llm/ToolDefinition.h"
#include "reminders/Reminder.h"
#include "records/ChatAttachment.h"
#include "records/ChatMessage.h"

#include <QCoro/QCoroTask>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vorlex {

class ActivityStore;
class AppState;
class Speaker;

// The desktop agent: runs the model's tool calls against the desktop and the application's
// services. The callbacks are installed by the application shell at start-up; while one is
// absent its tools answer that the service is unavailable.
//
// Main thread only. Tool calls of one agent never overlap: the run loop and the voice chat await
// each call before they make the next.
class Agent {
public:
    Agent(AppState& state, Speaker& speaker);
    ~Agent();
    Agent(const Agent&) = delete;
    Agent& operator=(const Agent&) = delete;

    std::function<void(QString prompt, std::optional<QString> title)> onStartTask;
    std::function<QString(ReminderDraft draft)> onCreateReminder;
    std::function<ToolOutcome(std::optional<int> index, std::optional<int> limit)> onClipboardHistory;
    std::function<ToolOutcome(int index)> onPasteClipboard;
    std::function<QString()> onListReminders;
    std::function<bool(QUuid id)> onCancelReminder;
    std::function<QString(JSONValue input)> onSearchMeetings;
    std::function<bool()> hasMeetings;

    // One user request: the conversation with the model, its tool passes and the answer. Never
    // throws: failures and cancellation end inside the run.
    QCoro::Task<void> run(QString request, bool typingMode, std::vector<ChatMessage> history,
                          std::vector<ChatAttachment> newAttachments, std::optional<ScreenRegion> region = std::nullopt);

    // What the first message carries about the region the user marked while speaking: its
    // picture (none when the capture fails) and the text with its elements.
    struct RegionContext {
        JSONValue::Array blocks;
        QString text;
    };
    QCoro::Task<RegionContext> regionContext(ScreenRegion region);

    // Runs one tool call of the model and turns every answer, refusal and error into an outcome
    // for it; never throws. A failure is logged and counted.
    QCoro::Task<ToolOutcome> executeTool(QString name, JSONValue input);

    // The read_attachment tool over the conversation's attachments; page 1 of a PDF when page is
    // absent.
    ToolOutcome readAttachment(const QString& name, std::optional<int> page) const;
    // Hands the keyboard back to the application the agent works on when this program holds it,
    // and waits 250 ms for it to take over; a cancellation does not cut that wait short.
    QCoro::Task<void> yieldFocusToTarget();
    // The realtime voice chat's function tools: the OpenAI selection with vision, without hosted
    // tools.
    std::vector<ToolDefinition> voiceChatTools() const;

    AppState& state() { return m_state; }
    AXPerception& perception() { return *m_perception; }
    ActionExecutor& executor() { return *m_executor; }

    // The screen the model saw last in this run: each read_screen is rendered against it.
    std::optional<ScreenSnapshot> screenDeltaBase;
    // The conversation's attachments, one per path, in first-seen order; kept after a run.
    std::vector<ChatAttachment> attachmentsInScope;

    // The approval card's answer: false when id is not the agent's question.
    bool resolveApproval(const QUuid& id, bool allowed) { return m_approval.answer(id, allowed); }

    // The token of the running job: every tool's wait ends with it.
    void setCancelToken(CancelToken token) { m_token = std::move(token); }
    // What the send guard reads; the live screen unless replaced.
    void setGuardScreen(std::unique_ptr<SendGuard::Screen> screen) { m_guardScreen = std::move(screen); }
    // The model client of every run; the provider's own client of the set unless replaced.
    void setClient(std::shared_ptr<LLMClient> client) { m_clientOverride = std::move(client); }
    // Where search_activity_history looks; the shared store unless replaced, opened at the first
    // search rather than with the agent at start.
    void setActivityStore(ActivityStore& store) { m_activityStore = &store; }

    // Display shortening of the log lines and status details: line breaks as " ⏎ ", tabs as
    // blanks, cut to limit characters with "…".
    static QString shortened(const QString& text, int limit);
    // The wait tool's number: the shortest form that reads back as the same double, ".0" after a
    // whole number.
    static QString secondsText(double seconds);

    static constexpr std::chrono::milliseconds focusHandOff{250};
    static constexpr int defaultMaxIterations = 30;
    static int clampedMaxIterations(int64_t setting);

    // Start of the current run; cleared when a run ends normally.
    std::optional<Clock::Duration> runStartedAt; // on the monotonic clock
    // Whether the current run's first streamed text was measured.
    bool firstTokenSeen = false;
    // The current run's request in the user's own words: a host named there may be fetched
    // though it is on this computer or a private network.
    QString userRequest;

    // Streamed speech of the run: started (active) or refused (blocked); both false at a run's
    // start. Active stays on across the run's requests.
    bool speechStreamActive = false;
    bool speechStreamBlocked = false;
    // The whole text streamed so far by the current request, and how many of its characters
    // (grapheme clusters) were handed to speech; both reset before every request.
    QString lastStreamedText;
    int streamSpokenOffset = 0;

    // The time to the run's first streamed text, measured once per run.
    void noteFirstToken();
    // One streamed text, the whole reply so far: shown in the chat and, for a spoken request with
    // spoken replies on, its finished sentences spoken.
    void handleStreamedText(const QString& text, bool typingMode);
    // The end of a run: the answer into the chat, the status line and speech; returns when the
    // reply has been spoken. An empty text is the "no result" failure.
    QCoro::Task<void> finish(QString text, bool typingMode);

private:
    struct RunEnd {
        QString text;
    };
    QCoro::Task<RunEnd> runLoop(const QString& request, bool typingMode, std::vector<ChatMessage> history,
                                std::vector<ChatAttachment> newAttachments, std::optional<ScreenRegion> region);
    // Cancelled: by the job's token, a cancellation error or a request cut short.
    bool endsAsCancellation(std::exception_ptr error) const;
    void failRun(std::exception_ptr error, bool typingMode);
    // The text callback of one request: hands every text, in order, to the main thread.
    LLMClient::TextCallback streamedTextCallback(bool typingMode);
    // Runs the main-thread tasks that the callback posted before the request ended.
    QCoro::Task<void> settleStreamedText();
    // Whether replies are spoken (the setting).
    static bool speaksReplies();
    QCoro::Task<ToolOutcome> dispatchTool(QString name, JSONValue input);
    // Asks on the approval card; a spoken request also hears, once a run, that something waits.
    QCoro::Task<bool> askApproval(QString heading, QString detail, QString command, const char* spokenKey);

    AppState& m_state;
    Speaker& m_speaker;
    std::unique_ptr<AXPerception> m_perception;
    std::unique_ptr<ActionExecutor> m_executor;
    std::unique_ptr<SendGuard::Screen> m_guardScreen;
    ActivityStore* m_activityStore = nullptr;
    CancelToken m_token;
    AgentApproval m_approval;
    // The current run was asked by voice, and whether it was told that an approval waits.
    bool m_spokenRequest = false;
    bool m_approvalSpoken = false;
    // What type_text put into a terminal since the last approved Return: the line it would run.
    QString m_terminalLine;
    LLMClientSet m_clients;
    std::shared_ptr<LLMClient> m_clientOverride;
    // What the posted tasks of a text callback hold: gone with the agent.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    // Each request's callback has its own number; tasks of an older one do nothing.
    quint64 m_streamGeneration = 0;
};

} // namespace vorlex
