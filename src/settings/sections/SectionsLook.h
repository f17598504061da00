#pragma once

#include <QtCore/QObject>
#include <QtGui/QColor>
#include <QtQml/qqmlregistration.h>

namespace vorlex {

// The looks and the small decisions of the personalization and voice pages: the capsule chips
// (traits and sounds), the voice picker's orb, chevrons and capsule row, and the rows of the
// voices to download. The QML files only lay these out.
class SectionsLook : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(qreal orbSize READ orbSize CONSTANT)

public:
    using QObject::QObject;

    static qreal orbSize() { return 78; }

    // A trait or sound chip: its content, fill and border by selection.
    Q_INVOKABLE static QColor chipContent(bool selected);
    Q_INVOKABLE static QColor chipFill(bool selected);
    Q_INVOKABLE static QColor chipStroke(bool selected);

    // The picker's chevrons: lit with two voices or more, dim and idle with one.
    Q_INVOKABLE static qreal chevronOpacity(int count) { return count >= 2 ? 0.6 : 0.2; }
    // The neighbours of index among count voices, wrapping at both ends.
    Q_INVOKABLE static int previousIndex(int index, int count);
    Q_INVOKABLE static int nextIndex(int index, int count);
    // A capsule of the voice row: its title's opacity and its fill by selection.
    Q_INVOKABLE static QColor capsuleTitle(bool selected);
    Q_INVOKABLE static QColor capsuleFill(bool selected) { return chipFill(selected); }
    // Semibold when selected, else regular.
    Q_INVOKABLE static int capsuleWeight(bool selected);
    // The scroll position that centres an item of the row, kept within the content.
    Q_INVOKABLE static qreal centredScroll(qreal itemX, qreal itemWidth, qreal viewWidth, qreal contentWidth);

    // A row of the voices to download, by hover: symbol, name, meta text and fill.
    Q_INVOKABLE static QColor voiceRowSymbol(bool hovered);
    Q_INVOKABLE static QColor voiceRowName(bool hovered);
    Q_INVOKABLE static QColor voiceRowMeta(bool hovered);
    Q_INVOKABLE static QColor voiceRowFill(bool hovered);
};

} // namespace vorlex
