#include "agent/actions/ActionExecutor.h"

#include "agent/AgentTexts.h"
#include "agent/perception/AXPerception.h"
#include "foundation/AppError.h"
#include "foundation/CancelToken.h"
#include "foundation/Clock.h"
#include "foundation/Graphemes.h"
#include "foundation/Log.h"
#include "platform/accessibility/AXNames.h"
#include "platform/accessibility/AtspiBus.h"
#include "platform/accessibility/AtspiReader.h"
#include "platform/input/InputSynthesizer.h"
#include "platform/windows/DesktopEntries.h"
#include "platform/windows/DisplayList.h"
#include "platform/windows/RunningApplication.h"
#include "platform/windows/WindowList.h"
#include "platform/x11/X11Connection.h"
#include "recall/clipboard/ClipboardWatcher.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QSet>

#include <cmath>
#include <cstring>

namespace vorlex {
namespace {

using namespace std::chrono_literals;

constexpr Clock::Duration kHitTestTimeout = 500ms;
// AT-SPI's role of a terminal widget: it pastes with Ctrl+Shift+V.
constexpr uint32_t kTerminalRole = 60;

const QSet<QString> kControlRoles{
    QStringLiteral("AXCheckBox"),   QStringLiteral("AXButton"),     QStringLiteral("AXRadioButton"),
    QStringLiteral("AXPopUpButton"), QStringLiteral("AXMenuButton"), QStringLiteral("AXSlider"),
    QStringLiteral("AXDisclosureTriangle"),
};
// In the order they are tried.
constexpr const char* kClickActions[] = {"AXPress", "AXOpen", "AXPick", "AXConfirm"};
const QSet<QString> kTextRoles{
    QStringLiteral("AXTextField"), QStringLiteral("AXTextArea"), QStringLiteral("AXSearchField"),
    QStringLiteral("AXComboBox"),  QStringLiteral("AXWebArea"),
};

QCoro::Task<void> pause(int ms) { co_await Clock::shared().sleep(Clock::Duration(ms)); }

bool isSecure(const AXNames::RoleName& names)
{
    return names.role == QStringLiteral("AXSecureTextField") || names.subrole == QStringLiteral("AXSecureTextField");
}

QCoro::Task<std::optional<AtspiReader>> makeReader(Clock::Duration timeout)
{
    const auto bus = co_await AtspiBus::connection(AXPerception::systemTimeout);
    if (!bus)
        co_return std::nullopt;
    co_return AtspiReader(*bus, timeout);
}

// The element's value as text: a text object's text, else a range's number.
std::optional<QString> valueOf(const AtspiNode& node)
{
    if (node.text)
        return *node.text;
    if (node.value)
        return QString::number(*node.value);
    return std::nullopt;
}

QCoro::Task<std::optional<AtspiNode>> readNode(AtspiReader& reader, AccessibleRef ref)
{
    std::optional<AtspiNode> node = co_await reader.basics(ref);
    if (node)
        co_await reader.readContent(*node);
    co_return node;
}

QString roundedPoint(double x, double y) { return QStringLiteral("(%1, %2)").arg(std::lround(x)).arg(std::lround(y)); }

void activateWindow(uint32_t window)
{
    X11Connection* x = X11Connection::shared();
    if (!x)
        return;
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof(event));
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = x->atom("_NET_ACTIVE_WINDOW");
    // Source 2: the user asked for it through a tool, so focus-stealing rules do not hold it back.
    event.data.data32[0] = 2;
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(x->connection(), 0, x->root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
    x->flush();
}

} // namespace

struct ActionExecutor::RestoreState {
    struct Pending {
        std::shared_ptr<CancelSource> cancel;
        std::optional<Clipboard::Snapshot> items;
    };
    std::optional<Pending> pending;
};

ActionExecutor::ActionExecutor(AXPerception& perception)
    : m_perception(perception), m_restore(std::make_shared<RestoreState>())
{
}

ActionExecutor::~ActionExecutor() = default;

bool ActionExecutor::clipboardRestorePending() const { return m_restore->pending.has_value(); }

QString ActionExecutor::preview(const QString& text, int limit)
{
    QString shown = text;
    shown.replace(QLatin1Char('\n'), QStringLiteral(" ⏎ "));
    shown.replace(QLatin1Char('\t'), QLatin1Char(' '));
    if (Graphemes::count(shown) > limit)
        return Graphemes::prefix(shown, limit) + QStringLiteral("…");
    return shown;
}

std::optional<QString> ActionExecutor::describe(const QString& axRole, const QString& title,
                                                const QString& description, const std::optional<QString>& value)
{
    if (axRole.isEmpty())
        return std::nullopt;
    QString role = axRole;
    role.remove(QStringLiteral("AX"));
    for (const QString* candidate : {&title, &description, value ? &*value : nullptr})
        if (candidate && !candidate->isEmpty())
            return QStringLiteral("%1 \"%2\"").arg(role, preview(*candidate, 60));
    return role;
}

std::vector<QString> ActionExecutor::unicodeChunks(const QString& text)
{
    std::vector<QString> chunks;
    QString chunk;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
        if (!chunk.isEmpty() && chunk.size() + length > 20) {
            chunks.push_back(chunk);
            chunk.clear();
        }
        chunk += text.mid(i, length);
        i += length;
    }
    if (!chunk.isEmpty())
        chunks.push_back(chunk);
    return chunks;
}

