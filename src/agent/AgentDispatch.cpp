/*
 * Takes one tool call of the model, a name with JSON arguments, to the code that carries it out
 * and brings back one outcome. executeTool is the entrance: it moves to the main thread, awaits
 * dispatchTool and counts failures. dispatchTool logs the call, holds it back where a terminal
 * line or a send needs the user's say or a countdown, and then compares the name with one tool
 * after another, the MCP registry last. Between calls, m_terminalLine remembers what was typed
 * into a terminal and screenDeltaBase the last screen read.
 */
#include "agent/ActivityHistorySearch.h"
#include "agent/Agent.h"
#include "agent/AgentPrompt.h"
#include "agent/AgentTexts.h"
#include "agent/WebFetch.h"
#include "agent/actions/AppleScriptRunner.h"
#include "metrics/Metrics.h"
#include "foundation/AppError.h"
#include "foundation/AppSettings.h"
#include "foundation/Clock.h"
#include "foundation/Executor.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "mcp/MCPRegistry.h"
#include "recall/ActivityStore.h"
#include "recall/memory/MemoryCenter.h"
#include "state/AppState.h"
#include "tasks/policy/CommandPolicy.h"
#include "tasks/policy/CommandSandbox.h"
#include "voice/Speaker.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include <algorithm>
#include <cmath>

