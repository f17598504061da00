#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtQml/qqmlregistration.h>
#include <QtQuick/QQuickItem>

#include <memory>

namespace vorlex {

class ClockTimer;

// When a scroll area's overlay scroller shows. Overlay scrollers take no room and stay hidden
// while the content fits; once it does not, they show while the area is scrolled (and for a
// moment after), and flash once when the content first grows past the area, so the user sees
// that there is more. An area whose scroller must always say so (`always`) shows it the whole
// time it overflows. The moment and the flash run on the Clock. Its `area` (the scroller's
// bar) is counted among the styled areas of the window it is in (ScrollerStyler).
class OverlayScroller : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The share of the content the area shows (a scroll bar's size): below 1 it overflows;
    // 0 is an area with no height, which shows nothing.
    Q_PROPERTY(qreal visibleFraction READ visibleFraction WRITE setVisibleFraction NOTIFY changed)
    // The area moves, or the pointer holds the scroller.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY changed)
    Q_PROPERTY(bool always READ always WRITE setAlways NOTIFY changed)
    // The length of the scroller's track; the bar is never shorter than a fingertip's 20 of it.
    Q_PROPERTY(qreal trackLength READ trackLength WRITE setTrackLength NOTIFY changed)
    Q_PROPERTY(qreal minimumFraction READ minimumFraction NOTIFY changed)
    Q_PROPERTY(bool overflows READ overflows NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QQuickItem* area READ area WRITE setArea NOTIFY changed)

public:
    explicit OverlayScroller(QObject* parent = nullptr);
    ~OverlayScroller() override;

    qreal visibleFraction() const { return m_visibleFraction; }
    void setVisibleFraction(qreal fraction);
    bool active() const { return m_active; }
    void setActive(bool active);
    bool always() const { return m_always; }
    void setAlways(bool always);
    qreal trackLength() const { return m_trackLength; }
    void setTrackLength(qreal length);
    qreal minimumFraction() const;
    bool overflows() const { return m_visibleFraction > 0 && m_visibleFraction < 1; }
    bool shown() const { return overflows() && (m_always || m_active || m_lingering); }
    QQuickItem* area() const { return m_area; }
    void setArea(QQuickItem* area);

Q_SIGNALS:
    void changed();

private:
    void linger();
    void followWindow();

    qreal m_visibleFraction = 1;
    bool m_active = false;
    bool m_always = false;
    bool m_lingering = false;
    qreal m_trackLength = 0;
    std::unique_ptr<ClockTimer> m_lingerTimer;
    QPointer<QQuickItem> m_area;
    QPointer<QQuickWindow> m_window;
};

} // namespace vorlex