QString ActionExecutor::clickedPointText(double x, double y, bool rightButton, int clickCount)
{
    const QString verb = clickCount >= 2 ? QStringLiteral("Double-clicked")
        : rightButton                    ? QStringLiteral("Right-clicked")
                                         : QStringLiteral("Clicked");
    return QStringLiteral("%1 at %2.").arg(verb, roundedPoint(x, y));
}

QString ActionExecutor::outsideScreenMessage(double x, double y, const QRectF& area)
{
    return QStringLiteral("The point %1 is outside the screen. The usable area is %2×%3 points starting at %4. "
                          "Screen coordinates are points, not image pixels — convert them with the scale given in "
                          "the screenshot note.")
        .arg(roundedPoint(x, y))
        .arg(std::lround(area.width()))
        .arg(std::lround(area.height()))
        .arg(roundedPoint(area.x(), area.y()));
}

QRectF ActionExecutor::usableScreenArea()
{
    QRectF area;
    for (const DisplayInfo& display : DisplayList::displays())
        area = area.isNull() ? QRectF(display.frame) : area.united(QRectF(display.frame));
    return area;
}

KeyCombo ActionExecutor::pasteCombo(bool terminal)
{
    return KeyCombo{'v', KeyCombo::control | (terminal ? uint32_t(KeyCombo::shift) : 0u)};
}

QCoro::Task<void> ActionExecutor::postKey(KeyCombo combo)
{
    InputSynthesizer* input = InputSynthesizer::shared();
    const auto stroke = input ? input->stroke(combo) : std::nullopt;
    if (!stroke)
        co_return;
    input->press(*stroke);
    co_await pause(kKeyHoldMs);
    input->release(*stroke);
}

QCoro::Task<void> ActionExecutor::postClick(bool rightButton, int clickCount, QPointF point)
{
    InputSynthesizer* input = InputSynthesizer::shared();
    if (!input)
        co_return;
    const QPoint at(int(std::lround(point.x())), int(std::lround(point.y())));
    const int button = rightButton ? 3 : 1;
    input->movePointer(at);
    co_await pause(kMouseStepMs);
    for (int i = 1; i <= std::max(clickCount, 1); ++i) {
        input->button(button, true);
        co_await pause(kMouseStepMs);
        input->button(button, false);
        co_await pause(kMouseStepMs);
    }
    co_await pause(kAfterClickMs);
}

