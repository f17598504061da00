#pragma once

#include <QtCore/QHash>
#include <QtCore/QObject>

class QQuickWindow;

namespace vorlex {

// Counts the scroll areas of each window that carry the kit's overlay scroller. Each area is
// styled where it declares its scroller, so no walk over the window is needed; the log says
// how many a window has whenever that number changes, once the window's areas have settled
// (after the current turn of the event loop), so building a page logs one line, not one per
// area. A window's first count is always logged.
class ScrollerStyler : public QObject {
    Q_OBJECT

public:
    static ScrollerStyler& shared();

    void styled(QQuickWindow* window);
    void unstyled(QQuickWindow* window);
    int count(QQuickWindow* window) const;

private:
    struct Entry {
        int count = 0;
        int logged = -1;
        bool pending = false;
    };

    using QObject::QObject;
    void changed(QQuickWindow* window, int by);
    void report(QQuickWindow* window);

    QHash<QQuickWindow*, Entry> m_windows;
};

} // namespace vorlex
