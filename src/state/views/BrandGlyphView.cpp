/*
 * Draws the mark into a view, a caller's painter or a fresh image. These ways in all end in
 * drawGlyph, which maps a 16 × 16 grid onto the target rectangle, so the numbers there are grid
 * units and not pixels. The painter's state is saved first and restored last, so a caller's pen,
 * brush and transform survive the call.
 */
#include "state/views/BrandGlyphView.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>
#include <array>

namespace vorlex {

BrandGlyphView::BrandGlyphView(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void BrandGlyphView::setColor(const QColor& color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
    Q_EMIT colorChanged();
}

void BrandGlyphView::paint(QPainter* painter)
{
    // The largest centred square: an item of 40 × 20 gets a glyph 20 wide that starts at x = 10.
    const qreal side = std::min(width(), height());
    drawGlyph(*painter, QRectF((width() - side) / 2, (height() - side) / 2, side, side), m_color);
}

void BrandGlyphView::drawGlyph(QPainter& painter, const QRectF& rect, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.topLeft());
    painter.scale(rect.width() / 16, rect.height() / 16);

    painter.setPen(QPen(color, 1.15));
    painter.setBrush(Qt::NoBrush);
    // The 1.15 pen is scaled with the grid and straddles this outline, so the frame's ink runs
    // from 1 to 15.
    painter.drawRoundedRect(QRectF(1.575, 1.575, 12.85, 12.85), 3.325, 3.325);

    // The notch: a tab from the frame's top edge with two rounded lower corners.
    QPainterPath notch;
    notch.moveTo(5.6, 1.575);
    notch.lineTo(10.4, 1.575);
    notch.lineTo(10.4, 4.7 - 1.4);
    // The 2.8 square gives a corner radius of 1.4. Qt counts angles counter-clockwise from three
    // o'clock, so the sweep of -90 runs from the right side down to the bottom edge.
    notch.arcTo(QRectF(10.4 - 2.8, 4.7 - 2.8, 2.8, 2.8), 0, -90);
    notch.lineTo(5.6 + 1.4, 4.7);
    notch.arcTo(QRectF(5.6, 4.7 - 2.8, 2.8, 2.8), 270, -90);
    notch.closeSubpath();
    notch.setFillRule(Qt::WindingFill);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(notch);

    // Dots per column, centred on x = 8 and y = 9.6 with a pitch of 1.5: the columns run from x =
    // 3.5 to 12.5, and one of five dots from y = 6.6 to 12.6.
    constexpr std::array<int, 7> columns = {1, 3, 5, 3, 5, 3, 1};
    for (int i = 0; i < int(columns.size()); ++i) {
        const qreal x = 8 + (i - 3) * 1.5;
        const int n = columns[size_t(i)];
        for (int j = 0; j < n; ++j) {
            const qreal y = 9.6 + (j - (n - 1) / 2.0) * 1.5;
            painter.drawEllipse(QRectF(x - 0.55, y - 0.55, 1.1, 1.1));
        }
    }
    painter.restore();
}

bool BrandGlyphView::drawInCurrentContext(QPainter* painter, const QRectF& rect)
{
    if (!painter || !painter->isActive())
        return false;
    drawGlyph(*painter, rect);
    return true;
}

QImage BrandGlyphView::glyphImage(qreal scale)
{
    // Rounds to the nearest pixel, so a scale of 1.25 gives 20; at least one pixel keeps the image
    // valid for the painter.
    const int side = std::max(1, int(16 * scale + 0.5));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    drawGlyph(painter, QRectF(0, 0, side, side));
    return image;
}

} // namespace vorlex
