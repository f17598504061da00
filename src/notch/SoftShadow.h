#pragma once

#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtQuick/QQuickPaintedItem>

namespace vorlex {

// The soft shadow or glow that a shape of the island casts, drawn behind it as a blurred
// silhouette in one colour. Painted on the CPU, so that every renderer draws it alike and the
// island loads no effects module and compiles no blur shader for it. The item covers the
// caster and `reach` around it, the farthest the shadow goes: lay it out over the caster with
// margins of -reach.
class SoftShadow : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Shape shape READ shape WRITE setShape NOTIFY shapeChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(qreal blur READ blur WRITE setBlur NOTIFY reachChanged)
    Q_PROPERTY(qreal yOffset READ yOffset WRITE setYOffset NOTIFY reachChanged)
    Q_PROPERTY(qreal reach READ reach NOTIFY reachChanged)

public:
    // Capsule: a rectangle with half-round ends; brandGlyph: the product's mark, fitted into
    // the caster's square as BrandGlyphView draws it.
    enum class Shape { capsule, brandGlyph };
    Q_ENUM(Shape)

    explicit SoftShadow(QQuickItem* parent = nullptr);

    Shape shape() const { return m_shape; }
    void setShape(Shape shape);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    // The blur's radius in points: the shadow fades out over this distance from the edge.
    qreal blur() const { return m_blur; }
    void setBlur(qreal blur);
    // How far down the shadow falls, in points.
    qreal yOffset() const { return m_yOffset; }
    void setYOffset(qreal offset);
    qreal reach() const;

    void paint(QPainter* painter) override;

    // The shadow of shape for a caster of casterSize points, at scale pixels a point: an image
    // of (casterSize + 2 × reach) × scale pixels, the caster's silhouette moved down by
    // yOffset, blurred over blur and tinted in color.
    static QImage shadowImage(Shape shape, const QSizeF& casterSize, const QColor& color, qreal blur, qreal yOffset,
                              qreal scale);

Q_SIGNALS:
    void shapeChanged();
    void colorChanged();
    void reachChanged();

private:
    Shape m_shape = Shape::capsule;
    QColor m_color = QColor(0, 0, 0, 115);
    qreal m_blur = 5;
    qreal m_yOffset = 0;
};

} // namespace vorlex
