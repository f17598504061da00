#include "meetings/views/MeetingExportMenu.h"

#include "meetings/views/MeetingsLook.h"

#include <QtWidgets/QMenu>

namespace vorlex {

MeetingExportMenu::MeetingExportMenu(QObject* parent) : QObject(parent) {}

MeetingExportMenu::~MeetingExportMenu() = default;

void MeetingExportMenu::popup(const QRect& button, bool rightToLeft)
{
    // Built afresh at each opening, so the items follow the interface language.
    if (!m_menu)
        m_menu = std::make_unique<QMenu>();
    m_menu->clear();
    m_menu->setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    connect(m_menu->addAction(MeetingsLook::text("meetings.export.markdown")), &QAction::triggered, this,
            [this] { Q_EMIT chosen(false); });
    connect(m_menu->addAction(MeetingsLook::text("meetings.export.html")), &QAction::triggered, this,
            [this] { Q_EMIT chosen(true); });
    // A menu opened away from the pointer is not mirrored by Qt itself.
    QPoint at(button.left(), button.bottom() + 1);
    if (rightToLeft)
        at.setX(button.right() + 1 - m_menu->sizeHint().width());
    m_menu->popup(at);
}

void MeetingExportMenu::close()
{
    if (m_menu)
        m_menu->hide();
}

} // namespace vorlex