namespace vorlex {
namespace {

// What the model reads when failedTool meets a cancellation, whichever tool was running.
// executeTool also starts from it, so its outcome has a value before dispatch gives one.
const QString kCancelledText = QStringLiteral("The user cancelled the operation.");
const QString kReminderUnavailable = QStringLiteral("The reminder system is unavailable right now.");
const QString kClipboardUnavailable = QStringLiteral("Clipboard history is unavailable right now.");

// Arguments count only with the JSON type they are meant to have.
std::optional<QString> stringArgument(const JSONValue& input, std::string_view key)
{
    // Input that is not an object reads as having no arguments. A wrong type ends the same way:
    // for {"text": 5} the result is nullopt, and the tool treats text as left out.
    const JSONValue* value = input.isObject() ? input.member(key) : nullptr;
    if (!value || !value->isString())
        return std::nullopt;
    return value->toQString();
}

std::optional<double> numberArgument(const JSONValue& input, std::string_view key)
{
    const JSONValue* value = input.isObject() ? input.member(key) : nullptr;
    return value ? value->numberValue() : std::nullopt;
}

std::optional<bool> boolArgument(const JSONValue& input, std::string_view key)
{
    const JSONValue* value = input.isObject() ? input.member(key) : nullptr;
    return value ? value->boolValue() : std::nullopt;
}

// A number far out of range is as good as absent for an index or a page.
std::optional<int> intArgument(const JSONValue& input, std::string_view key)
{
    const JSONValue* value = input.isObject() ? input.member(key) : nullptr;
    if (!value)
        return std::nullopt;
    // The range is checked before the cast because the cast alone would wrap: 4294967297 would
    // become 1 and pick a real but wrong entry. As it stands the result is nullopt.
    const std::optional<int64_t> whole = value->intValue();
    if (!whole || *whole < std::numeric_limits<int>::min() || *whole > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(*whole);
}

QString metricName(const QString& toolName)
{
    // Names with a double underscore share one key, so connected tools do not each add a counter:
    // server__search is counted under "mcp", read_screen under its own name. The calls and the
    // failures both use this mapping and can be compared key by key.
    return toolName.contains(QStringLiteral("__")) ? QStringLiteral("mcp") : toolName;
}

bool blankAfterTrim(const QString& text) { return text.trimmed().isEmpty(); }

void showActing(AppState& state, const char* key, std::optional<QString> detail = std::nullopt)
{
    // The detail goes to the status unchanged. A caller with long or private text has to shorten
    // it or leave it out first, as type_text does.
    state.setStatus(AppState::Phase::acting, Localization::shared().string(QString::fromLatin1(key)),
                    std::move(detail));
}

// The error mapping of a service's failure: the cancellation text, else the error's text,
// which dispatch logs.
ToolOutcome failedTool(const QString& name, const std::exception_ptr& error)
{
    // Rethrowing is how the type behind an exception_ptr is found. A cancellation returns at once
    // and skips the error log here, though executeTool still counts the failed outcome; any other
    // exception leaves the empty handler and is described below.
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError&) {
        return ToolOutcome::failure(kCancelledText);
    } catch (...) {
    }
    const QString text = errorDescription(error);
    logError(QStringLiteral("Araç hatası (%1): %2").arg(name, text));
    return ToolOutcome::failure(text);
}

// Runs a service call whose answer is one line for the model.
template <typename Make>
QCoro::Task<ToolOutcome> textOf(QString name, Make make)
{
    // make lives in this coroutine's frame, which matters for callers whose lambda is itself a
    // coroutine: after a suspension it still reads its captures through that object. The captures
    // are references into dispatchTool's frame and hold because the caller awaits this task in the
    // same expression. An exception thrown by make() itself, before there is a task to await, is
    // caught too.
    std::exception_ptr error;
    try {
        co_return ToolOutcome::text(co_await make());
    } catch (...) {
        error = std::current_exception();
    }
    co_return failedTool(name, error);
}

} // namespace

QCoro::Task<ToolOutcome> Agent::executeTool(QString name, JSONValue input)
{
    // A call may arrive on another thread, but dispatch reads and changes the agent's state, so
    // nothing below may run before the switch.
    if (QThread::currentThread() != QCoreApplication::instance()->thread())
        co_await resumeOnMain();
    ToolOutcome outcome = ToolOutcome::failure(kCancelledText);
    try {
        outcome = co_await dispatchTool(name, input);
    } catch (...) {
        // Dispatch maps its own errors; this keeps the promise of never throwing.
        outcome = failedTool(name, std::current_exception());
    }
    // Judges the finished outcome and not the exception, so a missing parameter, a Deny on the
    // card and a service that is unavailable count as failures just like an error that was thrown.
    if (const auto* failure = std::get_if<ToolOutcome::Failure>(&outcome.value())) {
        logError(QStringLiteral("Araç sonucu başarısız (%1): %2").arg(name, shortened(failure->text, 300)));
        const QString key = QStringLiteral("tool_fail_") + metricName(name);
        // The task may run after this coroutine has ended, so it holds its own copy of the key and
        // no reference into the frame.
        postTo(mainThreadContext(), [key] { Metrics::shared().increment(Metrics::Counter::errors, key); });
    }
    co_return outcome;
}

QCoro::Task<bool> Agent::askApproval(QString heading, QString detail, QString command, const char* spokenKey)
{
    // Speaks before the wait begins, because ask() returns only once the question is settled and a
    // hint after that would be too late. speak() is not awaited, so the card does not wait for the
    // sentence to end.
    if (m_spokenRequest && !m_approvalSpoken) {
        m_approvalSpoken = true;
        m_speaker.speak(Localization::shared().string(QString::fromLatin1(spokenKey)),
                        AppSettings::shared().speechLocale());
    }
    co_return co_await m_approval.ask(std::move(heading), std::move(detail), std::move(command), m_token);
}

QCoro::Task<ToolOutcome> Agent::dispatchTool(QString name, JSONValue input)
{
    // What the model types may be a password: the log gets its length only.
    if (name == QStringLiteral("type_text"))
        logInfo(QStringLiteral("Araç çağrısı: %1 (%2 karakter metin)")
                    .arg(name)
                    .arg(stringArgument(input, "text").value_or(QString()).size()));
    else
        logInfo(QStringLiteral("Araç çağrısı: %1 %2")
                    .arg(name, shortened(QString::fromStdString(input.jsonString()), 200)));
    const QString counted = metricName(name);
    // Counted before anything can refuse the call, so the tools counter includes calls that are
    // later denied, cancelled or incomplete, and unknown names as well.
    postTo(mainThreadContext(), [counted] { Metrics::shared().increment(Metrics::Counter::tools, counted); });

    // A script the policy does not allow, and a line ended in a terminal, wait for the user's
    // Allow on the card with the whole text; the card stands in for the send countdown.
    const std::optional<QString> script
        = name == AgentTexts::scriptToolName() ? stringArgument(input, "script") : std::nullopt;
    // Set exactly when a script call brings its text. An existing verdict therefore marks a script
    // call further down: it skips the send countdown, and the script branch does its own blocking
    // and asking.
    const std::optional<CommandVerdict> verdict
        = script ? std::optional(CommandPolicy::appleScriptPolicy(*script)) : std::nullopt;
    std::optional<QString> terminalLine;
    bool typesIntoTerminal = false;
    if (name == QStringLiteral("press_keys") || name == QStringLiteral("type_text")) {
        const QString keys = stringArgument(input, "keys").value_or(QString());
        const QString typed = stringArgument(input, "text").value_or(QString());
        // A break anywhere in the text counts, not only at its end: typing "make\ncd src" would
        // already run make. For press_keys the send guard decides which key combinations end a
        // line.
        const bool endsLine = name == QStringLiteral("press_keys")
            ? SendGuard::keysEndLine(keys)
            : typed.contains(QLatin1Char('\n')) || typed.contains(QLatin1Char('\r'));
        typesIntoTerminal = co_await SendGuard::focusInTerminal(*m_guardScreen);
        // The card has to show the whole line that would run, not just the last piece. After "ls"
        // was typed in one call, " -la\n" in the next gives "ls -la\n"; a Return through
        // press_keys normally brings no text of its own and shows what the earlier calls typed.
        if (typesIntoTerminal && endsLine)
            terminalLine = m_terminalLine + typed;
    }
    if (terminalLine) {
        const std::optional<RunningApplication> app = m_guardScreen->frontTargetApp();
        // The name only fills in the card's wording. When there is no front application, or it has
        // no name, the question is still asked, with "terminal" in its place.
        const QString where = app && !app->name.isEmpty() ? app->name : QStringLiteral("terminal");
        const QString detail = Localization::shared().format(QStringLiteral("agent.approval.terminal.detail"), {where});
        // An empty line is asked about as well. m_terminalLine knows only what type_text put
        // there, so the terminal may hold text from elsewhere that the Return would run.
        const QString shown = terminalLine->isEmpty()
            ? Localization::shared().string(QStringLiteral("agent.approval.terminal.nothingTyped"))
            : *terminalLine;
        std::optional<bool> allowed;
        std::exception_ptr error;
        try {
            allowed = co_await askApproval(Localization::shared().string(QStringLiteral("agent.approval.terminal.title")),
                                           detail, shown, "agent.approval.terminal.spoken");
        } catch (...) {
            error = std::current_exception();
        }
        // A cancellation here and a Deny just below both return before m_terminalLine changes. The
        // text typed earlier is still in the terminal, and the next Return will show it on the
        // card again.
        if (error)
            co_return failedTool(name, error);
        if (!*allowed)
            co_return ToolOutcome::failure(AgentTexts::terminalDenied());
        // What follows the last line break stays on the terminal's line.
        const qsizetype lastBreak = std::max(terminalLine->lastIndexOf(QLatin1Char('\n')),
                                             terminalLine->lastIndexOf(QLatin1Char('\r')));
        // After Allow, typed text "ls\npwd" leaves "pwd" as the unfinished line, and "ls\n" leaves
        // an empty one. For press_keys the Return ends the line, so the record is cleared.
        m_terminalLine = name == QStringLiteral("type_text") && lastBreak >= 0 ? terminalLine->mid(lastBreak + 1)
                                                                              : QString();
    } else if (!verdict) {
        // The guard looks at the name, the arguments and the live screen; without a target there
        // is no countdown and no delay. A countdown that throws, as on a cancellation, ends the
        // call here, before the tool has done anything.
        if (const std::optional<QString> target = co_await SendGuard::sendingTarget(name, input, *m_guardScreen)) {
            std::exception_ptr error;
            try {
                co_await SendGuard::runSendCountdown(*target, std::nullopt, m_state, m_token);
            } catch (...) {
                error = std::current_exception();
            }
            if (error)
                co_return failedTool(name, error);
        }
    }

    if (name == QStringLiteral("read_screen")) {
        showActing(m_state, "agent.status.readingScreen");
        std::optional<ScreenSnapshot> snapshot;
        std::exception_ptr error;
        try {
            snapshot = co_await m_perception->snapshot();
            // snapshot() is not given the token, so a cancellation during the reading is noticed
            // only here. The throw lands in the handler below, and screenDeltaBase keeps the last
            // screen that the model really received.
            m_token.throwIfCancelled();
        } catch (...) {
            error = std::current_exception();
        }
        if (error)
            co_return failedTool(name, error);
        // Has to be rendered before the new snapshot replaces the base, or the screen would be
        // compared with itself. Without a base, as at a first reading, the model gets the full
        // screen.
        const QString text = screenDeltaBase ? AXPerception::renderDiff(*snapshot, *screenDeltaBase)
                                             : AXPerception::render(*snapshot);
        // Taken before the move below, after which the snapshot's elements can no longer be relied
        // on.
        const auto count = snapshot->elements.size();
        screenDeltaBase = std::move(snapshot);
        // The label is read from the heading of the rendered text and not from whether a base
        // existed, so the log tells which form the model was given.
        logInfo(QStringLiteral("read_screen — %1 öğe, %2 karakter (%3)")
                    .arg(count)
                    .arg(text.size())
                    .arg(text.startsWith(QStringLiteral("# EKRAN DURUMU (only")) ? QStringLiteral("delta")
                                                                                 : QStringLiteral("tam")));
        co_return ToolOutcome::text(text);
    }

    if (name == QStringLiteral("read_attachment")) {
        const std::optional<QString> fileName = stringArgument(input, "file_name");
        if (!fileName)
            co_return ToolOutcome::failure(QStringLiteral("file_name parametresi eksik."));
        showActing(m_state, "agent.status.readingFile", *fileName);
        co_return readAttachment(*fileName, intArgument(input, "page"));
    }

    if (name == QStringLiteral("open_app")) {
        const std::optional<QString> app = stringArgument(input, "name");
        if (!app)
            co_return ToolOutcome::failure(QStringLiteral("name parametresi eksik."));
        showActing(m_state, "agent.status.opening", *app);
        co_return co_await textOf(name, [&]() -> QCoro::Task<QString> {
            QString answer = co_await m_executor->openApp(*app);
            // openApp is not given the token. When the run is cancelled meanwhile, the model hears
            // of the cancellation instead of the answer, even though the application may have been
            // opened.
            m_token.throwIfCancelled();
            co_return answer;
        });
    }

    if (name == QStringLiteral("click_element")) {
        const std::optional<QString> id = stringArgument(input, "element_id");
        if (!id)
            co_return ToolOutcome::failure(QStringLiteral("element_id parametresi eksik."));
        showActing(m_state, "agent.status.clicking");
        co_return co_await textOf(name, [&] { return m_executor->clickElement(*id); });
    }

    if (name == QStringLiteral("click_at")) {
        const std::optional<double> x = numberArgument(input, "x");
        const std::optional<double> y = numberArgument(input, "y");
        if (!x || !y)
            co_return ToolOutcome::failure(QStringLiteral("x ve y parametreleri gerekli."));
        // Only the exact word "right" gives a right click; an absent button or any other word,
        // such as "middle", clicks left.
        const bool right = stringArgument(input, "button").value_or(QStringLiteral("left")) == QStringLiteral("right");
        showActing(m_state, "agent.status.clicking");
        co_await yieldFocusToTarget();
        const int clicks = boolArgument(input, "double").value_or(false) ? 2 : 1;
        co_return co_await textOf(name, [&] { return m_executor->clickAt(*x, *y, right, clicks); });
    }

    if (name == QStringLiteral("focus_element")) {
        const std::optional<QString> id = stringArgument(input, "element_id");
        if (!id)
            co_return ToolOutcome::failure(QStringLiteral("element_id parametresi eksik."));
        showActing(m_state, "agent.status.selectingRegion");
        co_return co_await textOf(name, [&] { return m_executor->focusElement(*id); });
    }

    if (name == QStringLiteral("type_text")) {
        const std::optional<QString> text = stringArgument(input, "text");
        if (!text)
            co_return ToolOutcome::failure(QStringLiteral("text parametresi eksik."));
        const bool replace = boolArgument(input, "replace_existing").value_or(false);
        // Only the exact word "keystroke" sets this; an absent or unknown mode counts as "paste".
        const bool keystrokes
            = stringArgument(input, "mode").value_or(QStringLiteral("paste")) == QStringLiteral("keystroke");
        // A password stays off the status line, which others may see on the screen.
        const bool secret = co_await m_executor->focusIsSecure();
        showActing(m_state, "status.writing", secret ? std::nullopt : std::optional(shortened(*text, 50)));
        // Comes before the typing because, while this program holds the keyboard, the text would
        // go to its own window. click_at and press_keys hand the focus over for the same reason.
        co_await yieldFocusToTarget();
        ToolOutcome outcome = co_await textOf(name, [&] { return m_executor->typeText(*text, replace, keystrokes); });
        // Text joins the remembered line only when typing succeeded, as failed text is not taken
        // to be in the terminal. Text with a line break was already dealt with after the Allow:
        // adding "ls\npwd" again would turn the remembered "pwd" into "pwdls\npwd".
        if (typesIntoTerminal && !terminalLine && std::holds_alternative<ToolOutcome::Text>(outcome.value()))
            m_terminalLine += *text;
        co_return outcome;
    }

    if (name == QStringLiteral("press_keys")) {
        const std::optional<QString> keys = stringArgument(input, "keys");
        if (!keys)
            co_return ToolOutcome::failure(QStringLiteral("keys parametresi eksik."));
        showActing(m_state, "agent.status.pressingKey", QString());
        co_await yieldFocusToTarget();
        co_return co_await textOf(name, [&] { return m_executor->pressKeys(*keys); });
    }

    if (name == AgentTexts::scriptToolName()) {
        if (!script)
            co_return ToolOutcome::failure(QStringLiteral("script parametresi eksik."));
        // verdict has a value here because script has one. A blocked script is refused before any
        // card is shown, so the user cannot allow it; the model gets the policy's message instead.
        if (verdict->kind == CommandVerdict::Kind::blocked)
            co_return ToolOutcome::failure(AgentTexts::scriptBlocked(verdict->message));
        // A script the policy allows runs in the sandbox, where nothing is writable and no desktop
        // or network is in reach; every other one (and every one while there is no sandbox) waits
        // for the user's Allow and then runs in the session.
        const bool sandboxed = CommandSandbox::shared().verdict(*verdict).kind == CommandVerdict::Kind::allowed;
        // This one value decides both whether the card is skipped and where the script runs. The
        // two must stay in step: a script goes to the session only after an Allow.
        if (!sandboxed) {
            std::optional<bool> allowed;
            std::exception_ptr error;
            try {
                allowed = co_await askApproval(
                    Localization::shared().string(QStringLiteral("agent.approval.script.title")),
                    Localization::shared().string(QStringLiteral("agent.approval.script.detail")), *script,
                    "agent.approval.script.spoken");
            } catch (...) {
                error = std::current_exception();
            }
            if (error)
                co_return failedTool(name, error);
            if (!*allowed)
                co_return ToolOutcome::failure(AgentTexts::scriptDenied());
        }
        showActing(m_state, "agent.status.runningCommand");
        co_return co_await textOf(name, [&]() -> QCoro::Task<QString> {
            QString answer = co_await AppleScriptRunner::shared().run(
                *script, m_token, sandboxed ? AppleScriptRunner::Place::sandbox : AppleScriptRunner::Place::session);
            // The runner has the token too, but a cancellation that comes just as the script ends
            // could still leave a normal answer. This check turns it into the cancellation.
            m_token.throwIfCancelled();
            co_return answer;
        });
    }

    if (name == QStringLiteral("take_screenshot")) {
        showActing(m_state, "agent.status.lookingAtScreen");
        const std::optional<int> display = intArgument(input, "display");
        std::optional<ActionExecutor::CapturedScreen> captured;
        std::exception_ptr error;
        try {
            captured = co_await m_executor->captureScreen(std::nullopt, display, 1568, 0.65);
            m_token.throwIfCancelled();
        } catch (...) {
            error = std::current_exception();
        }
        if (error)
            co_return failedTool(name, error);
        // The note is made from the picture's size in pixels and the area it covers in points,
        // because the two need not be equal.
        co_return ToolOutcome::image(QString::fromLatin1(captured->data.toBase64()), QStringLiteral("image/jpeg"),
                                     AgentPrompt::screenshotNote(captured->pixelSize, captured->pointRect));
    }

    if (name == QStringLiteral("wait")) {
        // Without a number the wait is one second. The answer names the time after clamping, not
        // the time asked for: 12 waits five seconds and is reported as "5.0 saniye beklendi.",
        // while 0 or a negative number waits 0.1 seconds.
        const double asked = numberArgument(input, "seconds").value_or(1.0);
        // NaN cannot reach here from JSON; clamp keeps the rest in range.
        const double seconds = std::clamp(asked, 0.1, 5.0);
        showActing(m_state, "agent.status.waiting");
        std::exception_ptr error;
        try {
            // Rounded to whole milliseconds, so 0.25 becomes 250. The token can end the sleep
            // early, which arrives as an exception and is answered as a failure.
            co_await Clock::shared().sleep(std::chrono::milliseconds(std::llround(seconds * 1000)), m_token);
        } catch (...) {
            error = std::current_exception();
        }
        if (error)
            co_return failedTool(name, error);
        co_return ToolOutcome::text(secondsText(seconds) + QStringLiteral(" saniye beklendi."));
    }

    if (name == QStringLiteral("create_reminder")) {
        const std::optional<QString> title = stringArgument(input, "title");
        if (!title || blankAfterTrim(*title))
            co_return ToolOutcome::failure(QStringLiteral("title parametresi eksik."));
        const std::optional<QString> datetime = stringArgument(input, "datetime");
        // A missing datetime and one that cannot be parsed both end as nullopt and get the same
        // answer. Past that check datetime surely has a value, which the message about a past time
        // relies on.
        const std::optional<QDateTime> fireDate = datetime ? parseReminderDate(*datetime) : std::nullopt;
        if (!fireDate)
            co_return ToolOutcome::failure(
                QStringLiteral("datetime could not be parsed. Give it in ISO 8601 form with a time-zone offset (e.g. "
                               "2026-08-05T14:00:00+03:00)."));
        const QString repeatText = stringArgument(input, "repeat").value_or(QStringLiteral("none"));
        const std::optional<ReminderRepeat> repeat = ReminderRepeat::validated(repeatText);
        if (!repeat)
            co_return ToolOutcome::failure(
                QStringLiteral("The repeat value \"") + repeatText
                + QStringLiteral("\" was not recognised. Valid forms: none, daily, weekdays, weekly, monthly, or "
                                 "every:<n>:<day|week|month|year> (e.g. every:2:week)."));
        // Only a reminder without repetition is refused for lying in the past; a repeating one may
        // start from an earlier date. One minute of grace covers the time the model takes: at
        // 14:00:30 a reminder for 14:00:00 still passes, at 14:01:30 it does not.
        if (*repeat == ReminderRepeat() && *fireDate < Clock::shared().now().addSecs(-60))
            co_return ToolOutcome::failure(QStringLiteral("The time given is in the past (") + *datetime
                                           + QStringLiteral("). Give a moment in the future, relative to the current "
                                                            "local time in the system prompt."));
        // Must stand before the call, since calling an empty std::function throws. Coming after
        // the argument checks, it lets the model hear about a wrong argument first.
        if (!onCreateReminder)
            co_return ToolOutcome::failure(kReminderUnavailable);
        showActing(m_state, "agent.status.settingReminder");
        // The title was trimmed only for the blank test; the draft keeps it as the model wrote it.
        // Note and task prompt stay nullopt when absent.
        ReminderDraft draft{*title, *fireDate, stringArgument(input, "note"), *repeat,
                            stringArgument(input, "task_prompt")};
        co_return ToolOutcome::text(onCreateReminder(std::move(draft)));
    }

    if (name == QStringLiteral("clipboard_history")) {
        if (!onClipboardHistory)
            co_return ToolOutcome::failure(kClipboardUnavailable);
        co_return onClipboardHistory(intArgument(input, "index"), intArgument(input, "limit"));
    }

    if (name == QStringLiteral("paste_clipboard")) {
        // Required here, while clipboard_history takes its index as optional. A number outside the
        // range of int counts as missing and gets the same answer.
        const std::optional<int> index = intArgument(input, "index");
        if (!index)
            co_return ToolOutcome::failure(QStringLiteral("index is required; take it from clipboard_history."));
        if (!onPasteClipboard)
            co_return ToolOutcome::failure(kClipboardUnavailable);
        showActing(m_state, "agent.status.pasting");
        co_return onPasteClipboard(*index);
    }

    if (name == QStringLiteral("list_reminders")) {
        if (!onListReminders)
            co_return ToolOutcome::failure(kReminderUnavailable);
        co_return ToolOutcome::text(onListReminders());
    }

    if (name == QStringLiteral("cancel_reminder")) {
        const std::optional<QString> idText = stringArgument(input, "id");
        // QUuid::fromString gives a null id for malformed text, so a missing, a malformed and an
        // all-zero id share the check below. Blanks around the id do no harm.
        const QUuid id = idText ? QUuid::fromString(idText->trimmed()) : QUuid();
        if (id.isNull())
            co_return ToolOutcome::failure(
                QStringLiteral("A valid id is required; take the id from the list_reminders output."));
        if (!onCancelReminder)
            co_return ToolOutcome::failure(kReminderUnavailable);
        // False becomes a failure that sends the model back to list_reminders, so an outdated id
        // is not reported to the user as deleted.
        if (onCancelReminder(id))
            co_return ToolOutcome::text(QStringLiteral("Reminder deleted. Tell the user in one sentence."));
        co_return ToolOutcome::failure(
            QStringLiteral("There is no reminder with that id; check the current list with list_reminders."));
    }

    if (name == QStringLiteral("search_meetings")) {
        if (!onSearchMeetings)
            co_return ToolOutcome::failure(QStringLiteral("Meeting recordings are unavailable right now."));
        showActing(m_state, "agent.status.searchingMeetings");
        co_return ToolOutcome::text(onSearchMeetings(input));
    }

    if (name == QStringLiteral("forget")) {
        const std::optional<QString> text = stringArgument(input, "text");
        if (!text)
            co_return ToolOutcome::failure(QStringLiteral("text parametresi eksik."));
        showActing(m_state, "agent.status.forgetting");
        co_return ToolOutcome::text(MemoryCenter::shared().forget(*text));
    }

    if (name == QStringLiteral("search_activity_history")) {
        // Read at each call, so a change of the setting counts from the next search on. While the
        // mode is off the function returns before it reaches ActivityStore::shared().
        if (AppSettings::shared().activityLogMode() == ActivityLogMode::off)
            co_return ToolOutcome::failure(
                QStringLiteral("Activity memory is off. If the user wants it, they can turn it on under \"Activity "
                               "memory\" in Settings."));
        showActing(m_state, "agent.status.searchingHistory");
        co_return co_await ActivityHistorySearch::run(input, m_activityStore ? *m_activityStore : ActivityStore::shared());
    }

    if (name == QStringLiteral("start_background_task")) {
        const std::optional<QString> prompt = stringArgument(input, "prompt");
        if (!prompt || blankAfterTrim(*prompt))
            co_return ToolOutcome::failure(QStringLiteral("prompt parametresi eksik."));
        if (!onStartTask)
            co_return ToolOutcome::failure(QStringLiteral("The task system is unavailable right now."));
        showActing(m_state, "agent.status.handingOff");
        // The callback returns nothing, so the answer below confirms only the hand-over; the
        // task's result does not come back through this call.
        onStartTask(*prompt, stringArgument(input, "title"));
        co_return ToolOutcome::text(
            QStringLiteral("The task has been started in the background. Tell the user in one sentence that it is "
                           "running in the background and that they will be notified when it finishes; do not call "
                           "any other tool."));
    }

    if (name == QStringLiteral("web_fetch")) {
        showActing(m_state, "agent.status.searching");
        co_return co_await WebFetch::run(input, m_token, userRequest);
    }

    // Tested after the built-in names, so a connected tool that has the same name as a built-in
    // one is never reached from here.
    if (MCPRegistry::shared().toolNamed(name)) {
        showActing(m_state, "agent.status.usingConnection", name);
        co_return co_await MCPRegistry::shared().callTool(name, input);
    }

    // A name the model made up ends as an ordinary failure with the name in it, which lets the
    // model choose another tool while the run goes on.
    co_return ToolOutcome::failure(QStringLiteral("There is no tool called ") + name + QStringLiteral("."));
}

} // namespace vorlex
