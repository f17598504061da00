#include "platform/quick/ScrollerStyler.h"

#include "foundation/Log.h"

#include <QtCore/QMetaObject>
#include <QtQuick/QQuickWindow>

#include <algorithm>

namespace vorlex {

ScrollerStyler& ScrollerStyler::shared()
{
    static ScrollerStyler* styler = new ScrollerStyler;
    return *styler;
}

void ScrollerStyler::styled(QQuickWindow* window) { changed(window, 1); }

void ScrollerStyler::unstyled(QQuickWindow* window) { changed(window, -1); }

int ScrollerStyler::count(QQuickWindow* window) const { return m_windows.value(window).count; }

void ScrollerStyler::changed(QQuickWindow* window, int by)
{
    if (!window)
        return;
    if (!m_windows.contains(window))
        connect(window, &QObject::destroyed, this, [this, window] { m_windows.remove(window); });
    Entry& entry = m_windows[window];
    entry.count = std::max(0, entry.count + by);
    if (entry.pending)
        return;
    entry.pending = true;
    QMetaObject::invokeMethod(window, [this, window] { report(window); }, Qt::QueuedConnection);
}

void ScrollerStyler::report(QQuickWindow* window)
{
    const auto found = m_windows.find(window);
    if (found == m_windows.end())
        return;
    found->pending = false;
    if (found->count == found->logged)
        return;
    found->logged = found->count;
    logInfo(QStringLiteral("Kaydırma stili uygulandı — bulunan alan sayısı: %1").arg(found->count));
}

} // namespace vorlex
