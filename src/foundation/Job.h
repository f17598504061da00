#pragma once

#include "foundation/CancelToken.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>

namespace vorlex {

// A started coroutine that can be cancelled and awaited. The body gets the job's token and
// runs at once on the calling thread until its first suspension.
class Job {
public:
    using Body = std::function<QCoro::Task<void>(CancelToken)>;

    Job() = default;
    static Job start(Body body);
    // Starts a job that is also cancelled when parent is.
    static Job start(const CancelToken& parent, Body body);

    void cancel();
    bool isValid() const { return bool(m_state); }
    bool isFinished() const;
    bool wasCancelled() const;
    // The body's failure, when it ended with one other than cancellation.
    std::exception_ptr error() const;

    // Completes when the body has ended, however it ended.
    QCoro::Task<void> finished() const;
    // The same, but throws CancelledError as soon as token is cancelled; the job runs on.
    QCoro::Task<void> finished(CancelToken token) const;

private:
    struct State;
    // Keeps body (and with it any lambda captures) alive in its frame while it runs.
    static QCoro::Task<void> run(std::shared_ptr<State> state, Body body);
    std::shared_ptr<State> m_state;
};

} // namespace vorlex