QCoro::Task<void> ActionExecutor::postUnicodeText(QString text, AtspiReader* reader, std::optional<AccessibleRef> field)
{
    InputSynthesizer* input = InputSynthesizer::shared();
    if (!input)
        co_return;
    // Line breaks and tabs may move the focus or the caret: the caret then tells nothing.
    std::optional<int> start;
    if (reader && field && std::none_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20; }))
        if (const auto selection = co_await reader->selection(*field))
            start = selection->first;
    int typed = 0;
    for (const QString& chunk : unicodeChunks(text)) {
        for (const char32_t character : chunk.toUcs4()) {
            // A spare keycode gets its next character only once the clients had the events on it.
            if (input->mustSyncBefore(character)) {
                input->sync();
                co_await pause(kRemapSettleMs);
                // A field whose caret stops short is not waited on again: the check at the end tells.
                if (start) {
                    if (const bool reached = co_await awaitCaret(*reader, *field, *start + typed); !reached)
                        start.reset();
                }
            }
            if (const auto stroke = input->stroke(character)) {
                input->press(*stroke);
                input->release(*stroke);
            }
            ++typed;
        }
        // A chunk's two pauses, after its down and after its up events.
        co_await pause(kChunkPauseMs);
        co_await pause(kChunkPauseMs);
    }
}

QCoro::Task<bool> ActionExecutor::awaitCaret(AtspiReader& reader, AccessibleRef field, int offset)
{
    std::optional<int> last;
    for (int check = 0, still = 0; check < kTypedChecks * 10 && still < kTypedChecks; ++check) {
        const auto caret = co_await reader.selection(field);
        if (!caret)
            co_return false;
        if (caret->first >= offset)
            co_return true;
        still = last == caret->first ? still + 1 : 0;
        last = caret->first;
        co_await pause(kTypedCheckMs);
    }
    co_return false;
}

QCoro::Task<std::optional<QString>> ActionExecutor::describeElement(AccessibleRef ref)
{
    auto reader = co_await makeReader(AXPerception::systemTimeout);
    if (!reader)
        co_return std::nullopt;
    const auto node = co_await readNode(*reader, ref);
    if (!node)
        co_return std::nullopt;
    co_return describe(AXNames::role(node->role, node->states).role, node->name, node->description, valueOf(*node));
}

QCoro::Task<std::optional<QString>> ActionExecutor::describeElementAt(QPointF point)
{
    auto reader = co_await makeReader(kHitTestTimeout);
    if (!reader)
        co_return std::nullopt;
    const QPoint at(int(std::floor(point.x())), int(std::floor(point.y())));
    const qint64 self = QCoreApplication::applicationPid();
    std::optional<WindowInfo> window;
    for (const WindowInfo& w : WindowList::frontToBack())
        if (w.frame.contains(at)) {
            window = w;
            break;
        }
    if (!window || window->pid <= 0 || window->pid == self)
        co_return std::nullopt;
    std::optional<AccessibleRef> application;
    const std::vector<AccessibleRef> applications = co_await reader->applications();
    for (const AccessibleRef& candidate : applications) {
        const auto owner = co_await reader->processId(candidate.service);
        if (owner == window->pid) {
            application = candidate;
            break;
        }
    }
    if (!application)
        co_return std::nullopt;
    std::optional<AccessibleRef> hit;
    const std::vector<AccessibleRef> tops = co_await reader->children(*application);
    for (const AccessibleRef& top : tops) {
        const auto box = co_await reader->extents(top);
        if (box && box->contains(at)) {
            hit = top;
            break;
        }
    }
    for (int depth = 0; hit && depth < AXPerception::maxDepth; ++depth) {
        const auto child = co_await reader->childAtPoint(*hit, at);
        if (!child)
            break;
        hit = child;
    }
    if (!hit)
        co_return std::nullopt;
    const auto node = co_await readNode(*reader, *hit);
    if (!node)
        co_return std::nullopt;
    co_return describe(AXNames::role(node->role, node->states).role, node->name, node->description, valueOf(*node));
}

QCoro::Task<QString> ActionExecutor::focusNote()
{
    co_await pause(kFocusNoteMs);
    const auto focused = co_await m_perception.focusedElement();
    if (!focused)
        co_return QString();
    const auto description = co_await describeElement(*focused);
    if (!description)
        co_return QString();
    co_return QStringLiteral(" Focus is now on: %1.").arg(*description);
}

