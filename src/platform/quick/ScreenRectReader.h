#pragma once

#include <QtCore/QList>
#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtQml/qqmlregistration.h>
#include <QtQuick/QQuickItem>

namespace vorlex {

// Reports the rectangle it covers in global screen coordinates (a host fills it over itself):
// after its own or an ancestor's geometry changed, when it came into a window and whenever
// that window moved or resized. Each report is delivered later by a queued call with the
// rectangle taken at report time; every report is delivered, also an unchanged one. Without a
// window, or while it is not wider than 0, it reports nothing.
class ScreenRectReader : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit ScreenRectReader(QQuickItem* parent = nullptr);
    ~ScreenRectReader() override;

    // The reporting step: takes the rectangle now and queues its delivery.
    void reportFrame();

Q_SIGNALS:
    void reported(const QRectF& rect);

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void watchAncestors();
    void watchWindow(QQuickWindow* window);

    QList<QMetaObject::Connection> m_ancestorWatches;
    QList<QMetaObject::Connection> m_windowWatches;
};

} // namespace vorlex
