#pragma once

#include <QtCore/QObject>
#include <QtQml/qqmlregistration.h>

namespace vorlex {

// The two font families of the views. Sizes are pixel sizes throughout (font.pixelSize).
class Typography : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString family READ family CONSTANT)
    Q_PROPERTY(QString monoFamily READ monoFamily CONSTANT)

public:
    using QObject::QObject;

    // The interface font (Debian fonts-inter).
    static QString family();
    // Commands and key caps (Debian fonts-dejavu-core).
    static QString monoFamily();
    // A font size of the design in whole pixels, as fonts take them (12.5 becomes 13).
    Q_INVOKABLE static int pixels(qreal size);
};

} // namespace vorlex
