#pragma once

#include <QtCore/QObject>
#include <QtGui/QFont>
#include <QtQml/qqmlregistration.h>

namespace vorlex {

// The two font families of the views, and how their sizes are drawn. The design's sizes are
// pixel sizes, halves among them (12.5, 10.5, 8.5), but a font is only ever made in whole
// pixels (Qt rounds every size it is given). A half size is therefore drawn at twice the size
// and the text scaled down by half: scaling() is that factor (1 for whole sizes) and
// pixelSize() the whole size to make the font in.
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
    // 1 for a whole size, 1/2 for a half, 1/4 for a quarter.
    Q_INVOKABLE static qreal scaling(qreal size);
    Q_INVOKABLE static int pixelSize(qreal size);
    // The font a text of the design's size is made in: pixelSize(size), the letter spacing in
    // the font's own pixels, the interface family where none is named. One binding of a whole font costs a text one font change where
    // four of its parts cost four, and a font of the same parts is the same shared font.
    Q_INVOKABLE static QFont font(const QString& family, int weight, qreal size, qreal letterSpacing);
};

} // namespace vorlex