void ActionExecutor::activateApplication(const RunningApplication& app)
{
    const std::vector<WindowInfo> windows = WindowList::frontToBack();
    std::optional<uint32_t> front;
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (it->pid == app.pid && it->normal) {
            if (front)
                activateWindow(*front);
            front = it->id;
        }
    if (front)
        activateWindow(*front);
}

QCoro::Task<QString> ActionExecutor::openApp(QString name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        throw AppError(QStringLiteral("The application name is empty."));
    const qint64 self = QCoreApplication::applicationPid();
    // The windows front to back; an application is known by the process behind them.
    const std::vector<WindowInfo> windows = WindowList::frontToBack();
    QSet<qint64> seen;
    for (const WindowInfo& window : windows) {
        if (!window.normal || window.pid <= 0 || window.pid == self || seen.contains(window.pid))
            continue;
        seen.insert(window.pid);
        const RunningApplication app = RunningApplication::forWindow(window);
        const bool matches = app.name.isEmpty() ? app.bundleID.compare(trimmed, Qt::CaseInsensitive) == 0
                                                : app.name.compare(trimmed, Qt::CaseInsensitive) == 0
                || app.bundleID.compare(trimmed, Qt::CaseInsensitive) == 0;
        if (!matches)
            continue;
        // All its windows, the frontmost last so it ends on top.
        for (auto it = windows.rbegin(); it != windows.rend(); ++it)
            if (it->pid == app.pid && it->normal && it->id != window.id)
                activateWindow(it->id);
        activateWindow(window.id);
        co_await pause(kAfterActivateMs);
        co_return QStringLiteral("%1 was brought to the front.").arg(app.name.isEmpty() ? trimmed : app.name);
    }
    const std::vector<DesktopEntries::Application> entries = DesktopEntries::applications();
    if (trimmed.contains(QLatin1Char('.'))) {
        QString id = trimmed;
        if (id.endsWith(QStringLiteral(".desktop"), Qt::CaseInsensitive))
            id.chop(8);
        for (const auto& entry : entries)
            if (entry.id.compare(id, Qt::CaseInsensitive) == 0)
                co_return co_await launch(entry.path, entry.exec, entry.name, trimmed);
    }
    // Folders in order, the user's first: the first exact match wins, else the first partial one.
    const DesktopEntries::Application* exact = nullptr;
    const DesktopEntries::Application* partial = nullptr;
    for (const auto& entry : entries) {
        if (!exact
            && (entry.name.compare(trimmed, Qt::CaseInsensitive) == 0
                || entry.id.compare(trimmed, Qt::CaseInsensitive) == 0))
            exact = &entry;
        else if (!partial && entry.name.contains(trimmed, Qt::CaseInsensitive))
            partial = &entry;
    }
    const DesktopEntries::Application* chosen = exact ? exact : partial;
    if (!chosen)
        throw AppError(AgentTexts::noApplicationFound(trimmed));
    const DesktopEntries::Application found = *chosen;
    co_return co_await launch(found.path, found.exec, found.name, found.name);
}

QCoro::Task<QString> ActionExecutor::launch(QString path, QString exec, QString name, QString reported)
{
    const auto command = DesktopEntries::commandLine({QString(), name, path, exec});
    if (!command)
        throw AppError(QStringLiteral("%1 could not be started: its desktop entry has no usable command.").arg(name));
    QStringList arguments = *command;
    const QString program = arguments.takeFirst();
    // Started directly, never through a shell, so nothing in the entry is read as shell syntax.
    if (!QProcess::startDetached(program, arguments))
        throw AppError(QStringLiteral("%1 could not be started.").arg(name));
    logInfo(QStringLiteral("Uygulama başlatıldı: %1 (%2)").arg(name, QFileInfo(path).fileName()));
    co_await pause(kAfterLaunchMs);
    co_return QStringLiteral("%1 was opened.").arg(reported);
}

