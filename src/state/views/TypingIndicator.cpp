/*
 * Passes the frame clock's signals on as the indicator's own, so each tick makes QML read the
 * dots' opacities again.
 */
#include "state/views/TypingIndicator.h"

#include <cmath>

namespace vorlex {

TypingIndicator::TypingIndicator(QObject* parent) : QObject(parent)
{
    connect(&m_clock, &FrameClock::runningChanged, this, &TypingIndicator::runningChanged);
    connect(&m_clock, &FrameClock::tick, this, &TypingIndicator::tick);
}

// The sine is moved from -1..1 to 0..1 before scaling: dot 0 at t = 0 gives 0.35 + 0.45 * 0.5 =
// 0.575.
qreal TypingIndicator::opacity(int i, double t) { return 0.35 + 0.45 * (std::sin(6 * t - 0.9 * i) + 1) / 2; }

} // namespace vorlex
