#pragma once

#include <QtCore/QObject>
#include <QtCore/QUrl>
#include <QtGui/QColor>
#include <QtQml/qqmlregistration.h>

namespace vorlex {

// The image address of a tinted symbol for QML (SymbolImageProvider serves it).
class Symbols : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The side is rounded up to whole pixels.
    Q_INVOKABLE static QUrl source(const QString& symbol, const QColor& tint, qreal side);
};

} // namespace vorlex
