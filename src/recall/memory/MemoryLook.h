#pragma once

#include <QtCore/QObject>
#include <QtGui/QColor>
#include <QtQml/qqmlregistration.h>

namespace vorlex {

// The memory view's colours and fixed sizes in one table: white at the opacities of its texts,
// fills and strokes, and the orange of its error symbol.
class MemoryLook : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor title READ title CONSTANT)
    Q_PROPERTY(QColor retentionTitle READ retentionTitle CONSTANT)
    Q_PROPERTY(QColor caption READ caption CONSTANT)
    Q_PROPERTY(QColor errorSymbol READ errorSymbol CONSTANT)
    Q_PROPERTY(QColor sectionTitle READ sectionTitle CONSTANT)
    Q_PROPERTY(QColor sectionBody READ sectionBody CONSTANT)
    Q_PROPERTY(QColor boxFill READ boxFill CONSTANT)
    Q_PROPERTY(QColor boxStroke READ boxStroke CONSTANT)
    Q_PROPERTY(QColor capsuleFill READ capsuleFill CONSTANT)
    Q_PROPERTY(QColor capsuleStroke READ capsuleStroke CONSTANT)
    Q_PROPERTY(QColor replyText READ replyText CONSTANT)
    Q_PROPERTY(QColor replyFill READ replyFill CONSTANT)
    Q_PROPERTY(QColor rowFill READ rowFill CONSTANT)
    Q_PROPERTY(QColor entryText READ entryText CONSTANT)
    Q_PROPERTY(QColor forgetSymbol READ forgetSymbol CONSTANT)
    Q_PROPERTY(QColor buttonStroke READ buttonStroke CONSTANT)
    Q_PROPERTY(QColor spinner READ spinner CONSTANT)
    Q_PROPERTY(int overviewHeight READ overviewHeight CONSTANT)
    Q_PROPERTY(int rowEstimate READ rowEstimate CONSTANT)

public:
    using QObject::QObject;

    static QColor white(qreal opacity) { return QColor::fromRgbF(1, 1, 1, float(opacity)); }

    static QColor title() { return white(0.9); }
    static QColor retentionTitle() { return white(0.55); }
    // The platform's secondary text colour on the dark panel.
    static QColor caption() { return white(0.55); }
    static QColor errorSymbol() { return QColor::fromRgbF(1.0f, 0.62f, 0.04f); }
    static QColor sectionTitle() { return white(0.9); }
    static QColor sectionBody() { return white(0.72); }
    static QColor boxFill() { return white(0.05); }
    static QColor boxStroke() { return white(0.12); }
    static QColor capsuleFill() { return white(0.07); }
    static QColor capsuleStroke() { return white(0.12); }
    static QColor replyText() { return white(0.8); }
    static QColor replyFill() { return white(0.06); }
    static QColor rowFill() { return white(0.05); }
    static QColor entryText() { return white(0.85); }
    static QColor forgetSymbol() { return white(0.45); }
    static QColor buttonStroke() { return white(0.1); }
    static QColor spinner() { return white(0.6); }
    static int overviewHeight() { return 190; }
    // The space a row not made yet stands in for: a one-line fact, its detail line, the
    // padding and the gap to the next row.
    static int rowEstimate() { return 53; }

    // The send symbol: brighter while a question can go.
    Q_INVOKABLE static QColor sendSymbol(bool canSend) { return white(canSend ? 0.85 : 0.3); }
    // An entry's detail line: dimmer for an old assistant-made entry.
    Q_INVOKABLE static QColor detail(bool old) { return white(old ? 0.3 : 0.4); }
    // The small buttons: a light capsule that brightens under the pointer; a destructive
    // one's title in red.
    Q_INVOKABLE static QColor buttonFill(bool hovering) { return white(hovering ? 0.16 : 0.1); }
    Q_INVOKABLE static QColor buttonText(bool destructive);
};

} // namespace vorlex
