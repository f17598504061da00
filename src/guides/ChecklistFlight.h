#pragma once

#include "guides/FlightTimeline.h"

#include <QtCore/QObject>
#include <QtCore/QPointF>
#include <QtGui/QColor>
#include <QtQml/qqmlregistration.h>

namespace vorlex {

// One flight of the checklist's seal as the flight window draws it: the timeline's values at
// the time the window last set, the colour blended between the flight's two colours. A new
// flight is a new object.
class ChecklistFlight : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The checklist window makes its flights.")
    Q_PROPERTY(qreal x READ x NOTIFY changed)
    Q_PROPERTY(qreal y READ y NOTIFY changed)
    Q_PROPERTY(qreal scale READ scale NOTIFY changed)
    Q_PROPERTY(qreal opacity READ opacity NOTIFY changed)
    Q_PROPERTY(QColor colour READ colour NOTIFY changed)
    Q_PROPERTY(QColor from READ from CONSTANT)
    Q_PROPERTY(QColor to READ to CONSTANT)
    Q_PROPERTY(qreal blend READ blend NOTIFY changed)
    Q_PROPERTY(QColor fromGlow READ fromGlow CONSTANT)
    Q_PROPERTY(QColor fromGlowEdge READ fromGlowEdge CONSTANT)
    Q_PROPERTY(QColor fromGlowClear READ fromGlowClear CONSTANT)
    Q_PROPERTY(QColor toGlow READ toGlow CONSTANT)
    Q_PROPERTY(QColor toGlowEdge READ toGlowEdge CONSTANT)
    Q_PROPERTY(QColor toGlowClear READ toGlowClear CONSTANT)
    Q_PROPERTY(qreal landingSize READ landingSize CONSTANT)
    Q_PROPERTY(qreal largestScale READ largestScale CONSTANT)
    Q_PROPERTY(qreal reach READ reach CONSTANT)

public:
    // start and end in the flight window's coordinates (y down).
    ChecklistFlight(QPointF start, QPointF end, qreal landingSize, QColor from, QColor to, QObject* parent = nullptr);

    // The tick flight, from the tour's seal into the list's badge.
    static constexpr qreal tickLandingSize = 12.5;
    // The return flight, from the badge to the island's home dot.
    static constexpr qreal returnLandingSize = 8;
    // The symbol is drawn once at its largest and scaled down, so it never blurs while it grows.
    static constexpr qreal kLargestScale = 2.2;
    static constexpr qreal kGlowOpacity = 0.55;
    static constexpr qreal kGlowRadius = 10;

    double seconds() const { return m_seconds; }
    void setSeconds(double seconds);

    qreal x() const { return m_values.x; }
    qreal y() const { return m_values.y; }
    qreal scale() const { return m_values.scale; }
    qreal opacity() const { return m_values.opacity; }
    QColor colour() const { return FlightTimeline::colour(m_from, m_to, m_values.tint); }
    // The tint limited to 0 to 1. The view lays the symbol in the end colour at this opacity
    // over the symbol in the start colour, which draws the blended colour where the symbol is
    // opaque, without drawing the symbol afresh in each frame's colour.
    qreal blend() const;
    QColor from() const { return m_from; }
    // Each colour's glow under the symbol, at its edge and at its reach.
    QColor fromGlow() const { return withAlpha(m_from, kGlowOpacity); }
    QColor fromGlowEdge() const { return withAlpha(m_from, kGlowOpacity / 2); }
    QColor fromGlowClear() const { return withAlpha(m_from, 0); }
    QColor toGlow() const { return withAlpha(m_to, kGlowOpacity); }
    QColor toGlowEdge() const { return withAlpha(m_to, kGlowOpacity / 2); }
    QColor toGlowClear() const { return withAlpha(m_to, 0); }
    qreal landingSize() const { return m_landingSize; }
    qreal largestScale() const { return kLargestScale; }
    // How far the glow reaches from the seal's centre, at the largest scale.
    qreal reach() const { return m_landingSize * kLargestScale / 2 + kGlowRadius * kLargestScale; }
    QPointF start() const { return m_start; }
    QPointF end() const { return m_end; }
    QColor to() const { return m_to; }

Q_SIGNALS:
    void changed();

private:
    static QColor withAlpha(QColor colour, qreal alpha);

    FlightTimeline m_timeline;
    QPointF m_start;
    QPointF m_end;
    qreal m_landingSize;
    QColor m_from;
    QColor m_to;
    double m_seconds = 0;
    FlightTimeline::Values m_values;
};

} // namespace vorlex
