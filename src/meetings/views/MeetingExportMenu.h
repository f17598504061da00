#pragma once

#include <QtCore/QObject>
#include <QtCore/QRect>

#include <memory>

class QMenu;

namespace vorlex {

// The export button's menu, a Qt Widgets menu as every menu of the program: Markdown, then
// HTML, in the interface language, opened under its button.
class MeetingExportMenu : public QObject {
    Q_OBJECT

public:
    explicit MeetingExportMenu(QObject* parent = nullptr);
    ~MeetingExportMenu() override;

    // Under the button (its rectangle on the screen), from its leading edge: right to left,
    // the menu's right edge is the button's.
    void popup(const QRect& button, bool rightToLeft);
    void close();
    // Made at the first opening, so a page never opened makes no widget.
    QMenu* menu() const { return m_menu.get(); }

Q_SIGNALS:
    void chosen(bool html);

private:
    std::unique_ptr<QMenu> m_menu;
};

} // namespace vorlex
