/*
 * Delays a handler until no restart has come for the whole limit. A non-null m_timer means a
 * wake-up is pending, and due decides whether it came early.
 */
#include "foundation/RestartableTimeout.h"

namespace vorlex {

RestartableTimeout::RestartableTimeout(Clock::Duration limit, std::function<void()> onTimeout)
    : m_limit(limit), m_onTimeout(std::move(onTimeout))
{
}

RestartableTimeout::~RestartableTimeout() = default;

void RestartableTimeout::restart()
{
    m_deadline = Clock::shared().monotonic() + m_limit;
    if (!m_timer)
        arm(m_limit);
}

void RestartableTimeout::cancel()
{
    m_timer.reset();
}

void RestartableTimeout::arm(Clock::Duration delay)
{
    m_timer = Clock::shared().schedule(delay, [this] { due(); });
}

void RestartableTimeout::due()
{
    const Clock::Duration left = m_deadline - Clock::shared().monotonic();
    if (left > Clock::Duration(0)) {
        // With a limit of 10 s and a restart at 4 s, the wake-up at 10 s finds 4 s left.
        arm(left);
        return;
    }
    // Cleared first, so that a restart from the handler arms a new timer.
    m_timer.reset();
    // The handler may destroy this object: nothing is touched after it.
    const std::function<void()> onTimeout = m_onTimeout;
    onTimeout();
}

} // namespace vorlex