QCoro::Task<QString> ActionExecutor::clickElement(QString id)
{
    const auto ref = m_perception.element(id);
    if (!ref)
        throw AppError(QStringLiteral("The element with id %1 is no longer valid. Call read_screen first.").arg(id));
    auto reader = co_await makeReader(AXPerception::systemTimeout);
    std::optional<AtspiNode> node;
    if (reader)
        node = co_await readNode(*reader, *ref);
    QString label = id;
    if (node && !node->name.isEmpty())
        label = node->name;
    else if (node && !node->description.isEmpty())
        label = node->description;
    if (node) {
        for (const char* wanted : kClickActions) {
            for (int i = 0; i < int(node->actions.size()); ++i) {
                if (AXNames::action(node->actions[i]) != QLatin1String(wanted))
                    continue;
                const bool done = co_await reader->doAction(*ref, i);
                if (done) {
                    const QString note = co_await focusNote();
                    co_return QStringLiteral("Clicked the \"%1\" element.").arg(label) + note;
                }
                break;
            }
        }
    }
    std::optional<QRect> frame;
    if (reader)
        frame = co_await reader->extents(*ref);
    if (frame && frame->width() > 0 && frame->height() > 0) {
        co_await postClick(false, 1, QRectF(*frame).center());
        const QString note = co_await focusNote();
        co_return QStringLiteral("Clicked the \"%1\" element with the mouse.").arg(label) + note;
    }
    throw AppError(
        QStringLiteral("The \"%1\" element is not clickable and its position could not be read.").arg(label));
}

QCoro::Task<QString> ActionExecutor::focusElement(QString id)
{
    const auto ref = m_perception.element(id);
    if (!ref)
        throw AppError(QStringLiteral("The element with id %1 is no longer valid. Call read_screen first.").arg(id));
    auto reader = co_await makeReader(AXPerception::systemTimeout);
    if (reader) {
        const bool focused = co_await reader->grabFocus(*ref);
        if (focused) {
            const QString note = co_await focusNote();
            co_return QStringLiteral("%1 was focused.").arg(id) + note;
        }
        const auto frame = co_await reader->extents(*ref);
        if (frame && frame->width() > 0) {
            co_await postClick(false, 1, QRectF(*frame).center());
            const QString note = co_await focusNote();
            co_return QStringLiteral("%1 was focused with a mouse click.").arg(id) + note;
        }
    }
    throw AppError(QStringLiteral("%1 could not be focused.").arg(id));
}

QCoro::Task<QString> ActionExecutor::clickAt(double x, double y, bool rightButton, int clickCount)
{
    const QRectF area = usableScreenArea();
    if (!(x >= area.left() && x < area.right() && y >= area.top() && y < area.bottom()))
        throw AppError(outsideScreenMessage(x, y, area));
    const auto description = co_await describeElementAt(QPointF(x, y));
    co_await postClick(rightButton, clickCount, QPointF(x, y));
    QString text = clickedPointText(x, y, rightButton, clickCount);
    if (description)
        text += QStringLiteral(" What was there: %1.").arg(*description);
    const QString note = co_await focusNote();
    co_return text + note;
}

QCoro::Task<QString> ActionExecutor::fieldContentsNote()
{
    co_await pause(kFieldNoteMs);
    const auto focused = co_await m_perception.focusedElement();
    if (!focused)
        co_return QString();
    auto reader = co_await makeReader(AXPerception::systemTimeout);
    if (!reader)
        co_return QString();
    const auto node = co_await readNode(*reader, *focused);
    const std::optional<QString> value = node ? valueOf(*node) : std::nullopt;
    if (!value || value->isEmpty())
        co_return QString();
    co_return QStringLiteral(" The field now contains: \"%1\"").arg(preview(*value, 200));
}

QCoro::Task<bool> ActionExecutor::focusIsSecure()
{
    const auto focused = co_await m_perception.focusedElement();
    if (!focused)
        co_return false;
    auto reader = co_await makeReader(AXPerception::systemTimeout);
    if (!reader)
        co_return false;
    const auto node = co_await readNode(*reader, *focused);
    co_return node && isSecure(AXNames::role(node->role, node->states));
}

