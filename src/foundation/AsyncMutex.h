#pragma once

#include "foundation/CancelToken.h"
#include "foundation/OneShot.h"

#include <QCoro/QCoroTask>

#include <deque>
#include <memory>
#include <mutex>

namespace vorlex {

// A lock that coroutines await instead of blocking their thread: holders run one at a time, in
// the order they asked, from any threads with event loops. A waiter whose token is cancelled
// leaves the line with CancelledError.
class AsyncMutex {
    struct State {
        std::mutex mutex;
        bool held = false;
        std::deque<OneShot<>> waiters;
    };

public:
    // Held until destroyed; movable.
    class Lock {
    public:
        Lock(Lock&& other) noexcept : m_state(std::move(other.m_state)) {}
        Lock& operator=(Lock&&) = delete;
        ~Lock()
        {
            if (m_state)
                release(*m_state);
        }

    private:
        friend class AsyncMutex;
        explicit Lock(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        std::shared_ptr<State> m_state;
    };

    AsyncMutex() : m_state(std::make_shared<State>()) {}

    QCoro::Task<Lock> lock(CancelToken token = {})
    {
        token.throwIfCancelled();
        OneShot<> shot;
        {
            std::lock_guard guard(m_state->mutex);
            if (!m_state->held) {
                m_state->held = true;
                co_return Lock(m_state);
            }
            m_state->waiters.push_back(shot);
        }
        auto registration = token.onCancel([shot]() mutable { shot.fail(std::make_exception_ptr(CancelledError())); });
        co_await shot;
        co_return Lock(m_state);
    }

private:
    // Hands the lock to the first waiter still waiting; a cancelled one refuses it.
    static void release(State& state)
    {
        std::lock_guard guard(state.mutex);
        while (!state.waiters.empty()) {
            OneShot<> next = state.waiters.front();
            state.waiters.pop_front();
            if (next.resume())
                return;
        }
        state.held = false;
    }

    std::shared_ptr<State> m_state;
};

} // namespace vorlex
