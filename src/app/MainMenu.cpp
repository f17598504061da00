/*
 * Builds the menus once and makes them act without a visible menu bar. The constructor fills both
 * menus from the given actions, then installs the object as an event filter on the application, so
 * each key press sent to a window passes through eventFilter. That filter looks for its match in
 * the application menu alone. An edit item takes the other way: triggering it sends its own key to
 * the focused window.
 */
#include "app/MainMenu.h"

#include "foundation/Localization.h"
#include "foundation/TextKey.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

namespace vorlex {
namespace {

QString menuText(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

// An edit action of the menu does what its key does in the focused field.
void sendKeyToFocus(const QKeySequence& keys)
{
    QWindow* window = QGuiApplication::focusWindow();
    if (!window || keys.isEmpty())
        return;
    // Only the first combination is sent, which is enough for the edit items: each has a single
    // one, such as Ctrl+Shift+Z for redo.
    const QKeyCombination combination = keys[0];
    QKeyEvent press(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
    QKeyEvent release(QEvent::KeyRelease, combination.key(), combination.keyboardModifiers());
    // sendEvent delivers before it returns and does not take ownership, so both events can live on
    // the stack.
    QCoreApplication::sendEvent(window, &press);
    QCoreApplication::sendEvent(window, &release);
}

QAction* addItem(QMenu& menu, const char* key, const QKeySequence& shortcut, std::function<void()> action)
{
    QAction* item = menu.addAction(menuText(key));
    item->setShortcut(shortcut);
    // The menu's own shortcut map would only hear the keys while the menu is open; the main
    // menu's filter hears them in every window.
    item->setShortcutContext(Qt::WidgetShortcut);
    // The menu is the context object, so the connection ends with it. An empty function makes the
    // item do nothing instead of throwing std::bad_function_call.
    QObject::connect(item, &QAction::triggered, &menu, [action = std::move(action)] {
        if (action)
            action();
    });
    return item;
}

QAction* addEditItem(QMenu& menu, const char* key, const QKeySequence& shortcut)
{
    return addItem(menu, key, shortcut, [shortcut] { sendKeyToFocus(shortcut); });
}

} // namespace

MainMenu::MainMenu(MenuActions actions, QObject* parent)
    : QObject(parent), m_actions(std::move(actions)), m_root(std::make_unique<QMenu>())
{
    // m_root owns both submenus, so the raw pointers to them last as long as it does.
    m_application = m_root->addMenu(QString());
    addItem(*m_application, textKey("menu.settings"), QKeySequence(Qt::CTRL | Qt::Key_Comma), m_actions.openSettings);
    m_checkForUpdates = addItem(*m_application, textKey("menu.checkForUpdates"), QKeySequence(), m_actions.checkForUpdates);
    m_application->addSeparator();
    addItem(*m_application, textKey("menu.quit"), QKeySequence(Qt::CTRL | Qt::Key_Q), m_actions.quit);
    connect(m_application, &QMenu::aboutToShow, this, [this] {
        m_checkForUpdates->setEnabled(m_actions.canCheckForUpdates && m_actions.canCheckForUpdates());
    });

    m_edit = m_root->addMenu(menuText(textKey("menu.edit")));
    addEditItem(*m_edit, textKey("menu.undo"), QKeySequence(Qt::CTRL | Qt::Key_Z));
    addEditItem(*m_edit, textKey("menu.redo"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    m_edit->addSeparator();
    addEditItem(*m_edit, textKey("menu.cut"), QKeySequence(Qt::CTRL | Qt::Key_X));
    addEditItem(*m_edit, textKey("menu.copy"), QKeySequence(Qt::CTRL | Qt::Key_C));
    addEditItem(*m_edit, textKey("menu.paste"), QKeySequence(Qt::CTRL | Qt::Key_V));
    addEditItem(*m_edit, textKey("menu.selectAll"), QKeySequence(Qt::CTRL | Qt::Key_A));

    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

MainMenu::~MainMenu() = default;

bool MainMenu::eventFilter(QObject* watched, QEvent* event)
{
    // Every key reaches a window before its items, so a window sees each press once.
    if (event->type() != QEvent::KeyPress || !watched->isWindowType())
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // A held key triggers its item once; the repeats go on to the window.
    if (key->isAutoRepeat())
        return false;
    // Keys of the number pad carry an extra modifier that the shortcuts lack. The other modifiers
    // must match exactly: Ctrl+Shift+Q does not quit.
    const QKeySequence pressed(QKeyCombination(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key())));
    // The edit menu must stay out of this search: its item would send the same key to the window,
    // pass this filter again and trigger itself without end.
    for (QAction* item : m_application->actions()) {
        if (!item->shortcut().isEmpty() && item->shortcut() == pressed && item->isEnabled()) {
            item->trigger();
            return true;
        }
    }
    return false;
}

} // namespace vorlex