QCoro::Task<QString> ActionExecutor::typeText(QString text, bool replaceExisting, bool keystrokes)
{
    if (text.isEmpty())
        throw AppError(QStringLiteral("The text to type is empty."));
    const auto focused = co_await m_perception.focusedElement();
    if (!focused)
        throw AppError(
            QStringLiteral("Nothing has focus. Use focus_element on the field you want to type into first."));
    auto reader = co_await makeReader(AXPerception::systemTimeout);
    std::optional<AtspiNode> node;
    if (reader)
        node = co_await readNode(*reader, *focused);
    const QString role = node ? AXNames::role(node->role, node->states).role : QString();
    const bool settable = node && node->offers("EditableText") && AXNames::has(node->states, AXNames::State::editable)
        && !AXNames::has(node->states, AXNames::State::readOnly);
    if (kControlRoles.contains(role))
        throw AppError(QStringLiteral("The focused element is a %1, not a text field. Use click_element or "
                                      "focus_element on the text field you want to type into first.")
                           .arg(role));
    if (!settable && !kTextRoles.contains(role))
        throw AppError(QStringLiteral("No writable field has focus (currently focused: %1). Move to a text field "
                                      "first with focus_element or click_element.")
                           .arg(role.isEmpty() ? QStringLiteral("none") : role));
    const bool terminal = node && node->role == kTerminalRole;
    const AXNames::RoleName names = node ? AXNames::role(node->role, node->states) : AXNames::RoleName();
    const bool secure = isSecure(names);
    if (replaceExisting) {
        co_await postKey(KeyCombo{'a', KeyCombo::control});
        co_await pause(kAfterSelectAllMs);
    }
    bool landed = true;
    if (keystrokes) {
        // A terminal's text is its screen, wrapped and redrawn: its caret and text are not read.
        const bool readable = !secure && !terminal && reader;
        co_await postUnicodeText(text, readable ? &*reader : nullptr, *focused);
        if (readable)
            co_await checkTypedText(*reader, *focused, text);
    } else {
        Clipboard& clipboard = Clipboard::shared();
        std::optional<Clipboard::Snapshot> saved = clipboard.save();
        const std::optional<QString> before = node ? valueOf(*node) : std::nullopt;
        clipboard.clear();
        // Clipboard histories leave a concealed text out.
        if (secure)
            clipboard.setConcealedText(text);
        else
            clipboard.setText(text);
        ClipboardWatcher::ignoreNextChange();
        const int noted = clipboard.changeCount();
        co_await pause(kBeforePasteMs);
        co_await postKey(pasteCombo(terminal));
        landed = secure;
        for (int check = 0; check < kLandingChecks && !landed; ++check) {
            co_await pause(kLandingCheckMs);
            if (clipboard.changeCount() != noted) {
                landed = true;
                break;
            }
            std::optional<QString> now;
            if (reader)
                if (const auto current = co_await readNode(*reader, *focused))
                    now = valueOf(*current);
            landed = now.has_value() != before.has_value() || (now && before && *now != *before);
        }
        scheduleClipboardRestore(std::move(saved), noted);
    }
    if (secure)
        co_return QStringLiteral("Text typed into a password field (%1 characters). A password field cannot be read "
                                 "back, so do not type it again: look at what the application does next (read_screen "
                                 "after the next step).")
            .arg(Graphemes::count(text));
    const QString note = co_await fieldContentsNote();
    QString result = QStringLiteral("Text typed (%1 characters): \"%2\"").arg(Graphemes::count(text)).arg(preview(text, 60)) + note;
    if (!keystrokes && !landed && note.isEmpty())
        result += QStringLiteral(" WARNING: the field never reported a change, so the paste may not have landed. Check "
                                 "with read_screen before telling the user it worked, and try mode=\"keystroke\" if "
                                 "it is empty.");
    co_return result;
}

