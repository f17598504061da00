/*
 * Paints a blurred, tinted silhouette of a capsule or the brand glyph. The item's own size
 * includes the shadow's margin, so paint takes the reach off each side to find the caster and
 * hands that to shadowImage. There the shape is drawn in black, its alpha is blurred in two
 * passes, and the result is coloured. Each setter that changes a value signals it and schedules a
 * repaint.
 */
#include "notch/SoftShadow.h"

#include "state/views/BrandGlyphView.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtQuick/QQuickWindow>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vorlex {
namespace {

// One pass of a Gaussian blur over the alpha channel, along x or along y.
void blurPass(std::vector<float>& alpha, int width, int height, const std::vector<float>& kernel, bool alongX)
{
    // The kernel has an odd length, with its centre weight at index half.
    const int half = int(kernel.size() / 2);
    std::vector<float> out(alpha.size(), 0.0f);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            float sum = 0;
            for (int k = -half; k <= half; ++k) {
                const int sx = alongX ? x + k : x;
                const int sy = alongX ? y : y + k;
                // Samples beyond the image count as transparent and their weight is not made up
                // for, so alpha fades towards the border.
                if (sx >= 0 && sx < width && sy >= 0 && sy < height)
                    sum += alpha[size_t(sy) * size_t(width) + size_t(sx)] * kernel[size_t(k + half)];
            }
            out[size_t(y) * size_t(width) + size_t(x)] = sum;
        }
    }
    // The sums go to a second buffer because later pixels still need their neighbours' unblurred
    // values.
    alpha.swap(out);
}

} // namespace

SoftShadow::SoftShadow(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void SoftShadow::setShape(Shape shape)
{
    if (shape == m_shape)
        return;
    m_shape = shape;
    Q_EMIT shapeChanged();
    update();
}

void SoftShadow::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

void SoftShadow::setBlur(qreal blur)
{
    // Clamped before the comparison, so a negative blur on an item already at 0 changes nothing.
    blur = std::max<qreal>(0, blur);
    if (blur == m_blur)
        return;
    m_blur = blur;
    Q_EMIT reachChanged();
    update();
}

void SoftShadow::setYOffset(qreal offset)
{
    if (offset == m_yOffset)
        return;
    m_yOffset = offset;
    Q_EMIT reachChanged();
    update();
}

// The offset counts by its size in either direction: blur 10 with offset -2.5 reaches 13.
qreal SoftShadow::reach() const { return std::ceil(m_blur + std::abs(m_yOffset)); }

void SoftShadow::paint(QPainter* painter)
{
    const qreal margin = reach();
    const QSizeF caster(width() - 2 * margin, height() - 2 * margin);
    // An item no larger than its two margins has no room for a caster and draws nothing.
    if (caster.isEmpty())
        return;
    const qreal scale = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    painter->drawImage(QRectF(0, 0, width(), height()), shadowImage(m_shape, caster, m_color, m_blur, m_yOffset, scale));
}

QImage SoftShadow::shadowImage(Shape shape, const QSizeF& casterSize, const QColor& color, qreal blur, qreal yOffset,
                               qreal scale)
{
    const qreal margin = std::ceil(blur + std::abs(yOffset));
    // Sized in device pixels: a 100 by 40 caster with blur 10 and offset 2 has margin 12, so at
    // scale 2 the image is 248 by 128.
    const QSize pixels = ((casterSize + QSizeF(2 * margin, 2 * margin)) * scale).toSize();
    QImage silhouette(pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it has to be cleared before drawing.
    silhouette.fill(Qt::transparent);
    {
        // The block ends the painter before the pixels are read back.
        QPainter painter(&silhouette);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        const QRectF caster(QPointF(margin, margin + yOffset), casterSize);
        if (shape == Shape::capsule) {
            const qreal radius = std::min(caster.width(), caster.height()) / 2;
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::black);
            painter.drawRoundedRect(caster, radius, radius);
        } else {
            // The glyph gets a centred square as wide as the caster's shorter side, so it is not
            // stretched.
            const qreal side = std::min(caster.width(), caster.height());
            BrandGlyphView::drawGlyph(
                painter, QRectF(caster.center() - QPointF(side / 2, side / 2), QSizeF(side, side)), Qt::black);
        }
    }
    const int width = pixels.width();
    const int height = pixels.height();
    std::vector<float> alpha(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(silhouette.constScanLine(y));
        for (int x = 0; x < width; ++x)
            alpha[size_t(y) * size_t(width) + size_t(x)] = float(qAlpha(line[x])) / 255.0f;
    }
    // The blur's radius spans three deviations, as the usual drop shadows' do.
    const qreal deviation = blur * scale / 3;
    // Zero blur keeps the sharp silhouette and avoids a division by zero in the weights. Blur 6 at
    // scale 2 gives deviation 4, half 12 and 25 weights.
    if (deviation > 0) {
        const int half = int(std::ceil(3 * deviation));
        std::vector<float> kernel(size_t(2 * half + 1));
        float total = 0;
        for (int k = -half; k <= half; ++k)
            total += kernel[size_t(k + half)] = float(std::exp(-(k * k) / (2 * deviation * deviation)));
        // Weights that sum to 1 keep the inside of a large shape at full alpha.
        for (float& weight : kernel)
            weight /= total;
        // A Gaussian separates into a pass along x and one along y, which costs far less than a
        // square kernel.
        blurPass(alpha, width, height, kernel, true);
        blurPass(alpha, width, height, kernel, false);
    }
    QImage shadow(pixels, QImage::Format_ARGB32_Premultiplied);
    const QRgb tint = color.rgba();
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const float a = std::clamp(alpha[size_t(y) * size_t(width) + size_t(x)], 0.0f, 1.0f) * float(qAlpha(tint)) / 255.0f;
            // The image format stores premultiplied colour, while the tint's channels are not
            // premultiplied.
            line[x] = qPremultiply(qRgba(qRed(tint), qGreen(tint), qBlue(tint), int(std::lround(a * 255))));
        }
    }
    shadow.setDevicePixelRatio(scale);
    return shadow;
}

} // namespace vorlex
