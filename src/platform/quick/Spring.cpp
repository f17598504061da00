#include "platform/quick/Spring.h"

#include <cmath>

namespace vorlex {

double Spring::at(double seconds) const
{
    const double omega = 2 * M_PI / m_response;
    const double root = std::sqrt(1 - m_damping * m_damping);
    const double decay = std::exp(-m_damping * omega * seconds);
    return 1 - decay * (std::cos(omega * root * seconds) + m_damping / root * std::sin(omega * root * seconds));
}

int Spring::duration() const
{
    // The swing's envelope, e^(-ζωt) / √(1 - ζ²), falls to a thousandth.
    const double omega = 2 * M_PI / m_response;
    const double seconds = std::log(1000 / std::sqrt(1 - m_damping * m_damping)) / (m_damping * omega);
    return int(std::lround(seconds * 100)) * 10;
}

double Spring::progress(double progress) const
{
    if (progress >= 1)
        return 1;
    const double end = duration() / 1000.0;
    return at(progress * end) / at(end);
}

} // namespace vorlex