QCoro::Task<void> ActionExecutor::checkTypedText(AtspiReader& reader, AccessibleRef field, QString text)
{
    // Line breaks and tabs may move the focus or act; only plain text is compared.
    if (std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20; }))
        co_return;
    const int length = int(text.toUcs4().size());
    std::optional<QString> shown;
    std::optional<int> lastCaret;
    // An application still taking the keys moves its caret: it gets more time while it does.
    for (int check = 0, still = 0; check < kTypedChecks * 10 && still < kTypedChecks; ++check) {
        co_await pause(kTypedCheckMs);
        const std::optional<std::pair<int, int>> caret = co_await reader.selection(field);
        if (!caret)
            co_return;
        still = lastCaret == caret->first ? still + 1 : 0;
        lastCaret = caret->first;
        if (caret->first < length)
            continue;
        shown = co_await reader.textRange(field, caret->first - length, caret->first);
        if (!shown)
            co_return;
        if (*shown == text)
            co_return;
    }
    throw AppError(QStringLiteral("The text did not land as typed: before the cursor the field shows \"%1\" where "
                                  "\"%2\" was typed. Check the field with read_screen and correct it (for example "
                                  "with replace_existing and mode=\"paste\") before going on.")
                       .arg(preview(shown.value_or(QString()), 60), preview(text, 60)));
}

namespace {

QCoro::Task<void> restoreClipboardLater(std::shared_ptr<CancelSource> cancel,
                                        std::optional<Clipboard::Snapshot> items, int changeCount,
                                        std::function<void()> done)
{
    try {
        co_await Clock::shared().sleep(Clock::Duration(ActionExecutor::kClipboardRestoreMs), cancel->token());
    } catch (const CancelledError&) {
        co_return;
    }
    Clipboard& clipboard = Clipboard::shared();
    if (clipboard.changeCount() == changeCount) {
        clipboard.restore(items.value_or(Clipboard::Snapshot{}));
        ClipboardWatcher::ignoreNextChange();
    } else {
        logInfo(QStringLiteral("Pano geri yüklenmedi: kullanıcı bu arada kendi içeriğini kopyaladı, korunuyor."));
    }
    done();
}

} // namespace

void ActionExecutor::scheduleClipboardRestore(std::optional<Clipboard::Snapshot> saved, int changeCount)
{
    std::optional<Clipboard::Snapshot> retained;
    if (m_restore->pending) {
        // The first snapshot of a series holds what the user had; the later ones hold our own pastes.
        retained = std::move(m_restore->pending->items);
        m_restore->pending->cancel->cancel();
    } else {
        retained = saved ? std::move(saved) : Clipboard::Snapshot{};
    }
    auto cancel = std::make_shared<CancelSource>();
    std::weak_ptr<RestoreState> weak = m_restore;
    m_restore->pending = RestoreState::Pending{cancel, retained};
    // Holds the executor weakly: the restore happens even when the executor is gone.
    restoreClipboardLater(cancel, retained, changeCount, [weak, cancel] {
        if (auto state = weak.lock(); state && state->pending && state->pending->cancel == cancel)
            state->pending.reset();
    });
}

QCoro::Task<QString> ActionExecutor::pressKeys(QString combo)
{
    const auto parsed = KeyCombo::parse(combo);
    if (const std::optional<QString> unknown = KeyCombo::unknownPart(combo))
        throw AppError(QStringLiteral("\"%1\" is not a key name, so nothing was pressed. Modifiers: cmd/ctrl, shift, "
                                      "alt/opt, super/win/meta. Keys: %2.")
                           .arg(*unknown, KeyCombo::keyNames().join(QStringLiteral(", "))));
    if (!parsed)
        throw AppError(QStringLiteral("The \"%1\" shortcut could not be parsed. Example: cmd+n, return, cmd+shift+t")
                           .arg(combo));
    co_await postKey(*parsed);
    co_await pause(kAfterPressKeysMs);
    const QString note = co_await focusNote();
    co_return QStringLiteral("%1 was pressed.").arg(combo) + note;
}

} // namespace vorlex
