#include "guides/CoachView.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace vorlex {

CoachView::CoachView(QRectF targetInView, QString text, QSizeF textSize, bool composited, QObject* parent)
    : QObject(parent), m_target(targetInView), m_text(std::move(text)), m_textSize(textSize),
      m_viewSize(targetInView.width() + 2 * kMargin, targetInView.height() + 2 * kMargin), m_composited(composited)
{
}

qreal CoachView::pulse(qreal phase) { return (std::sin(phase) + 1) / 2; }

QRectF CoachView::ring(const QRectF& target, qreal k)
{
    const qreal dx = 6 + 4 * k, dy = 5 + 3 * k;
    return target.adjusted(-dx, -dy, dx, dy);
}

CoachView::Bubble CoachView::bubbleFor(const QRectF& ring, QSizeF textSize, QSizeF viewSize)
{
    const qreal bw = textSize.width() + 20, bh = textSize.height() + 12;
    // The right bound goes last: a caption wider than the view is cut on the left.
    qreal x = std::max(ring.center().x() - bw / 2, 4.0);
    x = std::min(x, viewSize.width() - bw - 4);
    Bubble bubble;
    const qreal mid = ring.center().x();
    bubble.above = ring.top() - 14 - bh > 0;
    qreal baseY = 0, tipY = 0;
    if (bubble.above) {
        bubble.rect = QRectF(x, ring.top() - 14 - bh, bw, bh);
        baseY = bubble.rect.bottom();
        tipY = ring.top() - 3;
    } else {
        bubble.rect = QRectF(x, ring.bottom() + 14, bw, bh);
        baseY = bubble.rect.top();
        tipY = ring.bottom() + 3;
    }
    bubble.arrowLeft = QPointF(mid - 5, baseY);
    bubble.arrowRight = QPointF(mid + 5, baseY);
    bubble.arrowTip = QPointF(mid, tipY);
    return bubble;
}

QFont CoachView::captionFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(12);
    font.setWeight(QFont::DemiBold);
    return font;
}

QSizeF CoachView::measure(const QString& text)
{
    const QFontMetricsF metrics(captionFont());
    return QSizeF(metrics.horizontalAdvance(text), metrics.height());
}

void CoachView::setPhase(qreal phase)
{
    m_phase = phase;
    Q_EMIT phaseChanged();
}

void CoachView::startPulse()
{
    // The timer dies with the view, so a firing never finds it gone; the next one is armed from
    // the event loop, outside the firing timer's own call.
    m_timer = Clock::shared().schedule(kPulseInterval, [this] {
        setPhase(m_phase + kPhaseStep);
        QMetaObject::invokeMethod(this, &CoachView::startPulse, Qt::QueuedConnection);
    });
}

} // namespace vorlex
