#pragma once

#include <mutex>

namespace vorlex {

// Lets exactly one of several racing parties win, from any threads: the winner resumes the
// continuation the gate guards, and every loser drops its result.
class OnceGate {
public:
    OnceGate() = default;
    OnceGate(const OnceGate&) = delete;
    OnceGate& operator=(const OnceGate&) = delete;

    // True for the first caller only.
    bool claim();

private:
    std::mutex m_lock;
    bool m_claimed = false;
};

} // namespace vorlex
