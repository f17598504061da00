#pragma once

#include <QtCore/QObject>
#include <QtCore/QRectF>
#include <QtQml/qqmlregistration.h>
#include <QtQuick/QQuickItem>

namespace vorlex {

// Where an item sits on screen, for the guides that fly to it.
class ScreenRect : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The item's bounds in global screen coordinates; empty without a window.
    Q_INVOKABLE static QRectF of(QQuickItem* item);
};

} // namespace vorlex
