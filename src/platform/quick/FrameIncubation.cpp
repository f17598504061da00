#include "platform/quick/FrameIncubation.h"

#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickWindow>

namespace vorlex {

FrameIncubation::FrameIncubation(QQuickWindow& window, int sliceMs) : QObject(&window), m_window(&window), m_sliceMs(sliceMs)
{
    // Swapped on the render thread with a threaded loop; the slice runs on this one, after it.
    connect(&window, &QQuickWindow::frameSwapped, this, &FrameIncubation::slice, Qt::QueuedConnection);
}

// update(), not requestUpdate(): a frame asked for with nothing changed is drawn but, in the
// basic loop, not swapped, and so brings no slice.
void FrameIncubation::incubatingObjectCountChanged(int count)
{
    if (count > 0 && !m_loading)
        m_collect = true;
    m_loading = count > 0;
    if (count > 0 && m_window)
        m_window->update();
}

void FrameIncubation::slice()
{
    if (incubatingObjectCount() == 0)
        return;
    if (m_spare) {
        m_spare = false;
        if (m_window)
            m_window->update();
        return;
    }
    if (m_collect) {
        m_collect = false;
        m_sliced = 0;
        if (QQmlEngine* owner = engine())
            owner->collectGarbage();
        if (m_window)
            m_window->update();
        return;
    }
    incubateFor(m_sliceMs);
    if (++m_sliced >= slicesPerCollection)
        m_collect = true;
    if (incubatingObjectCount() > 0 && m_window)
        m_window->update();
}

} // namespace vorlex
