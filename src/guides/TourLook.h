#pragma once

#include <QtCore/QEasingCurve>
#include <QtCore/QObject>
#include <QtGui/QColor>
#include <QtQml/qqmlregistration.h>

namespace vorlex {

// The first-run tour's kit: its three colours (and the system orange of its failure badge),
// the fade-in of its elements, its springs, the level wave's bar heights and the key caps'
// pressed look. Every other colour of the tour is white at an opacity.
class TourLook : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor blue READ blue CONSTANT)
    Q_PROPERTY(QColor green READ green CONSTANT)
    Q_PROPERTY(QColor violet READ violet CONSTANT)
    Q_PROPERTY(QColor orange READ orange CONSTANT)
    // An element fades in and rises into place once, after its delay.
    Q_PROPERTY(QEasingCurve appearEasing READ appearEasing CONSTANT)
    Q_PROPERTY(int appearDuration READ appearDuration CONSTANT)
    Q_PROPERTY(qreal appearRise READ appearRise CONSTANT)
    // The frame's page turn and the footer's springs, each an easing over its duration.
    Q_PROPERTY(QEasingCurve frameSpring READ frameSpring CONSTANT)
    Q_PROPERTY(int frameSpringDuration READ frameSpringDuration CONSTANT)
    Q_PROPERTY(QEasingCurve dotsSpring READ dotsSpring CONSTANT)
    Q_PROPERTY(int dotsSpringDuration READ dotsSpringDuration CONSTANT)
    Q_PROPERTY(QEasingCurve nextSpring READ nextSpring CONSTANT)
    Q_PROPERTY(int nextSpringDuration READ nextSpringDuration CONSTANT)
    Q_PROPERTY(QEasingCurve counterSpring READ counterSpring CONSTANT)
    Q_PROPERTY(int counterSpringDuration READ counterSpringDuration CONSTANT)
    Q_PROPERTY(QEasingCurve rowSpring READ rowSpring CONSTANT)
    Q_PROPERTY(int rowSpringDuration READ rowSpringDuration CONSTANT)
    Q_PROPERTY(QEasingCurve capSpring READ capSpring CONSTANT)
    Q_PROPERTY(int capSpringDuration READ capSpringDuration CONSTANT)
    // The wave: five bars, 3 wide, 3 apart, in a row 18 high, redrawn 30 times a second.
    Q_PROPERTY(int waveInterval READ waveInterval CONSTANT)

public:
    using QObject::QObject;

    static QColor blue() { return QColor::fromRgbF(0.55f, 0.72f, 1.0f); }
    static QColor green() { return QColor::fromRgbF(0.42f, 0.86f, 0.55f); }
    static QColor violet() { return QColor::fromRgbF(0.72f, 0.52f, 1.0f); }
    static QColor orange() { return QColor::fromRgbF(1.0f, 0.62f, 0.04f); }
    Q_INVOKABLE static QColor white(qreal opacity);
    Q_INVOKABLE static QColor tinted(const QColor& colour, qreal opacity);

    static QEasingCurve appearEasing();
    static qreal easeOut(qreal progress);
    static int appearDuration() { return 260; }
    static qreal appearRise() { return 6; }

    static QEasingCurve frameSpring();
    static int frameSpringDuration();
    static QEasingCurve dotsSpring();
    static int dotsSpringDuration();
    static QEasingCurve nextSpring();
    static int nextSpringDuration();
    static QEasingCurve counterSpring();
    static int counterSpringDuration();
    static QEasingCurve rowSpring();
    static int rowSpringDuration();
    static QEasingCurve capSpring();
    static int capSpringDuration();

    static int waveInterval() { return 1000 / 30; }
    // Bar i at t seconds (since 2001-01-01): between 3 and level × 12 + 7, each bar 0.7 rad
    // ahead of the one on its left, so the wave runs leftwards.
    Q_INVOKABLE static qreal waveHeight(qreal level, double t, int i);

    // A key cap dips and lights up while its key is held.
    Q_INVOKABLE static qreal capScale(bool pressed) { return pressed ? 0.93 : 1; }
    Q_INVOKABLE static qreal capDrop(bool pressed) { return pressed ? 1 : 0; }
    Q_INVOKABLE static QColor capInk(bool pressed) { return white(pressed ? 1 : 0.85); }
    Q_INVOKABLE static QColor capFill(bool pressed) { return white(pressed ? 0.32 : 0.14); }
    Q_INVOKABLE static QColor capBorder(bool pressed) { return white(pressed ? 0.45 : 0); }
    // The permission rows' bordered Grant button.
    Q_INVOKABLE static QColor grantFill(bool hovering) { return white(hovering ? 0.26 : 0.18); }
};

} // namespace vorlex
