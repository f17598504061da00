#include "voice/RealtimeSession.h"

#include "foundation/AppError.h"
#include "foundation/AppSettings.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/Permissions.h"
#include "foundation/SettingsStore.h"
#include "voice/CloudTranscriber.h"
#include "voice/OpenAIAudio.h"
#include "voice/RealtimeSocket.h"

#include <QtCore/QPointer>

namespace vorlex {

namespace {

using namespace std::chrono_literals;
using namespace std::string_view_literals;

QString text(const char* key)
{
    return Localization::shared().string(QString::fromLatin1(key));
}

QString stringMember(const JSONValue& value, const char* name)
{
    const JSONValue* member = value.member(name);
    return member && member->isString() ? member->toQString() : QString();
}

bool hasString(const JSONValue& value, const char* name)
{
    const JSONValue* member = value.member(name);
    return member && member->isString();
}

bool isBlank(const QString& text)
{
    return text.trimmed().isEmpty();
}

// What the log shows of a tool's output: one line, at most 300 characters.
QString outputPreview(QString output)
{
    output.replace(QLatin1Char('\n'), QStringLiteral(" ⏎ "));
    output.replace(QLatin1Char('\t'), QLatin1Char(' '));
    if (output.size() > 300)
        output = output.left(300) + QStringLiteral("…");
    return output;
}

JSONValue pcmFormat()
{
    return JSONValue::object({ { "type", JSONValue(QStringLiteral("audio/pcm")) },
        { "rate", JSONValue(double(RealtimeSession::sampleRate)) } });
}

const QString kVoiceChatSection = QStringLiteral(
    "# Voice chat\n"
    "You are in VOICE CHAT mode: a spoken, back-and-forth conversation over an open microphone. Everything "
    "above "
    "still applies — you have the SAME tools as the typed agent and you are expected to USE them.\n\n"
    "NEVER tell the user to leave voice chat, switch modes, or use another shortcut to get something done. "
    "You are "
    "the agent; the only difference is that you are speaking. If they ask you to open an app, write "
    "something, or "
    "change a setting, do it with your tools.\n\n"
    "Because this is speech, keep the narration light: say in a few words what you are about to do, do it, "
    "then say "
    "in one sentence what happened. Never read out markdown, code blocks, file paths or long lists — "
    "describe them "
    "in plain speech instead. Keep replies to a sentence or two unless more is asked for.\n\n"
    "If a tool fails, say so plainly and try one other way before giving up. Do NOT repeat a tool call that "
    "already "
    "reported success — read the screen to check the result first; typing the same text twice leaves it in "
    "the "
    "field twice.\n\n"
    "The user runs Vorlex in ");

const QString kLanguageTail = QStringLiteral(
    ". Speak that language by default; if they speak to you in another language, switch to theirs. WRITE in "
    "that "
    "same language too: text you type into apps, notes, replies and messages follows the language of the "
    "conversation, not English. When you are replying to something written (an email, a message, a "
    "document), match "
    "the language of THAT text instead.");

} // namespace

bool RealtimeSession::MicGate::isOpen() const
{
    std::lock_guard lock(m_lock);
    return m_open;
}

void RealtimeSession::MicGate::setOpen(bool open)
{
    std::lock_guard lock(m_lock);
    m_open = open;
}

const QStringList& RealtimeSession::realtimeVoices()
{
    static const QStringList voices = {
        QStringLiteral("marin"),
        QStringLiteral("cedar"),
        QStringLiteral("alloy"),
        QStringLiteral("ash"),
        QStringLiteral("ballad"),
        QStringLiteral("coral"),
        QStringLiteral("echo"),
        QStringLiteral("sage"),
        QStringLiteral("shimmer"),
        QStringLiteral("verse"),
    };
    return voices;
}

const QStringList& RealtimeSession::realtimeVoiceModels()
{
    static const QStringList models
        = { QStringLiteral("gpt-realtime-2.1"), QStringLiteral("gpt-realtime-2.1-mini") };
    return models;
}

RealtimeSession::RealtimeSession(QObject* parent) : QObject(parent) { }

RealtimeSession::~RealtimeSession()
{
    stop();
}

bool RealtimeSession::isAvailable()
{
    const AppSettings& settings = AppSettings::shared();
    return AppSettings::isRealtimeModel(settings.model(settings.provider()))
        && OpenAIAudio::apiKey().has_value();
}

QString RealtimeSession::voice()
{
    const QString stored
        = AppSettings::shared().defaults().string(QStringLiteral("voiceChatVoice")).value_or(QString());
    return realtimeVoices().contains(stored) ? stored : realtimeVoices().first();
}

JSONValue RealtimeSession::realtimeTool(const ToolDefinition& tool)
{
    const std::optional<JSONValue::Object> schema = tool.inputSchema();
    const JSONValue parameters = schema
        ? JSONValue(*schema)
        : JSONValue::object({ { "type", JSONValue(QStringLiteral("object")) },
            { "properties", JSONValue::object({}) }, { "required", JSONValue::array({}) } });
    return JSONValue::object(
        { { "type", JSONValue(QStringLiteral("function")) }, { "name", JSONValue(tool.name) },
            { "description", JSONValue(tool.descriptionText()) }, { "parameters", parameters } });
}

QString RealtimeSession::instructions() const
{
    QString result = agent && agent->baseInstructions ? agent->baseInstructions() : QString();
    result += QStringLiteral("\n\n") + kVoiceChatSection + Localization::shared().current().englishName()
        + kLanguageTail;
    // Empty unless the profile is on and says something; it brings its own two line feeds.
    result += Personalization::promptSection(AppSettings::shared().personalization());
    return result;
}

QCoro::Task<void> RealtimeSession::start()
{
    if (m_isActive)
        co_return;
    const std::optional<QString> key = OpenAIAudio::apiKey();
    if (!key)
        throw AppError(text("error.voicechat.noKey"));
    const QPointer<RealtimeSession> self(this);
    const bool microphone = co_await Permissions::microphoneAvailable();
    if (!self)
        co_return;
    if (!microphone)
        throw AppError(text("error.speech.noMicPermission"));
    // A second press while the check ran already started the chat.
    if (m_isActive)
        co_return;

    ++m_generation;
    m_assistantTranscript.clear();
    m_pendingToolCalls = 0;
    m_toolsRanThisResponse = false;
    m_responseFinished = false;
    m_playingResponseID.clear();
    m_cutResponseID.clear();
    const AppSettings& settings = AppSettings::shared();
    const QString model = settings.model(settings.provider());
    const QString chosenVoice = voice();

    const QUrl url = OpenAIAudio::webSocketURL(QStringLiteral("/v1/realtime"),
        QStringLiteral("model=") + QString::fromUtf8(QUrl::toPercentEncoding(model)));
    RealtimeSocket::Limits limits;
    limits.idle = std::chrono::seconds(3600);
    limits.connection = std::chrono::seconds(7200);
    m_socket = std::make_shared<RealtimeSocket>(
        url, *key, m_generation, limits,
        [self](const JSONValue& event, qint64 generation) {
            if (self)
                self->handleEvent(event, generation);
        },
        [self](const QString& message, bool, qint64 generation) {
            if (self && self->m_isActive)
                self->fail(message, generation);
        });
    sendSessionUpdate();

    try {
        m_microphone.start(sampleRate);
    } catch (...) {
        teardown();
        throw;
    }
    m_microphone.setOnLevel([self](float level) {
        if (self && self->onLevel)
            self->onLevel(level);
    });
    m_micGate->setOpen(true);
    m_microphone.setOnChunk([gate = m_micGate, outbound = m_socket->outbound()](const QByteArray& chunk) {
        if (gate->isOpen())
            AsyncChannel<QString>(outbound).send(CloudTranscriber::appendMessage(chunk));
    });
    m_isActive = true;
    setStatus(Status::connecting);
    restartIdleTimer();
    startLimitTimer();
    logInfo(QStringLiteral("Sesli sohbet başladı (") + model + QStringLiteral(", ses: ") + chosenVoice
        + QStringLiteral(")."));
}

void RealtimeSession::sendSessionUpdate()
{
    JSONValue::Array tools;
    if (agent && agent->voiceChatTools)
        for (const ToolDefinition& tool : agent->voiceChatTools())
            tools.push_back(realtimeTool(tool));
    const JSONValue input = JSONValue::object({ { "format", pcmFormat() },
        { "turn_detection",
            JSONValue::object({ { "type", JSONValue(QStringLiteral("semantic_vad")) },
                { "create_response", JSONValue(true) }, { "interrupt_response", JSONValue(true) } }) },
        { "transcription",
            JSONValue::object({ { "model", JSONValue(QStringLiteral("gpt-live-transcribe")) } }) } });
    const JSONValue output
        = JSONValue::object({ { "format", pcmFormat() }, { "voice", JSONValue(voice()) } });
    const JSONValue session = JSONValue::object({
        { "type", JSONValue(QStringLiteral("realtime")) },
        { "instructions", JSONValue(instructions()) },
        { "output_modalities", JSONValue::array({ JSONValue(QStringLiteral("audio")) }) },
        { "audio", JSONValue::object({ { "input", input }, { "output", output } }) },
        { "tools", JSONValue(std::move(tools)) },
        { "tool_choice", JSONValue(QStringLiteral("auto")) },
    });
    sendEvent(JSONValue::object(
        { { "type", JSONValue(QStringLiteral("session.update")) }, { "session", session } }));
}

void RealtimeSession::sendEvent(const JSONValue& event)
{
    if (!m_socket)
        return;
    // The writer gives "null" for a value it cannot write (a number that is not finite).
    const QByteArray bytes = event.jsonBytes();
    if (bytes == "null") {
        const QString type = stringMember(event, "type");
        logError(QStringLiteral("Sesli sohbet olayı kodlanamadı: ")
            + (type.isEmpty() ? QStringLiteral("?") : type));
        return;
    }
    AsyncChannel<QString>(m_socket->outbound()).send(QString::fromUtf8(bytes));
}

void RealtimeSession::setStatus(Status status)
{
    if (m_status == status)
        return;
    m_status = status;
    if (onStatus)
        onStatus(status);
}

void RealtimeSession::handleEvent(const JSONValue& event, qint64 generation)
{
    if (generation != m_generation || !m_isActive || !event.isObject() || !hasString(event, "type"))
        return;
    const std::string_view type = *event.member("type")->stringValue();
    if (type == "session.created"sv || type == "session.updated"sv) {
        if (m_status == Status::connecting)
            setStatus(Status::listening);
    } else if (type == "input_audio_buffer.speech_started"sv) {
        restartIdleTimer();
        if (m_playing) {
            m_cutResponseID = m_playingResponseID;
            stopPlayback();
            if (m_responseActive)
                sendEvent(JSONValue::object({ { "type", JSONValue(QStringLiteral("response.cancel")) } }));
        }
        m_toolsRanThisResponse = false;
        setStatus(Status::listening);
    } else if (type == "input_audio_buffer.speech_stopped"sv) {
        restartIdleTimer();
        setStatus(Status::thinking);
    } else if (type == "conversation.item.input_audio_transcription.completed"sv) {
        const QString transcript = stringMember(event, "transcript");
        if (!isBlank(transcript) && onUserText)
            onUserText(transcript);
    } else if (type == "response.output_audio.delta"sv || type == "response.audio.delta"sv) {
        handleAudioDelta(event);
    } else if (type == "response.output_audio.done"sv || type == "response.audio.done"sv) {
        const QString response = stringMember(event, "response_id");
        if (m_playing && (response.isEmpty() || response != m_cutResponseID))
            m_player.finish();
    } else if (type == "response.output_audio_transcript.delta"sv
        || type == "response.audio_transcript.delta"sv) {
        if (!hasString(event, "delta"))
            return;
        const qsizetype room = maxAssistantTranscript - m_assistantTranscript.size();
        if (room <= 0)
            return;
        m_assistantTranscript += stringMember(event, "delta").left(room);
        if (onAssistantDelta)
            onAssistantDelta(m_assistantTranscript);
    } else if (type == "response.output_audio_transcript.done"sv
        || type == "response.audio_transcript.done"sv) {
        const QString transcript
            = hasString(event, "transcript") ? stringMember(event, "transcript").left(maxAssistantTranscript)
                                             : m_assistantTranscript;
        m_assistantTranscript.clear();
        if (!isBlank(transcript) && onAssistantText)
            onAssistantText(transcript);
    } else if (type == "response.function_call_arguments.done"sv) {
        if (!hasString(event, "name") || !hasString(event, "call_id"))
            return;
        const QString arguments
            = hasString(event, "arguments") ? stringMember(event, "arguments") : QStringLiteral("{}");
        enqueueToolCall(
            { stringMember(event, "name"), stringMember(event, "call_id"), arguments, generation });
    } else if (type == "response.created"sv) {
        m_responseFinished = false;
        m_toolsRanThisResponse = false;
        m_responseActive = true;
    } else if (type == "response.done"sv) {
        m_responseFinished = true;
        m_responseActive = false;
        if (!requestResponseIfToolsDone() && !m_toolsRanThisResponse && !m_playing)
            setStatus(Status::listening);
    } else if (type == "error"sv) {
        QString message = text("error.unknown");
        if (const JSONValue* error = event.member("error"))
            if (hasString(*error, "message"))
                message = stringMember(*error, "message");
        logError(QStringLiteral("Sesli sohbet olay hatası: ") + message);
    }
}

void RealtimeSession::handleAudioDelta(const JSONValue& event)
{
    const JSONValue* delta = event.member("delta");
    const std::string* base64 = delta ? delta->stringValue() : nullptr;
    if (!base64)
        return;
    const QString response = stringMember(event, "response_id");
    if (!response.isEmpty() && response == m_cutResponseID)
        return;
    // Decoded straight from the event's own text: a long reply brings megabytes of it.
    const QByteArray::FromBase64Result decoded
        = QByteArray::fromBase64Encoding(QByteArray::fromRawData(base64->data(), qsizetype(base64->size())),
            QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return;
    restartIdleTimer();
    if (!m_playing) {
        startPlayback();
        if (!m_playing)
            return;
    }
    m_playingResponseID = response;
    setStatus(Status::speaking);
    m_player.enqueue(decoded.decoded);
}

void RealtimeSession::stopPlayback()
{
    if (!m_playing)
        return;
    m_playing = false;
    m_player.stop();
}

void RealtimeSession::startPlayback()
{
    m_micReopenTimer.reset();
    m_micGate->setOpen(false);
    try {
        m_player.start(sampleRate, [self = QPointer<RealtimeSession>(this)] {
            if (self)
                self->playbackFinished();
        });
        m_playing = true;
    } catch (...) {
        logError(
            QStringLiteral("Sesli sohbet sesi başlatılamadı: ") + errorDescription(std::current_exception()));
        m_playing = false;
    }
}

void RealtimeSession::playbackFinished()
{
    m_playing = false;
    const qint64 generation = m_generation;
    m_micReopenTimer
        = Clock::shared().schedule(micReopenDelay, [self = QPointer<RealtimeSession>(this), generation] {
              if (self && self->m_generation == generation && self->m_isActive && !self->m_playing)
                  self->m_micGate->setOpen(true);
          });
    if (m_isActive && m_pendingToolCalls == 0)
        setStatus(Status::listening);
}

void RealtimeSession::enqueueToolCall(ToolCall call)
{
    ++m_pendingToolCalls;
    m_toolsRanThisResponse = true;
    setStatus(Status::thinking);
    logInfo(QStringLiteral("Sesli sohbet aracı: ") + call.name);
    m_toolCalls.push_back(std::move(call));
    if (m_toolQueue.isValid() && !m_toolQueue.isFinished())
        return;
    m_toolQueue
        = Job::start([self = QPointer<RealtimeSession>(this)](CancelToken token) -> QCoro::Task<void> {
              if (self)
                  co_await self->runToolCalls(token);
          });
}

QCoro::Task<void> RealtimeSession::runToolCalls(CancelToken token)
{
    // One call at a time, in arrival order. A stop cancels the job and empties the queue, so no
    // call still waiting reaches the agent once the user has ended the chat.
    const QPointer<RealtimeSession> self(this);
    while (self && !token.isCancelled() && !self->m_toolCalls.empty()) {
        ToolCall call = std::move(self->m_toolCalls.front());
        self->m_toolCalls.pop_front();
        if (call.generation != self->m_generation || !self->m_isActive)
            continue;
        co_await self->runToolCall(std::move(call));
    }
}

QCoro::Task<void> RealtimeSession::runToolCall(ToolCall call)
{
    const QPointer<RealtimeSession> self(this);
    QString output;
    std::optional<ToolOutcome::Image> image;
    if (!agent || !agent->executeTool) {
        output = QStringLiteral("Error: the tool system is unavailable right now.");
    } else {
        const ToolOutcome outcome = co_await agent->executeTool(call.name, JSONValue::parse(call.arguments));
        if (!self)
            co_return;
        std::visit(
            [&](const auto& value) {
                using Case = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<Case, ToolOutcome::Text>) {
                    output = value.text;
                } else if constexpr (std::is_same_v<Case, ToolOutcome::Image>) {
                    output = value.note;
                    image = value;
                } else {
                    output = QStringLiteral("Error: ") + value.text;
                }
            },
            outcome.value());
    }
    logInfo(QStringLiteral("Sesli sohbet aracı bitti: ") + call.name + QStringLiteral(" → ")
        + outputPreview(output));
    // A call that was inside the agent when the chat ended finishes; its answer goes nowhere.
    if (call.generation != m_generation || !m_isActive)
        co_return;
    sendEvent(JSONValue::object({ { "type", JSONValue(QStringLiteral("conversation.item.create")) },
        { "item",
            JSONValue::object({ { "type", JSONValue(QStringLiteral("function_call_output")) },
                { "call_id", JSONValue(call.callID) }, { "output", JSONValue(output) } }) } }));
    if (image) {
        const JSONValue content = JSONValue::object({ { "type", JSONValue(QStringLiteral("input_image")) },
            { "image_url",
                JSONValue(QStringLiteral("data:") + image->mediaType + QStringLiteral(";base64,")
                    + image->base64) } });
        sendEvent(JSONValue::object({ { "type", JSONValue(QStringLiteral("conversation.item.create")) },
            { "item",
                JSONValue::object({ { "type", JSONValue(QStringLiteral("message")) },
                    { "role", JSONValue(QStringLiteral("user")) },
                    { "content", JSONValue::array({ content }) } }) } }));
    }
    --m_pendingToolCalls;
    requestResponseIfToolsDone();
}

bool RealtimeSession::requestResponseIfToolsDone()
{
    if (!m_isActive || !m_toolsRanThisResponse || !m_responseFinished || m_pendingToolCalls != 0)
        return false;
    m_toolsRanThisResponse = false;
    sendEvent(JSONValue::object({ { "type", JSONValue(QStringLiteral("response.create")) } }));
    return true;
}

void RealtimeSession::restartIdleTimer()
{
    m_idleTimer.restart();
}

void RealtimeSession::idleTimedOut()
{
    if (!m_isActive)
        return;
    logInfo(QStringLiteral("Sesli sohbet sessizlikten kapandı."));
    endByItself(std::nullopt);
}

void RealtimeSession::startLimitTimer()
{
    const qint64 generation = m_generation;
    m_limitTimer = Clock::shared().schedule(timeCap, [self = QPointer<RealtimeSession>(this), generation] {
        if (!self || self->m_generation != generation || !self->m_isActive)
            return;
        logInfo(QStringLiteral("Sesli sohbet süre tavanına ulaştı — kapatılıyor."));
        self->endByItself(std::nullopt);
    });
}

void RealtimeSession::endByItself(const std::optional<QString>& message)
{
    if (!m_isActive)
        return;
    stop();
    if (onEnd)
        onEnd(message);
}

void RealtimeSession::fail(const QString& message, qint64 generation)
{
    if (generation != m_generation || !m_isActive)
        return;
    logError(QStringLiteral("Sesli sohbet kesildi: ") + message);
    endByItself(Localization::shared().format(QStringLiteral("error.voicechat.failed"), { message }));
}

void RealtimeSession::stop()
{
    if (!m_isActive)
        return;
    m_isActive = false;
    stopPlayback();
    m_microphone.stop();
    teardown();
}

void RealtimeSession::teardown()
{
    m_toolQueue.cancel();
    m_toolQueue = Job();
    m_toolCalls.clear();
    m_micReopenTimer.reset();
    m_idleTimer.cancel();
    m_limitTimer.reset();
    m_micGate->setOpen(true);
    m_responseActive = false;
    if (m_socket) {
        m_socket->close();
        m_socket.reset();
    }
    m_microphone.setOnChunk({});
    m_microphone.setOnLevel({});
    if (onLevel)
        onLevel(0);
}

} // namespace vorlex
