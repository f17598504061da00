/*
 * Bridges a network reply's signals to a coroutine: finishing, destruction or cancellation settles
 * a one-shot, whichever comes first, and the coroutine resumes from it.
 */
#include "foundation/AwaitReply.h"

#include "foundation/Executor.h"
#include "foundation/OneShot.h"

#include <QtCore/QPointer>
#include <QtNetwork/QNetworkReply>

namespace vorlex {

QCoro::Task<void> awaitReply(QNetworkReply* reply, CancelToken token)
{
    QPointer<QNetworkReply> guard(reply);
    token.throwIfCancelled();
    if (reply->isFinished())
        co_return;
    OneShot<> shot;
    QObject::connect(reply, &QNetworkReply::finished, reply, [shot]() mutable { shot.resume(); });
    QObject::connect(reply, &QObject::destroyed, [shot]() mutable { shot.resume(); });
    // The reply belongs to its thread: abort it there, whichever thread cancels.
    auto registration = token.onCancel([guard, shot]() mutable {
        // Settling comes before aborting: abort() emits finished, whose resume then arrives too
        // late to hide the cancellation.
        if (shot.fail(std::make_exception_ptr(CancelledError())))
            postTo(guard, [guard] {
                if (guard)
                    guard->abort();
            });
    });
    co_await shot;
}

} // namespace vorlex
