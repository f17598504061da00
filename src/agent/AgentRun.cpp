/*
 * Carries one agent request from the user's words to an answer or a failure. run resets the
 * per-run state and awaits runLoop, which builds the first message from the screen, attachments,
 * marked region and request, then alternates model requests and tool calls until a reply ends the
 * turn, the step limit is reached or the repeat brake acts. The answer goes to finish and then to
 * memory; an exception goes to failRun, which separates cancellation from failure. Streamed text
 * arrives in tasks posted to the main thread, so it is settled before a reply is used, and raising
 * m_streamGeneration makes late tasks drop out.
 */
#include "agent/Agent.h"

#include "agent/AgentPrompt.h"
#include "agent/AgentTools.h"
#include "metrics/Metrics.h"
#include "foundation/AppError.h"
#include "foundation/AppSettings.h"
#include "foundation/Clock.h"
#include "foundation/Executor.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/SettingsStore.h"
#include "llm/AttachmentEncoder.h"
#include "llm/LocalModel.h"
#include "llm/URLError.h"
#include "mcp/MCPRegistry.h"
#include "recall/memory/MemoryCenter.h"
#include "state/AppState.h"
#include "voice/Speaker.h"

#include <QtCore/QStringList>

#include <algorithm>

namespace vorlex {

namespace {

// Goes into the first user message rather than the system prompt, and also into a spoken run while
// the chat is open.
const char* const kTypingModeBlock =
    "# TYPING MODE\nThe user is currently looking at the chat box inside Vorlex's own panel.\nYour answer is shown "
    "to them automatically in a bubble; NEVER write your\nanswer into a text field with type_text or press_keys — "
    "just return it as\nplain text. Use tools only when the user explicitly asks for an action\n(opening an app, "
    "clicking, typing into another app). Never touch Vorlex's\nown interface.";

// Added after the tool results from the third identical round on; the run continues, so the model
// still has a chance to change its approach.
const char* const kWarningText =
    "You have now made the exact same tool call(s) with the same arguments several times in a row and the result is "
    "not changing. Do not repeat them again: either change your approach (a different tool, different arguments, a "
    "different target) or stop and summarise where things stand.";
// Prepares the closing request after the repeat brake: the model reads this as its last input and
// answers with a summary.
const char* const kStopText =
    "The operation was stopped because the same tool call kept repeating without progress; you cannot call tools in "
    "this turn. Looking at the tool results above, tell the user in one or two sentences where the task actually "
    "stands and what still needs to be done.";
const char* const kLimitText =
    "The operation hit the step limit; you cannot call tools in this turn. Looking at the tool results above, tell "
    "the user in one or two sentences where the task actually stands: if it is finished, say so; if something is "
    "left over, say what is left.";

JSONValue runTextBlock(const QString& text)
{
    return JSONValue::object({{"type", JSONValue("text")}, {"text", JSONValue(text)}});
}

QString runText(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

// The counts are copied into the task because the turn belongs to the caller and may be gone by
// the time the main thread runs it.
void recordRunTokens(const AssistantTurn& turn)
{
    postTo(mainThreadContext(), [in = turn.inputTokens, out = turn.outputTokens, read = turn.cacheReadTokens,
                                 write = turn.cacheWriteTokens] { Metrics::shared().recordTokens(in, out, read, write); });
}

void countRun(const QString& key)
{
    postTo(mainThreadContext(), [key] { Metrics::shared().increment(Metrics::Counter::runs, key); });
}

// Detects searches the provider ran by itself. Such blocks appear only in the raw content, and a
// block without a type is passed over.
bool hasServerToolUse(const JSONValue::Array& content)
{
    return std::any_of(content.begin(), content.end(), [](const JSONValue& block) {
        const JSONValue* type = block.member("type");
        return type && *type == JSONValue("server_tool_use");
    });
}

} // namespace

// A setting of 0 gives 3 and one of 5000 gives 1000. The clamp works on 64 bits before the cast,
// so a huge value cannot wrap around into a small or negative int.
int Agent::clampedMaxIterations(int64_t setting) { return int(std::clamp<int64_t>(setting, 3, 1000)); }

// The parameters are taken by value because a coroutine outlives the call expression: its frame
// has to own them across every suspension. runLoop may take the request by reference only because
// this frame waits for it.
QCoro::Task<void> Agent::run(QString request, bool typingMode, std::vector<ChatMessage> history,
                             std::vector<ChatAttachment> newAttachments, std::optional<ScreenRegion> region)
{
    m_state.beginInteraction(AppState::Phase::thinking, runText("status.thinking"), QString());
    countRun(typingMode ? QStringLiteral("chat") : QStringLiteral("agent"));
    // The start time and the cleared flag belong together: noteFirstToken measures from the one
    // and uses the other to record a single time per run.
    runStartedAt = Clock::shared().monotonic();
    firstTokenSeen = false;
    userRequest = request;
    m_spokenRequest = !typingMode;
    m_approvalSpoken = false;

    // C++ does not allow co_await inside a catch handler, so the exception is stored here and
    // dealt with after the block.
    std::exception_ptr failure;
    try {
        // The history and attachments are moved away and must not be read afterwards; the request
        // stays intact for the memory entry.
        RunEnd end = co_await runLoop(request, typingMode, std::move(history), std::move(newAttachments), std::move(region));
        co_await finish(end.text, typingMode);
        // After the spoken reply has ended; the request as received, not the attachment sentence.
        MemoryCenter::shared().recordTurn(request, end.text);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // A failure keeps what was streamed, so the texts still on their way land first; a
    // cancelled run drops them.
    if (!endsAsCancellation(failure))
        co_await settleStreamedText();
    failRun(failure, typingMode);
}

// Returns only the final text; showing and speaking it is left to finish. Cancellation and errors
// leave as exceptions, which run turns into the right ending.
QCoro::Task<Agent::RunEnd> Agent::runLoop(const QString& request, bool typingMode, std::vector<ChatMessage> history,
                                          std::vector<ChatAttachment> newAttachments, std::optional<ScreenRegion> region)
{
    std::vector<ChatAttachment> all;
    for (const ChatMessage& message : history)
        all.insert(all.end(), message.attachments.begin(), message.attachments.end());
    all.insert(all.end(), newAttachments.begin(), newAttachments.end());
    // Attachments from earlier messages stay in scope beside the new ones, with the older ones
    // first in the list handed over.
    attachmentsInScope = AgentPrompt::uniqueAttachmentsByPath(all);

    const QHash<QString, QString> texts = co_await AgentPrompt::historyAttachmentTexts(history);

    const ScreenSnapshot snapshot = co_await m_perception->snapshot();
    // Kept as the base because this same snapshot is rendered into the first message, so it is the
    // screen state the model knows.
    screenDeltaBase = snapshot;
    logInfo(QStringLiteral("Ekran okundu — uygulama: %1, pencere: \"%2\", öğe sayısı: %3")
                .arg(snapshot.appName, snapshot.windowTitle)
                .arg(snapshot.elements.size()));

    JSONValue::Array messages;
    for (JSONValue& message : AgentPrompt::historyMessages(history, texts))
        messages.push_back(std::move(message));

    // The first user message.
    JSONValue::Array content;
    // Notes are collected apart from the blocks: blocks go straight into the content, while notes
    // become sections of the text that follows them.
    QStringList notes;
    for (const ChatAttachment& attachment : newAttachments) {
        AttachmentEncoder::Content encoded = AttachmentEncoder::contentBlocks(attachment);
        for (JSONValue& block : encoded.blocks)
            content.push_back(std::move(block));
        if (encoded.note)
            notes.push_back(*encoded.note);
    }
    std::optional<RegionContext> marked;
    // The region's image blocks have to precede the text block, since its wording speaks of "the
    // image above".
    if (region)
        marked = co_await regionContext(*region);
    if (marked)
        for (JSONValue& block : marked->blocks)
            content.push_back(std::move(block));
    const QString requestText = request.isEmpty()
        ? QStringLiteral("(The user attached the files above without writing a message; look at the files and "
                         "assess them.)")
        : request;
    QStringList sections{AXPerception::render(snapshot), AgentPrompt::currentTimeSection()};
    if (typingMode || m_state.chatOpen())
        sections.push_back(QString::fromUtf8(kTypingModeBlock));
    sections += notes;
    if (marked)
        sections.push_back(marked->text);
    sections.push_back(QStringLiteral("# ") +
                       (typingMode ? QStringLiteral("THE USER'S TYPED REQUEST") : QStringLiteral("THE USER'S SPOKEN REQUEST")) +
                       QStringLiteral("\n") + requestText);
    // One text block closes the message, with the sections separated by blank lines and the user's
    // request last, after all its context.
    content.push_back(runTextBlock(sections.join(QStringLiteral("\n\n"))));
    messages.push_back(JSONValue::object({{"role", JSONValue("user")}, {"content", JSONValue(std::move(content))}}));

    // Request set-up.
    AppSettings& settings = AppSettings::shared();
    const int maxIterations = clampedMaxIterations(settings.defaults().integer(QStringLiteral("maxIterations")));
    const AIProvider provider = settings.provider();
    // An override takes precedence over the provider's client, but the provider still decides the
    // tools, the system prompt and how pauses are handled.
    const std::shared_ptr<LLMClient> client = m_clientOverride ? m_clientOverride : m_clients.client(provider);
    const QString model = settings.textModel();
    bool vision = true;
    if (provider == AIProvider::local) {
        const std::optional<LocalModel> local = LocalModel::find(model);
        // A local model that cannot be found counts as one without vision, so the tools that
        // depend on screenshots are left out for it.
        vision = local && local->vision;
    }
    // Both callbacks must be set before hasMeetings is called, because calling an empty
    // std::function throws.
    const bool meetings = onSearchMeetings && hasMeetings && hasMeetings();
    std::vector<ToolDefinition> tools =
        AgentTools::agentTools(provider, vision, meetings, MCPRegistry::shared().agentToolDefinitions());
    for (ToolDefinition& tool : AgentTools::serverTools(provider, model))
        tools.push_back(std::move(tool));
    const QString system = AgentPrompt::agentSystemPrompt(provider);
    m_state.setRunTokenTotal(0);
    // The speech flags are reset once per run, not per step: after speech could not begin, later
    // steps do not try to stream it again.
    speechStreamActive = false;
    speechStreamBlocked = false;
    // Read anew for each request, so a changed effort setting applies from the next step, while
    // model, provider and tools stay fixed for the run.
    const auto effort = [&settings] {
        return settings.defaults().string(QStringLiteral("effort")).value_or(QStringLiteral("medium"));
    };
    int pauseCount = 0;
    JSONValue::Array lastSignature;
    int repeatCount = 0;
    bool hitLimit = false;
    bool brakeStop = false;
    QString finalText;
    int step = 0;
    for (; step < maxIterations; ++step) {
        m_token.throwIfCancelled();
        if (step >= 1)
            m_state.setStatus(AppState::Phase::thinking, runText("status.thinking"));
        logInfo(QStringLiteral("Modele istek gönderiliyor (adım %1/%2)…").arg(step + 1).arg(maxIterations));
        // Each reply streams its own text from the beginning, so an offset left from the previous
        // reply would skip the start of this one.
        streamSpokenOffset = 0;
        lastStreamedText.clear();
        const AssistantTurn turn = co_await client->send(model, effort(), system, messages, tools, true,
                                                         streamedTextCallback(typingMode), m_token);
        co_await settleStreamedText();
        logInfo(QStringLiteral("Yanıt alındı — durum: %1, araç sayısı: %2, token: %3/%4, önbellek: %5 okundu / %6 yazıldı")
                    .arg(turn.stopReason)
                    .arg(turn.toolUses.size())
                    .arg(turn.inputTokens)
                    .arg(turn.outputTokens)
                    .arg(turn.cacheReadTokens)
                    .arg(turn.cacheWriteTokens));
        m_state.setRunTokenTotal(m_state.runTokenTotal() + turn.totalTokens);
        recordRunTokens(turn);
        // The raw content goes back whole, tool calls included, so that the results added below
        // have the calls they answer in the conversation.
        messages.push_back(JSONValue::object({{"role", JSONValue("assistant")}, {"content", JSONValue(turn.rawContent)}}));
        if (hasServerToolUse(turn.rawContent))
            m_state.setStatus(AppState::Phase::acting, runText("agent.status.searching"));

        if (!turn.toolUses.empty()) {
            m_state.discardStreamingMessage();
            // The signature holds names and inputs but not the call ids, which would keep
            // otherwise equal rounds from matching. The order of the calls counts as well.
            JSONValue::Array signature;
            for (const ToolUse& use : turn.toolUses)
                signature.push_back(JSONValue::object({{"n", JSONValue(use.name)}, {"i", use.input}}));
            // Five equal rounds give 0, 1, 2, 3 and 4: the third and fourth add a warning and the
            // fifth stops the run. The first round cannot match, because lastSignature starts
            // empty and a signature here never is.
            repeatCount = JSONValue(signature) == JSONValue(lastSignature) ? repeatCount + 1 : 0;

            JSONValue::Array results;
            // The calls run one after another, as a later one may depend on what an earlier one
            // did to the screen. Cancellation is checked before each, and each result carries the
            // id of its call.
            for (const ToolUse& use : turn.toolUses) {
                m_token.throwIfCancelled();
                const ToolOutcome outcome = co_await executeTool(use.name, use.input);
                results.push_back(outcome.toolResultBlock(use.id));
            }
            // The repeated calls have already run at this point, so every call still gets its
            // result and the stop text follows them in the same message.
            if (repeatCount >= 4) {
                logError(QStringLiteral("Döngü freni: aynı araç çağrıları 5 kez tekrarlandı, tur kapatılıyor."));
                countRun(QStringLiteral("loop_brake"));
                results.push_back(runTextBlock(QString::fromUtf8(kStopText)));
                brakeStop = true;
            } else if (repeatCount >= 2) {
                logInfo(QStringLiteral("Döngü freni: aynı araç çağrıları %1. kez — modele uyarı düşüldü.").arg(repeatCount + 1));
                results.push_back(runTextBlock(QString::fromUtf8(kWarningText)));
            }
            // With a limit of 25 this is the pass at step 24. Brake and limit can coincide, and
            // then both texts are added.
            if (step == maxIterations - 1) {
                results.push_back(runTextBlock(QString::fromUtf8(kLimitText)));
                hitLimit = true;
            }
            messages.push_back(JSONValue::object({{"role", JSONValue("user")}, {"content", JSONValue(std::move(results))}}));
            if (brakeStop || hitLimit)
                break;
            lastSignature = std::move(signature);
            // Counts pauses since the last tool pass, not over the whole run.
            pauseCount = 0;
            continue;
        }
        if (turn.stopReason == QStringLiteral("pause_turn")) {
            // Claude may pause as often as the step limit allows. Any other provider gets one
            // continuation, and a second pause without tools in between ends the run with the text
            // received so far.
            if (pauseCount == 0 || provider == AIProvider::claude) {
                ++pauseCount;
                if (step == maxIterations - 1) {
                    hitLimit = true;
                    break;
                }
                // No user message is added: the next request ends with the paused assistant
                // content, which the model continues.
                continue;
            }
            finalText = turn.text;
            break;
        }
        // An empty text with end_turn is accepted here; finish then reports that there was no
        // result. An empty text with another stop reason is an error.
        if (!turn.text.isEmpty() || turn.stopReason == QStringLiteral("end_turn")) {
            logInfo(QStringLiteral("Son yanıt: \"%1\"").arg(turn.text));
            finalText = turn.text;
            break;
        }
        throw AppError(Localization::shared().format(QStringLiteral("error.api.badRequest"), {turn.stopReason}));
    }
    // The loop only runs out of steps through a tool pass or a pause at the last step, both of
    // which set hitLimit; the step count is the requests made.
    const int steps = std::min(step, maxIterations - 1) + 1;
    // An answer to the third request leaves step at 2 and records 3 steps. The closing request is
    // not counted, and a run that throws in the loop records nothing here.
    postTo(mainThreadContext(), [steps, hitLimit] { Metrics::shared().recordRun(steps, hitLimit); });

    QString text = finalText;
    if (hitLimit || brakeStop) {
        m_token.throwIfCancelled();
        m_state.setStatus(AppState::Phase::thinking, runText("agent.status.summarizing"));
        streamSpokenOffset = 0;
        lastStreamedText.clear();
        std::exception_ptr closingFailure;
        try {
            // The same tools and messages go along, but the flag after the tools is false here,
            // where the loop passes true.
            const AssistantTurn closing = co_await client->send(model, effort(), system, messages, tools, false,
                                                                streamedTextCallback(typingMode), m_token);
            co_await settleStreamedText();
            m_state.setRunTokenTotal(m_state.runTokenTotal() + closing.totalTokens);
            recordRunTokens(closing);
            text = closing.text.isEmpty() ? runText("agent.result.limitFallback") : closing.text;
        } catch (const CancelledError&) {
            throw;
        } catch (...) {
            closingFailure = std::current_exception();
        }
        // A failed summary does not fail the run, since the work is already done: a fixed text
        // replaces it. Only a cancellation is passed on.
        if (closingFailure) {
            if (endsAsCancellation(closingFailure))
                std::rethrow_exception(closingFailure);
            // What the failed request streamed must not come back after the answer.
            ++m_streamGeneration;
            logError(QStringLiteral("Kapanış özeti alınamadı: ") + errorDescription(closingFailure));
            text = runText("agent.result.limitFallback");
        }
    }

    m_token.throwIfCancelled();
    // Covers the time until the answer is ready, without its being spoken. A time of 12500 ms is
    // recorded as 12.5 seconds; runs that threw earlier record none.
    if (runStartedAt) {
        const double seconds = double((Clock::shared().monotonic() - *runStartedAt).count()) / 1000.0;
        postTo(mainThreadContext(), [seconds] { Metrics::shared().recordDuration(QStringLiteral("run_s"), seconds, {5, 15, 45}); });
        runStartedAt.reset();
    }
    co_return RunEnd{std::move(text)};
}

// Builds the image blocks and the text section for a marked area. A failed capture does not end
// the run: the error goes into the text, and the elements are still read.
QCoro::Task<Agent::RegionContext> Agent::regionContext(ScreenRegion region)
{
    RegionContext context;
    QStringList lines{QStringLiteral("# THE REGION THE USER MARKED")};
    const QString sizeText = region.sizeText();
    std::exception_ptr captureFailure;
    std::optional<ActionExecutor::CapturedScreen> capture;
    try {
        capture = co_await m_executor->captureScreen(region, std::nullopt, 1568, 0.75);
    } catch (...) {
        captureFailure = std::current_exception();
    }
    if (capture) {
        context.blocks.push_back(AttachmentEncoder::imageBlock(capture->data.toBase64().toStdString(),
                                                               QStringLiteral("image/jpeg")));
        lines.push_back(QStringLiteral("The image above is the ") + sizeText +
                        QStringLiteral(" point area where the user drew with the laser pointer while speaking. The red "
                                       "traces in the image are the marks they drew with the mouse: whatever they "
                                       "circled, underlined or ran over is the subject of their question. Words like "
                                       "\"this\", \"that\" or \"here\" in the question refer to that marked part."));
        lines.push_back(AgentPrompt::screenshotCoordinateNote(capture->pixelSize, capture->pointRect));
        logInfo(QStringLiteral("Bölge görüntüsü alındı: %1 punto, %2 çizgi, %3 KB.")
                    .arg(sizeText)
                    .arg(region.strokes.size())
                    .arg(capture->data.size() / 1024));
    } else {
        const QString message = errorDescription(captureFailure);
        logError(QStringLiteral("Bölge görüntüsü alınamadı: ") + message);
        lines.push_back(QStringLiteral("(The user marked a place on screen but the image could not be captured: ") +
                        message + QStringLiteral(")"));
    }
    // Asked for whether or not there is an image, because the element ids let the model act on the
    // region without guessing positions.
    const std::vector<UIElementInfo> elements = co_await m_perception->elements(region);
    if (!elements.empty()) {
        lines.push_back(QStringLiteral("## UI ELEMENTS IN THE REGION\nThe texts are exact; you can use these ids to click "
                                       "or focus."));
        QStringList rendered;
        for (const UIElementInfo& element : elements)
            rendered.push_back(AXPerception::renderElementLine(element));
        lines.push_back(rendered.join(QStringLiteral("\n")));
        logInfo(QStringLiteral("Bölgede %1 arayüz öğesi bulundu.").arg(elements.size()));
    } else {
        lines.push_back(QStringLiteral("There are no elements readable from the accessibility tree in this area; rely "
                                       "on the image alone."));
    }
    context.text = lines.join(QStringLiteral("\n"));
    co_return context;
}

// Once the token is cancelled, any error counts as cancellation, even one with another cause, so
// the user sees no failure for a run they stopped.
bool Agent::endsAsCancellation(std::exception_ptr error) const
{
    return m_token.isCancelled() || requestEnd(error) != RequestEnd::failed;
}

void Agent::failRun(std::exception_ptr error, bool typingMode)
{
    // Texts still on their way to the main thread would bring back what is discarded here.
    ++m_streamGeneration;
    speechStreamActive = false;
    if (endsAsCancellation(error)) {
        // Changes only the log line; both kinds of cancellation end silently for the user.
        const bool plainCancel = isCancellation(error);
        m_state.discardStreamingMessage();
        logInfo(plainCancel ? QStringLiteral("Ajan koşusu iptal edildi.")
                            : QStringLiteral("Ajan koşusu iptal edildi (ağ isteği kesildi)."));
        return;
    }
    m_state.finishStreamingMessage();
    const QString message = errorDescription(error);
    logError(QStringLiteral("Ajan hatası: ") + message);
    countRun(QStringLiteral("failed"));
    if (typingMode) {
        ChatMessage bubble = ChatMessage::make(ChatMessage::Role::assistant, message);
        bubble.isError = true;
        // The tokens spent before the failure are shown on the error bubble; a total of 0 is left
        // off.
        if (m_state.runTokenTotal() >= 1)
            bubble.tokenTotal = m_state.runTokenTotal();
        m_state.appendChatMessage(std::move(bubble));
        m_state.hide();
        return;
    }
    // No token check is needed before speaking, as finish has: a cancelled run has already
    // returned above.
    m_state.showFailure(message);
    if (speaksReplies())
        m_speaker.speak(message, AppSettings::shared().speechLocale());
}

} // namespace vorlex
