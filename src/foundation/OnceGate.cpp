/*
 * Tests and sets one flag under a lock, so two callers cannot both win.
 */
#include "foundation/OnceGate.h"

namespace vorlex {

bool OnceGate::claim()
{
    std::lock_guard guard(m_lock);
    if (m_claimed)
        return false;
    m_claimed = true;
    return true;
}

} // namespace vorlex
