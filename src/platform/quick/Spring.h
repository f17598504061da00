#pragma once

#include <QtCore/QEasingCurve>

namespace vorlex {

// A damped spring as the design gives it: its response (the period of the undamped swing, in
// seconds) and its damping fraction (below 1, so it overshoots and rings out). As an easing it
// runs over the time the swing takes to stay within a thousandth of its target, and is scaled
// to end exactly there, so a NumberAnimation of duration() over curve() lands on its value.
class Spring {
public:
    constexpr Spring(double response, double damping) : m_response(response), m_damping(damping) {}

    // The step response at t seconds: 0 at the start, 1 at rest.
    double at(double seconds) const;
    // Milliseconds until the swing stays within a thousandth, to the nearest 10.
    int duration() const;
    // The easing at progress 0 to 1 of duration().
    double progress(double progress) const;

    // The easing curve of one spring. An easing curve takes a plain function, so each spring
    // in use is its own instance: response in milliseconds, damping in thousandths.
    template <int responseMs, int dampingPermille>
    static QEasingCurve curve()
    {
        QEasingCurve easing;
        easing.setCustomType(
            [](qreal p) -> qreal { return Spring(responseMs / 1000.0, dampingPermille / 1000.0).progress(p); });
        return easing;
    }

private:
    double m_response;
    double m_damping;
};

} // namespace vorlex
