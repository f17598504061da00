#include "foundation/OnceGate.h"

#include <atomic>
#include <latch>
#include <thread>

using namespace vorlex;

TEST(OnceGate, ExactlyOneOfManyRacingClaimsWins)
{
    constexpr int kParties = 8;
    for (int round = 0; round < 200; ++round) {
        OnceGate gate;
        std::latch ready(kParties);
        std::atomic<int> winners = 0;
        std::vector<std::thread> parties;
        for (int i = 0; i < kParties; ++i) {
            parties.emplace_back([&] {
                ready.arrive_and_wait();
                if (gate.claim())
                    ++winners;
            });
        }
        for (auto& party : parties)
            party.join();
        ASSERT_EQ(winners, 1) << "round " << round;
        ASSERT_FALSE(gate.claim());
    }
}
