/*
 * Checks which tool calls count as sending something, to whom, and how the countdown before a send
 * runs and stops. Most tests fill a canned screen, pass a tool name with its JSON input through
 * target(), and compare the receiver's name or "(none)" with a table. Clicks are judged by the
 * control, keys and typed text by the focused application, and scripts and server tools by their
 * own text or name. The countdown test uses a real AppState and a manual clock instead of a
 * screen.
 */
#include "agent/SendGuard.h"
#include "foundation/CancelToken.h"
#include "foundation/SettingsStore.h"
#include "state/AppState.h"
#include "support/ManualClock.h"
#include "support/RunTask.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace vorlex {
namespace {

using SendGuard::ElementFacts;

// A screen as the accessibility layer would report it.
class CannedScreen final : public SendGuard::Screen {
public:
    // Empty means that no application is in front; the receiver is then named in general words.
    std::optional<RunningApplication> app;
    QString windowTitle;
    QHash<QString, ElementFacts> elements;
    // What any point hits, whatever its coordinates. Empty means that nothing is there.
    std::optional<ElementFacts> atPoint;
    std::optional<ElementFacts> focused;

    std::optional<RunningApplication> frontTargetApp() override { return app; }
    QString focusedWindowTitle(const RunningApplication&) override { return windowTitle; }
    QCoro::Task<std::optional<ElementFacts>> element(QString id) override
    {
        // An id that is not in the table gives no facts, as with an element that has vanished
        // since the model saw it.
        if (!elements.contains(id))
            co_return std::nullopt;
        co_return elements.value(id);
    }
    // Copies: a coroutine's co_return of a member would move from it.
    QCoro::Task<std::optional<ElementFacts>> elementAt(QPointF) override
    {
        // The same canned answer serves several calls in one test, so it has to survive the first
        // of them.
        std::optional<ElementFacts> copy = atPoint;
        co_return copy;
    }
    QCoro::Task<std::optional<ElementFacts>> focusedElement() override
    {
        std::optional<ElementFacts> copy = focused;
        co_return copy;
    }
};

// The pid is arbitrary, since the canned screen ignores the application it is given. The terminal
// flag keeps its default, and the terminal test sets it itself.
RunningApplication application(const QString& name, const QString& bundleID)
{
    RunningApplication app;
    app.pid = 4242;
    app.name = name;
    app.bundleID = bundleID;
    return app;
}

ElementFacts facts(const QString& role, const QString& label, bool settable = false)
{
    return ElementFacts{role, label, settable, false};
}

// Turns "no target" into a visible string, so that a table can hold one plain QString per case and
// a failure prints readably. The task is run to its end here, which keeps the input and the screen
// alive for as long as it uses them.
QString target(const char* tool, JSONValue input, CannedScreen& screen)
{
    const std::optional<QString> found = test::runTask(SendGuard::sendingTarget(QString::fromLatin1(tool), input, screen));
    return found ? *found : QStringLiteral("(none)");
}

TEST(SendGuardTest, ClicksOnSendControls)
{
    CannedScreen screen;
    screen.app = application(QStringLiteral("Thunderbird"), QStringLiteral("org.mozilla.Thunderbird"));
    screen.windowTitle = QStringLiteral("Write: Quarterly numbers and the plan for the second half of the year");
    screen.elements.insert(QStringLiteral("e1"), facts(QStringLiteral("AXButton"), QStringLiteral("Send")));
    screen.elements.insert(QStringLiteral("e2"), facts(QStringLiteral("AXButton"), QStringLiteral("Save")));
    screen.elements.insert(QStringLiteral("e3"), facts(QStringLiteral("AXButton"), QStringLiteral("GÖNDER")));
    screen.elements.insert(QStringLiteral("e4"), facts(QStringLiteral("AXButton"), QStringLiteral("送信")));
    screen.elements.insert(QStringLiteral("e5"), facts(QStringLiteral("AXButton"), QStringLiteral("Sender settings")));
    // The title is cut after 40 characters and an ellipsis is added; the application's name in
    // front does not count towards the 40.
    const QString cut = QStringLiteral("Thunderbird · Write: Quarterly numbers and the plan fo…");
    struct Case {
        const char* id;
        QString expected;
    };
    // The match ignores case and covers other languages, here Turkish and Japanese. It is also not
    // limited to whole words: "Sender settings" counts as a send control, while "Save" does not.
    const Case cases[] = {{"e1", cut}, {"e2", QStringLiteral("(none)")}, {"e3", cut}, {"e4", cut}, {"e5", cut},
                          {"e99", QStringLiteral("(none)")}};
    for (const Case& c : cases)
        EXPECT_EQ(target("click_element", JSONValue::object({{"element_id", JSONValue(c.id)}}), screen), c.expected) << c.id;
    // The id must be a JSON string; a number finds no element and so gives no target.
    EXPECT_EQ(target("click_element", JSONValue::object({{"element_id", JSONValue(1)}}), screen), QStringLiteral("(none)"));

    // A title equal to the name is not repeated; no front application names the unknown target.
    screen.windowTitle = QStringLiteral("Thunderbird");
    EXPECT_EQ(target("click_element", JSONValue::object({{"element_id", JSONValue("e1")}}), screen),
              QStringLiteral("Thunderbird"));
    screen.app.reset();
    EXPECT_EQ(target("click_element", JSONValue::object({{"element_id", JSONValue("e1")}}), screen),
              QStringLiteral("the app in front"));
}

TEST(SendGuardTest, ClickAtSkipsContainers)
{
    CannedScreen screen;
    screen.app = application(QStringLiteral("Slack"), QStringLiteral("com.slack.Slack"));
    // One whole and one fractional number, both of which are accepted as coordinates.
    const JSONValue point = JSONValue::object({{"x", JSONValue(10)}, {"y", JSONValue(20.5)}});
    struct Case {
        std::optional<ElementFacts> hit;
        QString expected;
    };
    // A window or group labelled "Send feedback" or "send" is not itself a button that sends, so
    // its role rules it out whatever the label. The window title is empty here, so a hit is named
    // by the application alone, without the separator.
    const Case cases[] = {
        {facts(QStringLiteral("AXButton"), QStringLiteral("Send now")), QStringLiteral("Slack")},
        {facts(QStringLiteral("AXWindow"), QStringLiteral("Send feedback")), QStringLiteral("(none)")},
        {facts(QStringLiteral("AXGroup"), QStringLiteral("send")), QStringLiteral("(none)")},
        {facts(QStringLiteral("AXButton"), QString()), QStringLiteral("(none)")},
        {std::nullopt, QStringLiteral("(none)")},
    };
    for (const Case& c : cases) {
        screen.atPoint = c.hit;
        EXPECT_EQ(target("click_at", point, screen), c.expected);
    }
    // The point now hits a real send button, so the refusal below can only come from x being a
    // string.
    screen.atPoint = facts(QStringLiteral("AXButton"), QStringLiteral("Send"));
    EXPECT_EQ(target("click_at", JSONValue::object({{"x", JSONValue("10")}, {"y", JSONValue(2)}}), screen),
              QStringLiteral("(none)"));
}

TEST(SendGuardTest, SendKeysInMessageComposers)
{
    struct Keys {
        const char* keys;
        bool sends;
    };
    // The primary modifier counts however it is named: Control sends in many Linux chat clients.
    const Keys keys[] = {
        {"cmd+return", true},   {"command+enter", true}, {"Return", true},        {"keypadenter", true},
        {"⌘+return", true},     {"ctrl+return", true},   {"control+enter", true}, {"Ctrl + Enter", true},
        {"kp_enter", true},     {"shift+return", false}, {"cmd+shift+return", false}, {"alt+return", false},
        {"super+enter", false}, {"return+a", false},     {"", false},             {"ctrl+n", false},
    };
    // Return or Enter alone or with the primary modifier sends. Shift, Alt or Super takes that
    // away, even beside the primary modifier as in "cmd+shift+return", and so does a further
    // ordinary key. Spaces and letter case do not matter. The strings are read as UTF-8 because of
    // the ⌘ sign.
    for (const Keys& k : keys)
        EXPECT_EQ(SendGuard::keysLookLikeSend(QString::fromUtf8(k.keys)), k.sends) << k.keys;

    struct Context {
        const char* name;
        RunningApplication app;
        QString title;
        std::optional<ElementFacts> focused;
        QString expected;
    };
    const RunningApplication signal = application(QStringLiteral("Signal"), QStringLiteral("org.signal.Signal"));
    const RunningApplication firefox = application(QStringLiteral("Firefox"), QStringLiteral("firefox"));
    const RunningApplication editor = application(QStringLiteral("Text Editor"), QStringLiteral("org.gnome.TextEditor"));
    // In a messaging application the keys count as sending when the focus is a text field, an
    // element with a settable value, a send control, or unknown; only a control with another
    // label, such as "Attach", clears them. A browser counts only when its window title names a
    // messaging site, and a text editor does not count even with a text area in focus.
    const Context contexts[] = {
        {"messaging app, text field", signal, QString(), facts(QStringLiteral("AXTextArea"), QString()), QStringLiteral("Signal")},
        {"messaging app, no focus", signal, QString(), std::nullopt, QStringLiteral("Signal")},
        {"messaging app, settable value", signal, QString(), facts(QStringLiteral("AXUnknown"), QString(), true),
         QStringLiteral("Signal")},
        {"messaging app, send control", signal, QString(), facts(QStringLiteral("AXButton"), QStringLiteral("Send")),
         QStringLiteral("Signal")},
        {"messaging app, other control", signal, QString(), facts(QStringLiteral("AXButton"), QStringLiteral("Attach")),
         QStringLiteral("(none)")},
        {"browser on a messaging site", firefox, QStringLiteral("general | Slack — Mozilla Firefox"),
         facts(QStringLiteral("AXTextField"), QString()), QStringLiteral("Firefox · general | Slack — Mozilla Firefox")},
        {"browser on a news page", firefox, QStringLiteral("News — Mozilla Firefox"),
         facts(QStringLiteral("AXTextField"), QString()), QStringLiteral("(none)")},
        {"text editor", editor, QStringLiteral("notes.txt"), facts(QStringLiteral("AXTextArea"), QString()),
         QStringLiteral("(none)")},
    };
    for (const Context& c : contexts) {
        SCOPED_TRACE(c.name);
        // A new screen for each context, so that no focus or title is left over from the one
        // before.
        CannedScreen screen;
        screen.app = c.app;
        screen.windowTitle = c.title;
        screen.focused = c.focused;
        EXPECT_EQ(target("press_keys", JSONValue::object({{"keys", JSONValue("ctrl+return")}}), screen), c.expected);
        // A newline typed as a keystroke acts like pressing Return, so it must give the same
        // answer as the key combination above in every context.
        EXPECT_EQ(target("type_text", JSONValue::object({{"text", JSONValue("hi\n")}, {"mode", JSONValue("keystroke")}}),
                         screen),
                  c.expected);
        // Shift+Return does not send in any of the contexts, not even where Ctrl+Return does.
        EXPECT_EQ(target("press_keys", JSONValue::object({{"keys", JSONValue("shift+return")}}), screen),
                  QStringLiteral("(none)"));
        // Pasted text brings its newline in as content and presses no key, so it does not count.
        EXPECT_EQ(target("type_text", JSONValue::object({{"text", JSONValue("hi\n")}, {"mode", JSONValue("paste")}}), screen),
                  QStringLiteral("(none)"));
        // Without a mode the result is the same as for a paste.
        EXPECT_EQ(target("type_text", JSONValue::object({{"text", JSONValue("hi\n")}}), screen), QStringLiteral("(none)"));
        // Keystrokes without a newline only write the message and do not send it.
        EXPECT_EQ(target("type_text", JSONValue::object({{"text", JSONValue("hi")}, {"mode", JSONValue("keystroke")}}),
                         screen),
                  QStringLiteral("(none)"));
    }
}

TEST(SendGuardTest, LineEndingKeysInATerminal)
{
    // A terminal is judged more strictly than a composer: Shift+Return counts here too. Ctrl+J and
    // Ctrl+M are the control characters line feed and carriage return, so they end a line like
    // Return, with Shift or with the modifier written as cmd as well. The bare letter and Alt+M do
    // not.
    const std::pair<const char*, bool> keys[] = {
        {"return", true}, {"shift+return", true}, {"kp_enter", true}, {"ctrl+j", true},  {"cmd+m", true},
        {"ctrl+shift+m", true}, {"j", false},     {"alt+m", false},   {"ctrl+k", false}, {"", false},
    };
    for (const auto& [combo, ends] : keys)
        EXPECT_EQ(SendGuard::keysEndLine(QString::fromLatin1(combo)), ends) << combo;

    // A terminal by its widget's role, or by its application's desktop entry.
    CannedScreen screen;
    // A text area alone is not enough; without the flag on the element or the application it is no
    // terminal.
    screen.focused = facts(QStringLiteral("AXTextArea"), QString());
    EXPECT_FALSE(test::runTask(SendGuard::focusInTerminal(screen)));
    screen.focused->terminal = true;
    EXPECT_TRUE(test::runTask(SendGuard::focusInTerminal(screen)));
    // The focus is removed so that the answer below rests on the application alone.
    screen.focused.reset();
    screen.app = application(QStringLiteral("LXTerminal"), QStringLiteral("lxterminal"));
    EXPECT_FALSE(test::runTask(SendGuard::focusInTerminal(screen)));
    screen.app->terminal = true;
    EXPECT_TRUE(test::runTask(SendGuard::focusInTerminal(screen)));
}

TEST(SendGuardTest, ScriptsAndServerTools)
{
    // Left empty on purpose: these answers must come from the tool's name and input, with no
    // application in front and nothing focused.
    CannedScreen screen;
    struct Case {
        const char* tool;
        JSONValue input;
        QString expected;
    };
    const auto script = [](const char* text) { return JSONValue::object({{"script", JSONValue(text)}}); };
    // A script counts when it presses Return, also with options or after other commands, when it
    // calls a D-Bus method named Send, or when it has a line "return". The word send by itself is
    // not enough, as notify-send shows. A tool name with "__" is split into server and tool, and
    // "gmail__search" shows that the server alone can decide. "send_report" has no server part,
    // and the name given to open_app is not looked at.
    const Case cases[] = {
        {"run_script", script("xdotool key Return"), QStringLiteral("Desktop script")},
        {"run_script", script("xdotool search --name Signal windowactivate; xdotool key --delay 20 ctrl+Return"),
         QStringLiteral("Desktop script")},
        {"run_script", script("ydotool key 28:1 28:0"), QStringLiteral("Desktop script")},
        {"run_script", script("gdbus call --session --dest org.example.Chat --method org.example.Chat.Send hi"),
         QStringLiteral("Desktop script")},
        {"run_script", script("printf 'done'\nreturn"), QStringLiteral("Desktop script")},
        {"run_script", script("wmctrl -a Firefox"), QStringLiteral("(none)")},
        {"run_script", script("notify-send 'Tea is ready'"), QStringLiteral("(none)")},
        {"run_script", script("xdotool key ctrl+l"), QStringLiteral("(none)")},
        {"run_script", JSONValue::object({}), QStringLiteral("(none)")},
        {"slack__post_message", JSONValue::object({}), QStringLiteral("slack · post_message")},
        {"gmail__search", JSONValue::object({}), QStringLiteral("gmail · search")},
        {"files__read", JSONValue::object({}), QStringLiteral("(none)")},
        {"send_report", JSONValue::object({}), QStringLiteral("(none)")},
        {"open_app", JSONValue::object({{"name", JSONValue("Send")}}), QStringLiteral("(none)")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(target(c.tool, c.input, screen), c.expected) << c.tool << " " << c.input.jsonString();
}

TEST(SendGuardTest, CountdownShowsThreeSecondsAndStopsOnCancel)
{
    // Replaces real time for the countdown, whose seconds pass only when the test advances it.
    test::ManualClock clock;
    SettingsStore settings{test::TemporaryHome::path() + QStringLiteral("/settings.json")};
    AppState state{settings};
    QStringList details;
    // Collects every change of the detail line in order, so that a skipped, repeated or additional
    // text would show up in the comparison below.
    QObject::connect(&state, &AppState::detailChanged, [&] { details.append(state.detail()); });

    bool done = false;
    // The lambda is kept in a variable because its coroutine reaches the captures through the
    // closure object; calling a temporary would leave it with dangling references once it
    // suspends.
    auto task = [&]() -> QCoro::Task<void> {
        co_await SendGuard::runSendCountdown(QStringLiteral("Signal"), std::nullopt, state, {});
        done = true;
    };
    // The task runs at once up to its first pause, so the state can be checked before the clock
    // has moved.
    auto running = task();
    EXPECT_EQ(state.phase(), AppState::Phase::confirming);
    EXPECT_EQ(state.title(), QStringLiteral("About to send"));
    EXPECT_TRUE(state.visible());
    for (int i = 0; i < 3; ++i) {
        // Checked before each of the three seconds, so a countdown that ends after one or two
        // seconds fails here.
        EXPECT_FALSE(done);
        clock.advance(std::chrono::seconds(1));
    }
    ASSERT_TRUE(test::processEventsUntil([&] { return done; }));
    // Exactly three texts: there is no "0 s", and the line is not cleared at the end.
    EXPECT_EQ(details, (QStringList{QStringLiteral("To Signal in 3 s — press Esc to stop"),
                                    QStringLiteral("To Signal in 2 s — press Esc to stop"),
                                    QStringLiteral("To Signal in 1 s — press Esc to stop")}));
    // The countdown leaves the phase as it is when it finishes; changing it is up to the caller.
    EXPECT_EQ(state.phase(), AppState::Phase::confirming);

    CancelSource source;
    // Three states: empty while the countdown runs, false if it came to its end, true if it was
    // cancelled.
    std::optional<bool> cancelled;
    auto stopped = [&]() -> QCoro::Task<void> {
        try {
            co_await SendGuard::runSendCountdown(QStringLiteral("Desktop script"), QStringLiteral("Held back"), state,
                                                 source.token());
            cancelled = false;
        } catch (const CancelledError&) {
            cancelled = true;
        }
    };
    auto second = stopped();
    EXPECT_EQ(state.title(), QStringLiteral("Held back"));
    clock.advance(std::chrono::seconds(1));
    // One of the three seconds has passed and the clock is not moved again, so the cancellation
    // itself has to wake the waiting countdown and surface as CancelledError.
    source.cancel();
    ASSERT_TRUE(test::processEventsUntil([&] { return cancelled.has_value(); }));
    EXPECT_TRUE(*cancelled);
}

} // namespace
} // namespace vorlex
