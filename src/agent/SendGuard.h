#pragma once

#include "foundation/CancelToken.h"
#include "foundation/JSONValue.h"
#include "platform/windows/RunningApplication.h"

#include <QCoro/QCoroTask>
#include <QtCore/QPointF>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>
#include <optional>

namespace vorlex {

class AppState;
class AXPerception;

// Tells a tool call that would send something in the user's name (a click on a send control, a
// send key in a message composer, a script that presses keys or sends, a server tool that
// posts) and gives the user a three-second countdown to stop it with Escape. It never blocks a
// call and never asks the model; it only buys time. The rules are word lists and key rules over
// the accessibility labels, the front application and window, the keys and the script text.
namespace SendGuard {

// What the guard reads of one element.
struct ElementFacts {
    // In the AX vocabulary ("AXButton", "AXTextArea").
    QString role;
    // Title, description, help and identifier, the present ones joined by blanks.
    QString label;
    bool valueSettable = false;
    // A terminal widget, where Return runs the line.
    bool terminal = false;
};

// The live screen as the guard reads it.
class Screen {
public:
    virtual ~Screen() = default;
    // The frontmost application other than this one, else the one the last screen read
    // looked at.
    virtual std::optional<RunningApplication> frontTargetApp() = 0;
    // The title of the application's focused window; empty when unknown.
    virtual QString focusedWindowTitle(const RunningApplication& app) = 0;
    // The element of a read_screen id.
    virtual QCoro::Task<std::optional<ElementFacts>> element(QString id) = 0;
    // The element under a screen point, asked with a 0.4 s budget.
    virtual QCoro::Task<std::optional<ElementFacts>> elementAt(QPointF point) = 0;
    virtual QCoro::Task<std::optional<ElementFacts>> focusedElement() = 0;
};

// The screen through the agent's perception.
std::unique_ptr<Screen> liveScreen(AXPerception& perception);

// The target to name when this call would send, else none.
QCoro::Task<std::optional<QString>> sendingTarget(QString toolName, JSONValue input, Screen& screen);

// Shows "confirming" with the seconds left (3, 2, 1), one second each on the shared clock;
// returns when it ran out, throws CancelledError when token is cancelled first.
QCoro::Task<void> runSendCountdown(QString target, std::optional<QString> title, AppState& state, CancelToken token);

// The target when the front application is a message composer with the focus in a text entry
// or on a send control.
QCoro::Task<std::optional<QString>> sendingContext(Screen& screen);

// The focus is in a terminal: an element of the terminal role, or the front application is a
// terminal emulator by its desktop entry.
QCoro::Task<bool> focusInTerminal(Screen& screen);
// The keys end a terminal's line: Return or keypad Enter with any modifiers, Ctrl+J or Ctrl+M.
bool keysEndLine(const QString& keys);

// The application's name, and the window title when it says more, cut for display.
QString sendTargetDescription(const std::optional<RunningApplication>& app, const QString& windowTitle);

bool labelLooksLikeSend(const QString& text);
// The key combination ends in a send key, with no modifier or only the primary one (Control,
// which "cmd", "command" and "⌘" name too).
bool keysLookLikeSend(const QString& keys);
bool toolNameLooksLikeSend(const QString& name);
bool scriptLooksLikeSend(const QString& script);

// Lower-cased and split at "+" and blanks, empty parts dropped.
QStringList splitKeyCombo(const QString& keys);

} // namespace SendGuard
} // namespace vorlex
