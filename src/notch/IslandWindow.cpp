#include "notch/IslandWindow.h"

#include "notch/DropHandler.h"

#include <QtGui/QDropEvent>

namespace vorlex {

IslandWindow::IslandWindow(DropHandler& drops) : m_drops(drops)
{
    setFlags(Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint
             | Qt::NoDropShadowWindowHint);
    setColor(Qt::transparent);
    QSurfaceFormat format = this->format();
    format.setAlphaBufferSize(8);
    setFormat(format);
    setTitle(QStringLiteral("Vorlex"));
}

bool IslandWindow::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDropEvent*>(event);
        if (m_drops.updateTarget(mapToGlobal(drag->position()), drag->mimeData())) {
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        } else {
            drag->ignore();
        }
        return true;
    }
    case QEvent::DragLeave:
        // The window holds the whole drop zone on screen, and X tells a target no more than
        // this when a drag ends elsewhere or is cancelled over it.
        m_drops.ended();
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (m_drops.performDrop(mapToGlobal(drop->position()), drop->mimeData())) {
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
        } else {
            drop->ignore();
        }
        return true;
    }
    default:
        return QQuickWindow::event(event);
    }
}

} // namespace vorlex
