/*
 * Work takes two hops, from the clock's callback to the context's thread, and start and cancel
 * both advance the generation that decides whether it still runs.
 */
#include "state/QueuedTimer.h"

#include "foundation/Executor.h"

namespace vorlex {

void QueuedTimer::start(Clock::Duration delay, std::function<void()> work)
{
    cancel();
    m_timer = Clock::shared().schedule(delay, [this, generation = m_generation, work = std::move(work)] {
        postTo(m_context, [this, generation, work] {
            if (generation != m_generation)
                return;
            // Reset before work runs, so that a timer started from inside work is not wiped
            // afterwards.
            m_timer.reset();
            work();
        });
    });
}

void QueuedTimer::cancel()
{
    m_timer.reset();
    ++m_generation;
}

} // namespace vorlex
