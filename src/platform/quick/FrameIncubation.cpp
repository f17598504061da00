#include "platform/quick/FrameIncubation.h"

#include <QtQuick/QQuickWindow>

namespace vorlex {

FrameIncubation::FrameIncubation(QQuickWindow& window, int sliceMs) : QObject(&window), m_window(&window), m_sliceMs(sliceMs)
{
    // Swapped on the render thread with a threaded loop; the slice runs on this one, after it.
    connect(&window, &QQuickWindow::frameSwapped, this, &FrameIncubation::slice, Qt::QueuedConnection);
}

void FrameIncubation::incubatingObjectCountChanged(int count)
{
    if (count > 0 && m_window)
        m_window->requestUpdate();
}

void FrameIncubation::slice()
{
    if (incubatingObjectCount() == 0)
        return;
    incubateFor(m_sliceMs);
    if (incubatingObjectCount() > 0 && m_window)
        m_window->requestUpdate();
}

} // namespace vorlex
