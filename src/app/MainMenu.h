#pragma once

#include "app/MenuActions.h"

#include <QtCore/QObject>

#include <memory>

class QAction;
class QMenu;

namespace vorlex {

// The application's main menu: the application menu (settings, update check, quit) and the edit
// menu (undo, redo, cut, copy, paste, select all), with Control where other systems use Command.
// Linux desktops draw no global menu bar for it, so it is a model: its application actions'
// shortcuts work in every window of the program, and an edit action sends its key to the
// focused window as pressing the key would. Texts are looked up when it is built; a language
// change builds a new one. Main thread only.
class MainMenu : public QObject {
    Q_OBJECT

public:
    explicit MainMenu(MenuActions actions, QObject* parent = nullptr);
    ~MainMenu() override;

    // Two top-level items: the untitled application menu and the edit menu.
    QMenu& menu() const { return *m_root; }
    QMenu& applicationMenu() const { return *m_application; }
    QMenu& editMenu() const { return *m_edit; }
    QAction& checkForUpdatesAction() const { return *m_checkForUpdates; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MenuActions m_actions;
    std::unique_ptr<QMenu> m_root;
    QMenu* m_application = nullptr;
    QMenu* m_edit = nullptr;
    QAction* m_checkForUpdates = nullptr;
};

} // namespace vorlex
