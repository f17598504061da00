#include "recall/memory/VisibleSpan.h"

#include <QtQuick/QQuickWindow>

#include <algorithm>

namespace vorlex {

VisibleSpan::VisibleSpan(QQuickItem* parent) : QQuickItem(parent) {}

VisibleSpan::~VisibleSpan()
{
    for (const QMetaObject::Connection& connection : m_connections)
        disconnect(connection);
}

void VisibleSpan::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange || change == ItemParentHasChanged)
        follow();
}

void VisibleSpan::follow()
{
    for (const QMetaObject::Connection& connection : m_connections)
        disconnect(connection);
    m_connections.clear();
    QQuickWindow* shown = window();
    if (!shown)
        return;
    m_connections.push_back(connect(shown, &QQuickWindow::afterAnimating, this, &VisibleSpan::measure));
    m_connections.push_back(connect(shown, &QQuickWindow::heightChanged, this, &VisibleSpan::measure));
    // Scroll areas are Qt's private type: followed through their signals by name.
    for (QQuickItem* up = parentItem(); up; up = up->parentItem()) {
        if (!up->inherits("QQuickFlickable"))
            continue;
        m_connections.push_back(connect(up, SIGNAL(contentYChanged()), this, SLOT(measure())));
        m_connections.push_back(connect(up, &QQuickItem::heightChanged, this, &VisibleSpan::measure));
    }
}

void VisibleSpan::measure()
{
    qreal top = 0;
    qreal bottom = 0;
    if (QQuickWindow* shown = window()) {
        QRectF seen = mapRectToScene(QRectF(0, 0, width(), height()));
        seen &= QRectF(0, 0, shown->width(), shown->height());
        for (QQuickItem* up = parentItem(); up && !seen.isEmpty(); up = up->parentItem())
            if (up->clip() || up->inherits("QQuickFlickable"))
                seen &= up->mapRectToScene(QRectF(0, 0, up->width(), up->height()));
        if (!seen.isEmpty()) {
            const QRectF own = mapRectFromScene(seen);
            top = std::max<qreal>(0, own.top());
            bottom = std::min(height(), own.bottom());
        }
    }
    if (top == m_top && bottom == m_bottom)
        return;
    m_top = top;
    m_bottom = bottom;
    Q_EMIT spanChanged();
}

} // namespace vorlex
