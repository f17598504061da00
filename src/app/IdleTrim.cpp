#include "app/IdleTrim.h"

#include <QtQuick/QQuickWindow>

#include <malloc.h>

namespace vorlex {

IdleTrim::IdleTrim(std::function<void()> trim)
    : m_timeout(kIdle, [this, trim = std::move(trim)] {
          m_pending = false;
          if (trim)
              trim();
          else
              malloc_trim(0);
      })
{
    // A timer must not outlive the clock that armed it: a waiting trim waits again on the new one.
    m_clockHook = Clock::onReplaced([this] {
        m_timeout.cancel();
        if (m_pending)
            m_timeout.restart();
    });
}

void IdleTrim::watch(QQuickWindow* panel, QObject* context)
{
    auto trim = std::make_shared<IdleTrim>();
    // The render thread tells of the frame; the deadline moves on this thread.
    QObject::connect(panel, &QQuickWindow::frameSwapped, context, [trim] { trim->frameDrawn(); },
                     Qt::QueuedConnection);
}

void IdleTrim::frameDrawn()
{
    m_pending = true;
    m_timeout.restart();
}

} // namespace vorlex
