#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace vorlex::test {

// Thrown when a task did not finish within its deadline.
class DeadlineExceeded : public std::runtime_error {
public:
    DeadlineExceeded() : std::runtime_error("task did not finish before its deadline") {}
};

namespace detail {
template <typename T>
struct Outcome {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
    bool done = false;
    QEventLoop* loop = nullptr;
};

// Shares the outcome, so a task that outlives its deadline writes nowhere it should not.
template <typename T>
QCoro::Task<void> drive(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome->value = true;
        } else {
            outcome->value = co_await std::move(task);
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
    if (outcome->loop)
        outcome->loop->quit();
}
} // namespace detail

// Runs the event loop until task ends and returns its result, rethrowing its exception. The
// deadline is real time and only a safety net against a hang, generous for a loaded machine under
// the sanitizers: tests wait on a manual clock.
template <typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds deadline = std::chrono::seconds(60))
{
    auto outcome = std::make_shared<detail::Outcome<T>>();
    detail::drive(std::move(task), outcome);
    if (!outcome->done) {
        QEventLoop loop;
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
        outcome->loop = &loop;
        guard.start(deadline);
        loop.exec();
        outcome->loop = nullptr;
        if (!outcome->done)
            throw DeadlineExceeded();
    }
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome->value);
}

// Runs the event loop until pred holds; false when the real-time deadline passed first.
template <typename Pred>
bool processEventsUntil(Pred pred, std::chrono::milliseconds deadline = std::chrono::seconds(60))
{
    QEventLoop loop;
    const auto start = std::chrono::steady_clock::now();
    while (!pred()) {
        if (std::chrono::steady_clock::now() - start > deadline)
            return false;
        loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

// Like processEventsUntil, but blocks for events (woken at least every 50 ms): events that came
// from the X server behind a reply are read only by a wait that blocks.
template <typename Pred>
bool processEventsBlockingUntil(Pred pred, std::chrono::milliseconds deadline = std::chrono::seconds(60))
{
    const QDeadlineTimer until(deadline);
    QTimer wake;
    wake.start(50);
    while (!pred()) {
        if (until.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace vorlex::test
