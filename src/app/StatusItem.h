#pragma once

#include "app/MenuActions.h"

#include <QtGui/QAction>
#include <QtWidgets/QSystemTrayIcon>

#include <memory>

class QMenu;

namespace vorlex {

// The status item in the desktop's tray (a StatusNotifierItem where the desktop has a host for
// them): the brand glyph, the tooltip "Vorlex" and a menu of the hotkey hints, chat, settings,
// stop, the update check and quit. It shows itself when made; destroying it takes it out of the
// tray. Texts are looked up when it is built. Main thread only.
class StatusItem : public QSystemTrayIcon {
    Q_OBJECT

public:
    explicit StatusItem(MenuActions actions, QObject* parent = nullptr);
    ~StatusItem() override;

    QMenu& menu() const { return *m_menu; }
    QAction& checkForUpdatesAction() const { return *m_checkForUpdates; }
    // Enables the update check by the updater's state, as the menu is about to show.
    void validate();

    // The brand glyph at 16, 32 and 48 pixels, light for the dark panels most desktops have,
    // named symbolicIconName() where the icon theme has that glyph (installed with the program).
    static QIcon glyphIcon();
    static QString symbolicIconName();

private:
    MenuActions m_actions;
    std::unique_ptr<QMenu> m_menu;
    QAction* m_checkForUpdates = nullptr;
};

} // namespace vorlex
