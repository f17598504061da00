#pragma once

#include "foundation/CancelToken.h"
#include "foundation/OneShot.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <type_traits>

namespace vorlex {

// Runs blocking file work (decoding images, reading PDFs, text recognition) on a worker thread
// and resumes the caller on its own thread (which runs an event loop: the main thread or a
// SerialQueue) with the result or the exception. Cancelling the
// token resumes the caller at once with CancelledError; the work, handed the same token, stops
// at its next check and its result is dropped.
namespace BackgroundWork {

void start(std::function<void()> work);

template <typename Fn>
auto run(Fn fn, CancelToken token) -> QCoro::Task<std::invoke_result_t<Fn, const CancelToken&>>
{
    using R = std::invoke_result_t<Fn, const CancelToken&>;
    token.throwIfCancelled();
    OneShot<R> shot;
    const CancelRegistration cancelled =
        token.onCancel([shot]() mutable { shot.fail(std::make_exception_ptr(CancelledError())); });
    start([shot, fn = std::move(fn), token]() mutable {
        try {
            shot.resume(fn(token));
        } catch (...) {
            shot.fail(std::current_exception());
        }
    });
    co_return co_await shot;
}

} // namespace BackgroundWork
} // namespace vorlex
