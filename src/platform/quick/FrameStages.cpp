#include "platform/quick/FrameStages.h"

#include <QtQuick/QQuickWindow>

namespace vorlex {

FrameStages::FrameStages(QQuickItem* parent) : QQuickItem(parent)
{
    // Takes no place in a column or row.
    setVisible(false);
}

void FrameStages::setCount(int count)
{
    if (count == m_count)
        return;
    const bool wasComplete = complete();
    m_count = count;
    Q_EMIT countChanged();
    if (wasComplete != complete())
        Q_EMIT stageChanged();
    if (!complete())
        polish();
}

void FrameStages::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    // Asked for again in the new window: one asked for before there was a window is lost.
    if (change == ItemSceneChange && value.window && !complete())
        polish();
    // A hidden view waits until it is shown: its stages would be made in frames that show none
    // of them, and it may be made ahead in the background.
    if (change == ItemParentHasChanged) {
        disconnect(m_shown);
        if (value.item)
            m_shown = connect(value.item, &QQuickItem::visibleChanged, this, [this] {
                if (!complete())
                    polish();
            });
    }
}

void FrameStages::componentComplete()
{
    QQuickItem::componentComplete();
    // Made hidden, as a page made ahead in the background is: no first frame to spare, and its
    // parts are then made within the same incubation, a slice at a time.
    if (!shown() && !complete()) {
        m_stage = m_count;
        Q_EMIT stageChanged();
    }
}

bool FrameStages::shown() const
{
    return !parentItem() || parentItem()->isVisible();
}

void FrameStages::updatePolish()
{
    if (complete() || m_posted || !shown())
        return;
    m_posted = true;
    QMetaObject::invokeMethod(this, &FrameStages::advance, Qt::QueuedConnection);
}

void FrameStages::advance()
{
    m_posted = false;
    if (complete())
        return;
    if (!shown())
        return;
    ++m_stage;
    Q_EMIT stageChanged();
    // A stage that changed nothing on screen would otherwise wait for some other frame.
    if (!complete())
        polish();
}

} // namespace vorlex
