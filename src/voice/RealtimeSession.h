#pragma once

#include "foundation/Clock.h"
#include "foundation/JSONValue.h"
#include "foundation/Job.h"
#include "foundation/RestartableTimeout.h"
#include "llm/ToolDefinition.h"
#include "outcome/ToolOutcome.h"
#include "voice/MicrophoneTap.h"
#include "voice/PCMPlayer.h"

#include <QCoro/QCoroTask>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vorlex {

class RealtimeSocket;

// A spoken, back-and-forth conversation with an OpenAI realtime voice model over one WebSocket:
// the microphone streams to the model, its spoken answer plays, both sides' words come back as
// text, and the model calls the desktop agent's tools while it talks, one call at a time. Main
// thread; the capture thread only reads the microphone gate and queues audio.
class RealtimeSession : public QObject {
    Q_OBJECT

public:
    enum class Status { connecting, listening, thinking, speaking };

    // Whether microphone audio may be sent: closed while the assistant speaks, so it cannot hear
    // itself. Read by the capture thread for every chunk.
    class MicGate {
    public:
        bool isOpen() const;
        void setOpen(bool open);

    private:
        mutable std::mutex m_lock;
        bool m_open = true;
    };

    // What the session uses of the desktop agent, which sits above the voice layer: the shell
    // fills it in from the one agent.
    struct AgentLink {
        std::function<std::vector<ToolDefinition>()> voiceChatTools;
        std::function<QCoro::Task<ToolOutcome>(QString name, JSONValue input)> executeTool;
        // The opening of the agent's system prompt, before its per-run sections.
        std::function<QString()> baseInstructions;
    };

    static const QStringList& realtimeVoices();
    static const QStringList& realtimeVoiceModels();
    // Waits the Part's timers keep: silence, the whole chat, the microphone's reopening.
    static constexpr std::chrono::seconds idleLimit { 90 };
    static constexpr std::chrono::seconds timeCap { 3300 };
    static constexpr std::chrono::milliseconds micReopenDelay { 400 };
    static constexpr int sampleRate = 24000;

    explicit RealtimeSession(QObject* parent = nullptr);
    ~RealtimeSession() override;

    // Set before start; every callback runs on the main thread.
    std::optional<AgentLink> agent;
    std::function<void(Status)> onStatus;
    std::function<void(const QString&)> onUserText;
    std::function<void(const QString&)> onAssistantDelta;
    std::function<void(const QString&)> onAssistantText;
    std::function<void(float)> onLevel;
    // The chat ended by itself: a message on failure, none on the idle limit or the time cap.
    std::function<void(const std::optional<QString>&)> onEnd;

    // A realtime model is configured for the chosen provider and an OpenAI key is stored.
    static bool isAvailable();
    // The stored "voiceChatVoice" when it is one of realtimeVoices, else "marin".
    static QString voice();
    // The function tool the model is offered for one of the agent's tools.
    static JSONValue realtimeTool(const ToolDefinition& tool);

    bool isActive() const { return m_isActive; }
    Status status() const { return m_status; }
    qint64 generation() const { return m_generation; }

    // Throws AppError without a key or a microphone, or the microphone's error; nothing when
    // active.
    QCoro::Task<void> start();
    // Ends a running chat at once: playback, the microphone, queued tool calls and the
    // connection (closed with 1001). onEnd is not called; nothing when not active.
    void stop();
    // Stops the assistant's audio at once.
    void stopPlayback();

    // The text the model is told to act by.
    QString instructions() const;

private:
    struct ToolCall {
        QString name;
        QString callID;
        QString arguments;
        qint64 generation;
    };

    void sendSessionUpdate();
    void sendEvent(const JSONValue& event);
    void handleEvent(const JSONValue& event, qint64 generation);
    void handleAudioDelta(const JSONValue& event);
    void setStatus(Status status);
    void startPlayback();
    void playbackFinished();
    void enqueueToolCall(ToolCall call);
    QCoro::Task<void> runToolCalls(CancelToken token);
    QCoro::Task<void> runToolCall(ToolCall call);
    bool requestResponseIfToolsDone();
    void restartIdleTimer();
    void idleTimedOut();
    void startLimitTimer();
    void endByItself(const std::optional<QString>& message);
    void fail(const QString& message, qint64 generation);
    void teardown();

    bool m_isActive = false;
    Status m_status = Status::connecting;
    MicrophoneTap m_microphone;
    PCMPlayer m_player;
    std::shared_ptr<RealtimeSocket> m_socket;
    qint64 m_generation = 0;
    // Restarted for every piece of audio, so it only moves a deadline.
    RestartableTimeout m_idleTimer { idleLimit, [this] { idleTimedOut(); } };
    std::unique_ptr<ClockTimer> m_limitTimer;
    std::unique_ptr<ClockTimer> m_micReopenTimer;
    std::shared_ptr<MicGate> m_micGate = std::make_shared<MicGate>();
    bool m_responseActive = false;
    bool m_playing = false;
    int m_pendingToolCalls = 0;
    // Tool calls waiting their turn, run in arrival order by one job.
    std::deque<ToolCall> m_toolCalls;
    Job m_toolQueue;
    bool m_toolsRanThisResponse = false;
    bool m_responseFinished = false;
    // A spoken reply runs to a few thousand characters; the server's deltas are not trusted to stop.
    static constexpr qsizetype maxAssistantTranscript = 16384;
    QString m_assistantTranscript;
    // The response whose audio was playing when the user spoke over it: what still arrives of
    // it is dropped, or it would talk over the user and shut the microphone again.
    QString m_playingResponseID;
    QString m_cutResponseID;
};

} // namespace vorlex
