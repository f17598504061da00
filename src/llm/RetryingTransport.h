#pragma once

#include "foundation/CancelToken.h"
#include "foundation/Clock.h"
#include "llm/ByteStream.h"
#include "llm/HTTPRequest.h"
#include "llm/HTTPSession.h"

#include <QCoro/QCoroTask>
#include <QtCore/QByteArray>
#include <QtCore/QDateTime>

#include <memory>
#include <optional>

namespace vorlex {

// Posted on NotificationCenter before each announced wait, and when a response is handed back
// after at least one retry.
inline const QString kLLMRetryScheduled = QStringLiteral("vorlex.llmRetryScheduled");
inline const QString kLLMRetryRecovered = QStringLiteral("vorlex.llmRetryRecovered");

struct StreamedResponse {
    HTTPResponse response;
    std::unique_ptr<ByteStream> body;
};

struct DataResponse {
    HTTPResponse response;
    QByteArray body;
};

// Every cloud model request goes through one of these two. A request is sent at most three
// times: statuses 408, 429 and 5xx and transient network failures (connection lost, cannot
// connect, cannot find the host) are retried after an announced wait of 1 s, then 3 s (or the
// server's Retry-After up to 10 s), plus up to 0.5 s of jitter. After the last attempt any
// status is handed back. Other failures are thrown at once: URLError (timedOut for our own
// time-outs), AppError "error.api.noResponse" when the answer was not HTTP, CancelledError.
// streamWithRetry returns once the headers arrived; read the body from the stream.
QCoro::Task<StreamedResponse> streamWithRetry(HTTPRequest request, HTTPSession session, CancelToken token = {});
QCoro::Task<DataResponse> dataWithRetry(HTTPRequest request, HTTPSession session, CancelToken token = {});

// Up to limit bytes of the stream; a read failure ends the reading with the bytes so far.
// Only cancellation is thrown.
QCoro::Task<QByteArray> collectBytes(ByteStream& stream, qsizetype limit, CancelToken token = {});

// The wait after the failed attempt (1 or 2) before its jitter: the base of 1 s or 3 s, or the
// Retry-After value (seconds or an HTTP date) when larger, at most 10 s.
Clock::Duration retryDelayBeforeJitter(int failedAttempt, const std::optional<QByteArray>& retryAfter,
                                       const QDateTime& now);

} // namespace vorlex
