#include "settings/controls/EditingEndMonitor.h"

#include <QtGui/QMouseEvent>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

namespace vorlex {

EditingEndMonitor::~EditingEndMonitor() { remove(); }

void EditingEndMonitor::install(QQuickWindow* window)
{
    if (m_window || !window)
        return;
    m_window = window;
    window->installEventFilter(this);
}

void EditingEndMonitor::remove()
{
    if (m_window)
        m_window->removeEventFilter(this);
    m_window.clear();
}

bool EditingEndMonitor::isTextInput(const QQuickItem* item)
{
    return item && (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"));
}

QQuickItem* EditingEndMonitor::itemAt(QQuickItem* root, const QPointF& scenePoint)
{
    if (!root || !root->isVisible() || !root->isEnabled())
        return nullptr;
    const QList<QQuickItem*> children = root->childItems();
    // Children paint in order, so the last one under the point is on top.
    for (auto it = children.crbegin(); it != children.crend(); ++it)
        if (QQuickItem* hit = itemAt(*it, scenePoint))
            return hit;
    return root->contains(root->mapFromScene(scenePoint)) ? root : nullptr;
}

bool EditingEndMonitor::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::MouseButtonPress || watched != m_window)
        return false;
    const auto* press = static_cast<QMouseEvent*>(event);
    if (press->button() != Qt::LeftButton && press->button() != Qt::RightButton)
        return false;
    QQuickItem* editing = m_window->activeFocusItem();
    if (!isTextInput(editing))
        return false;
    for (QQuickItem* item = itemAt(m_window->contentItem(), press->scenePosition()); item; item = item->parentItem())
        if (isTextInput(item))
            return false;
    editing->setFocus(false, Qt::MouseFocusReason);
    return false;
}

} // namespace vorlex
