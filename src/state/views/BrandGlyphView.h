#pragma once

#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtQuick/QQuickPaintedItem>

class QPainter;

namespace vorlex {

// The product's mark, drawn as vector geometry on a 16 × 16 grid: a rounded frame, the notch
// tab hanging from its top edge and a sound wave of dots. The view fits it into its own square
// (aspect 1) in one colour; the status item and the tour draw it through drawGlyph.
class BrandGlyphView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit BrandGlyphView(QQuickItem* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);

    void paint(QPainter* painter) override;

    // Scales the grid to rect, x and y independently, and draws in color.
    static void drawGlyph(QPainter& painter, const QRectF& rect, const QColor& color = Qt::black);
    // False, drawing nothing, without an active painter.
    static bool drawInCurrentContext(QPainter* painter, const QRectF& rect);
    // 16 × 16 pixels at the given scale, black on transparent, for tinting by its user.
    static QImage glyphImage(qreal scale = 1);

Q_SIGNALS:
    void colorChanged();

private:
    QColor m_color = Qt::white;
};

} // namespace vorlex
