#pragma once

#include "foundation/CancelToken.h"
#include "foundation/OneShot.h"

#include <QCoro/QCoroTask>

#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

namespace vorlex {

// An unbounded queue of values between producers on any thread and one consumer that
// awaits them. Closing ends the stream (with an error, if given) once it is drained.
template <typename T>
class AsyncChannel {
    struct State {
        std::mutex mutex;
        std::deque<T> items;
        bool closed = false;
        std::exception_ptr error;
        std::optional<OneShot<std::optional<T>>> waiter;
    };

public:
    AsyncChannel() : m_state(std::make_shared<State>()) {}

    // Ignored once the channel is closed.
    void send(T value)
    {
        std::optional<OneShot<std::optional<T>>> waiter;
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->closed)
                return;
            if (!m_state->waiter) {
                m_state->items.push_back(std::move(value));
                return;
            }
            waiter = std::exchange(m_state->waiter, std::nullopt);
        }
        // The waiter may have been cancelled meanwhile: then the value stays queued.
        if (!waiter->resume(std::optional<T>(value))) {
            std::lock_guard lock(m_state->mutex);
            m_state->items.push_front(std::move(value));
        }
    }

    void close(std::exception_ptr error = nullptr)
    {
        std::optional<OneShot<std::optional<T>>> waiter;
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->closed)
                return;
            m_state->closed = true;
            m_state->error = error;
            waiter = std::exchange(m_state->waiter, std::nullopt);
        }
        if (waiter) {
            if (error)
                waiter->fail(error);
            else
                waiter->resume(std::optional<T>());
        }
    }

    // The next value; no value once the channel is closed and drained (or its error).
    // Throws CancelledError when the token is cancelled while waiting.
    QCoro::Task<std::optional<T>> next(CancelToken token = {})
    {
        token.throwIfCancelled();
        OneShot<std::optional<T>> shot;
        {
            std::lock_guard lock(m_state->mutex);
            if (!m_state->items.empty()) {
                T value = std::move(m_state->items.front());
                m_state->items.pop_front();
                co_return std::optional<T>(std::move(value));
            }
            if (m_state->closed) {
                if (m_state->error)
                    std::rethrow_exception(m_state->error);
                co_return std::nullopt;
            }
            m_state->waiter = shot;
        }
        auto registration = token.onCancel([state = m_state, shot]() mutable {
            if (shot.fail(std::make_exception_ptr(CancelledError()))) {
                std::lock_guard lock(state->mutex);
                if (state->waiter && *state->waiter == shot)
                    state->waiter.reset();
            }
        });
        co_return co_await shot;
    }

private:
    std::shared_ptr<State> m_state;
};

} // namespace vorlex
