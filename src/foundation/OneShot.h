#pragma once

#include "foundation/Executor.h"

#include <QtCore/QPointer>

#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <variant>

namespace vorlex {

// A continuation resumed exactly once: several racing paths (a reply, a time-out, a
// cancellation) may try to complete it, from any thread; the first wins and the rest are
// told they lost. The awaiting coroutine always resumes on its own thread, never inline
// inside the completing call. Copies share one state; await it once.
template <typename T = void>
class OneShot {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    struct State {
        std::mutex mutex;
        bool done = false;
        std::optional<Stored> value;
        std::exception_ptr error;
        std::coroutine_handle<> waiter;
        QPointer<QObject> context;
    };

public:
    OneShot() : m_state(std::make_shared<State>()) {}

    template <typename U = T>
        requires(!std::is_void_v<U>)
    bool resume(U value)
    {
        return complete([&](State& s) { s.value.emplace(std::move(value)); });
    }
    template <typename U = T>
        requires std::is_void_v<U>
    bool resume()
    {
        return complete([](State& s) { s.value.emplace(); });
    }
    bool fail(std::exception_ptr error)
    {
        return complete([&](State& s) { s.error = std::move(error); });
    }

    // Copies of one OneShot compare equal.
    bool operator==(const OneShot& other) const { return m_state == other.m_state; }

    bool isDone() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->done;
    }

    struct Awaiter {
        std::shared_ptr<State> state;

        bool await_ready() const
        {
            std::lock_guard lock(state->mutex);
            return state->done;
        }
        bool await_suspend(std::coroutine_handle<> handle) const
        {
            QObject* context = currentThreadContext();
            std::lock_guard lock(state->mutex);
            if (state->done)
                return false;
            state->waiter = handle;
            state->context = context;
            return true;
        }
        T await_resume() const
        {
            if (state->error)
                std::rethrow_exception(state->error);
            if constexpr (!std::is_void_v<T>)
                return std::move(*state->value);
        }
    };

    Awaiter operator co_await() const { return Awaiter{m_state}; }

private:
    template <typename Fill>
    bool complete(Fill fill)
    {
        std::coroutine_handle<> waiter;
        QPointer<QObject> context;
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->done)
                return false;
            m_state->done = true;
            fill(*m_state);
            waiter = std::exchange(m_state->waiter, nullptr);
            context = m_state->context;
        }
        if (waiter)
            postTo(context, [waiter] { waiter.resume(); });
        return true;
    }

    std::shared_ptr<State> m_state;
};

} // namespace vorlex
