/*
 * Turns pointer positions into a size delta and writes it to AppState between a beginDockResize
 * and its endDockResize. The first move opens the drag; end, a change of state or destruction
 * closes it.
 */
#include "notch/ResizeDrag.h"

#include "state/AppState.h"

#include <algorithm>
#include <cmath>

namespace vorlex {

ResizeDrag::Step ResizeDrag::step(const QPointF& p0, const QSizeF& d0, const QPointF& p, qreal wf, qreal hf)
{
    // Measured from the drag's start, not the last move, so snapping and clamping never add up.
    // From a width delta of 40, 30 to the left at factor 1 gives 10, which snaps to 0.
    qreal w = d0.width() + (p.x() - p0.x()) * wf;
    qreal h = d0.height() + (p.y() - p0.y()) * hf;
    Step out;
    // A grip never snaps the dimension it does not change.
    out.snappedWidth = wf != 0 && std::abs(w) < snapDistance;
    out.snappedHeight = hf != 0 && std::abs(h) < snapDistance;
    if (out.snappedWidth)
        w = 0;
    if (out.snappedHeight)
        h = 0;
    out.delta = QSizeF(std::clamp(w, minWidth, maxWidth), std::clamp(h, minHeight, maxHeight));
    return out;
}

ResizeDrag::ResizeDrag(QObject* parent) : QObject(parent) {}

ResizeDrag::~ResizeDrag()
{
    // A grip that goes mid-drag (its page closed) still ends the resize and stores it.
    end();
}

void ResizeDrag::setState(AppState* state)
{
    if (m_state == state)
        return;
    // Must run before the pointer changes, so the old state gets the end of its own resize.
    end();
    m_state = state;
    Q_EMIT stateChanged();
}

void ResizeDrag::move(const QPointF& globalPosition)
{
    if (!m_state)
        return;
    if (!m_start) {
        m_state->beginDockResize();
        m_start = Start{globalPosition, m_state->dockSizeDelta()};
        Q_EMIT draggingChanged();
    }
    const Step s = step(m_start->point, m_start->delta, globalPosition, m_widthFactor, m_heightFactor);
    m_state->setDockSnapWidth(s.snappedWidth);
    m_state->setDockSnapHeight(s.snappedHeight);
    m_state->setDockSizeDelta(s.delta);
}

void ResizeDrag::end()
{
    if (!m_start)
        return;
    m_start.reset();
    if (m_state)
        m_state->endDockResize();
    Q_EMIT draggingChanged();
}

} // namespace vorlex
