#include "platform/quick/ScreenRectReader.h"

#include <QtQuick/QQuickWindow>

namespace vorlex {

namespace {

void disconnectAll(QList<QMetaObject::Connection>& connections)
{
    for (const QMetaObject::Connection& connection : connections)
        QObject::disconnect(connection);
    connections.clear();
}

} // namespace

ScreenRectReader::ScreenRectReader(QQuickItem* parent) : QQuickItem(parent)
{
    // A parent given here reached the base class before this one's itemChange existed.
    if (parent) {
        watchWindow(window());
        watchAncestors();
    }
}

ScreenRectReader::~ScreenRectReader()
{
    disconnectAll(m_ancestorWatches);
    disconnectAll(m_windowWatches);
}

void ScreenRectReader::reportFrame()
{
    if (!window() || width() <= 0)
        return;
    const QRectF rect(mapToGlobal(QPointF(0, 0)), mapToGlobal(QPointF(width(), height())));
    // Queued, with the rectangle of now: the receiver reads it after the current work, and a
    // reader that is gone by then delivers nothing.
    QMetaObject::invokeMethod(this, [this, rect = rect.normalized()] { Q_EMIT reported(rect); }, Qt::QueuedConnection);
}

void ScreenRectReader::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    reportFrame();
}

void ScreenRectReader::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemParentHasChanged) {
        watchAncestors();
        reportFrame();
    } else if (change == ItemSceneChange) {
        // The old window's watches go before the new ones are made.
        watchWindow(value.window);
        watchAncestors();
        reportFrame();
    }
}

void ScreenRectReader::watchAncestors()
{
    disconnectAll(m_ancestorWatches);
    for (QQuickItem* item = parentItem(); item; item = item->parentItem()) {
        for (auto signal : {&QQuickItem::xChanged, &QQuickItem::yChanged, &QQuickItem::widthChanged,
                            &QQuickItem::heightChanged, &QQuickItem::scaleChanged})
            m_ancestorWatches.append(connect(item, signal, this, &ScreenRectReader::reportFrame));
        // A new grandparent changes the chain from there up.
        m_ancestorWatches.append(connect(item, &QQuickItem::parentChanged, this, [this] {
            watchAncestors();
            reportFrame();
        }));
    }
}

void ScreenRectReader::watchWindow(QQuickWindow* window)
{
    disconnectAll(m_windowWatches);
    if (!window)
        return;
    for (auto signal : {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged})
        m_windowWatches.append(connect(window, signal, this, &ScreenRectReader::reportFrame));
}

} // namespace vorlex
