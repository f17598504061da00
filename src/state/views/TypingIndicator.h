#pragma once

#include "platform/quick/FrameClock.h"

#include <QtCore/QObject>
#include <QtQml/qqmlregistration.h>

namespace vorlex {

// The three pulsing dots of the typing bubble. While running it reads the clock at most every
// 0.05 s and recomputes the dots' opacities from the time alone, so it keeps no animation state.
class TypingIndicator : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    Q_PROPERTY(qreal dot0 READ dot0 NOTIFY tick)
    Q_PROPERTY(qreal dot1 READ dot1 NOTIFY tick)
    Q_PROPERTY(qreal dot2 READ dot2 NOTIFY tick)

public:
    explicit TypingIndicator(QObject* parent = nullptr);

    bool running() const { return m_clock.running(); }
    void setRunning(bool running) { m_clock.setRunning(running); }
    qreal dot0() const { return opacity(0, m_clock.seconds()); }
    qreal dot1() const { return opacity(1, m_clock.seconds()); }
    qreal dot2() const { return opacity(2, m_clock.seconds()); }

    // Dot i at t seconds since 2001-01-01 00:00 UTC: between 0.35 and 0.80, period 2π/6 s,
    // each dot 0.9 rad behind the one before.
    static qreal opacity(int i, double t);
    static double referenceSeconds(const QDateTime& time) { return FrameClock::referenceSeconds(time); }

Q_SIGNALS:
    void runningChanged();
    void tick();

private:
    FrameClock m_clock{50};
};

} // namespace vorlex
