#include "foundation/Job.h"

#include "foundation/OneShot.h"

#include <mutex>
#include <vector>

namespace vorlex {

struct Job::State {
    explicit State(const CancelToken& parent) : source(parent) {}
    CancelSource source;
    std::mutex mutex;
    bool finished = false;
    bool cancelled = false;
    std::exception_ptr error;
    std::vector<OneShot<>> waiters;

    void finish(bool wasCancelled, std::exception_ptr failure)
    {
        std::vector<OneShot<>> toWake;
        {
            std::lock_guard lock(mutex);
            finished = true;
            cancelled = wasCancelled;
            error = std::move(failure);
            toWake.swap(waiters);
        }
        for (auto& waiter : toWake)
            waiter.resume();
    }
};

Job Job::start(Body body) { return start(CancelToken(), std::move(body)); }

Job Job::start(const CancelToken& parent, Body body)
{
    Job job;
    job.m_state = std::make_shared<State>(parent);
    run(job.m_state, std::move(body));
    return job;
}

void Job::cancel()
{
    if (m_state)
        m_state->source.cancel();
}

bool Job::isFinished() const
{
    if (!m_state)
        return true;
    std::lock_guard lock(m_state->mutex);
    return m_state->finished;
}

bool Job::wasCancelled() const
{
    if (!m_state)
        return false;
    std::lock_guard lock(m_state->mutex);
    return m_state->cancelled;
}

std::exception_ptr Job::error() const
{
    if (!m_state)
        return nullptr;
    std::lock_guard lock(m_state->mutex);
    return m_state->error;
}

QCoro::Task<void> Job::finished() const { return finished(CancelToken()); }

QCoro::Task<void> Job::finished(CancelToken token) const
{
    token.throwIfCancelled();
    if (!m_state)
        co_return;
    OneShot<> shot;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->finished)
            co_return;
        m_state->waiters.push_back(shot);
    }
    // The waiter stays listed until the job ends; resuming it then does nothing.
    auto registration = token.onCancel([shot]() mutable { shot.fail(std::make_exception_ptr(CancelledError())); });
    co_await shot;
}

QCoro::Task<void> Job::run(std::shared_ptr<State> state, Body body)
{
    bool cancelled = false;
    std::exception_ptr failure;
    try {
        co_await body(state->source.token());
    } catch (const CancelledError&) {
        cancelled = true;
    } catch (...) {
        failure = std::current_exception();
    }
    state->finish(cancelled, std::move(failure));
}

} // namespace vorlex
