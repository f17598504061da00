/*
 * Both public exchanges run through one attempt loop, which sends the request on a fresh transfer
 * and sorts the outcome into a failure to throw, a result worth repeating after a wait, or a
 * response to hand back. The streaming form stops at the headers and passes the live transfer on
 * to the byte stream, so a break in its body is not retried. The other form waits for the whole
 * body, so a transient break there repeats the request.
 */
#include "llm/RetryingTransport.h"

#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "llm/ErrorMetric.h"
#include "llm/HTTPTransfer.h"
#include "llm/URLError.h"

#include <QtCore/QLocale>

#include <algorithm>
#include <cmath>
#include <random>

namespace vorlex {
namespace {

using Seconds = std::chrono::duration<double>;
constexpr double kMaxDelaySeconds = 10.0;
// Added after the cap, so the longest wait is 10.5 s.
constexpr double kMaxJitterSeconds = 0.5;

bool isRetryableStatus(int status) { return status == 408 || status == 429 || (status >= 500 && status <= 599); }

// Blanks and tabs only: a line break is not trimmed.
QByteArray trimBlanks(const QByteArray& value)
{
    qsizetype begin = 0;
    qsizetype end = value.size();
    while (begin < end && (value[begin] == ' ' || value[begin] == '\t'))
        ++begin;
    // A value of blanks alone leaves begin equal to end, which gives an empty result.
    while (end > begin && (value[end - 1] == ' ' || value[end - 1] == '\t'))
        --end;
    return value.mid(begin, end - begin);
}

// An HTTP date, "EEE, dd MMM yyyy HH:mm:ss" in English and the zone GMT (or UTC).
std::optional<QDateTime> parseHTTPDate(const QByteArray& text)
{
    const qsizetype lastBlank = text.lastIndexOf(' ');
    if (lastBlank < 0)
        return std::nullopt;
    const QByteArray zone = text.mid(lastBlank + 1);
    if (zone != "GMT" && zone != "UTC")
        return std::nullopt;
    // The C locale reads the English day and month names whatever the user's language is.
    const QDateTime parsed = QLocale::c().toDateTime(QString::fromLatin1(text.left(lastBlank)),
                                                     QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"));
    if (!parsed.isValid())
        return std::nullopt;
    // The parse yields local time; relabelling its fields as UTC keeps the wait from being off by
    // the machine's zone offset.
    return QDateTime(parsed.date(), parsed.time(), Qt::UTC);
}

double jitterSeconds()
{
    // One generator per thread, so overlapping calls need no lock.
    thread_local std::mt19937 generator{std::random_device{}()};
    return std::uniform_real_distribution<double>(0.0, kMaxJitterSeconds)(generator);
}

QCoro::Task<void> retryDelay(int failedAttempt, std::optional<QByteArray> retryAfter, CancelToken token)
{
    Clock& clock = Clock::shared();
    // Computed once, so the logged wait is the one slept: a first failure without Retry-After and
    // 0.3 s of jitter logs attempt 2 after 1.3 s.
    const double seconds = Seconds(retryDelayBeforeJitter(failedAttempt, retryAfter, clock.now())).count()
                           + jitterSeconds();
    logInfo(QStringLiteral("LLM isteği yeniden denenecek (%1. deneme, %2 sn sonra).")
                .arg(failedAttempt + 1)
                .arg(QString::asprintf("%.1f", seconds)));
    countErrorMetric(QStringLiteral("llm_retry"));
    NotificationCenter::shared().post(kLLMRetryScheduled);
    co_await clock.sleep(std::chrono::round<Clock::Duration>(Seconds(seconds)), token);
}

struct Attempt {
    HTTPResponse response;
    std::unique_ptr<HTTPTransfer> transfer;
};

// The attempt loop shared by both exchanges; wholeBody waits for the body, else for the
// headers only.
QCoro::Task<Attempt> sendWithRetry(HTTPRequest request, HTTPSession session, bool wholeBody, CancelToken token)
{
    for (int attempt = 1;; ++attempt) {
        // Request and session are not moved here, since a later round needs them again.
        auto transfer = std::make_unique<HTTPTransfer>(request, session);
        std::optional<URLError> failure;
        try {
            if (wholeBody)
                co_await transfer->waitForEnd(token);
            else
                co_await transfer->waitForHeaders(token);
            // Once headers have arrived, a streamed exchange leaves a failure to the reader of its
            // body; without a response there is nothing to hand back, so it is thrown.
            if (wholeBody || !transfer->hasResponse())
                transfer->throwIfFailed();
        } catch (const URLError& error) {
            // A handler cannot contain co_await, so the error is copied out and dealt with below.
            // Other exception types, cancellation among them, leave the loop at once.
            failure = error;
        }
        if (failure) {
            transfer.reset();
            if (attempt <= 2 && failure->isTransient()) {
                co_await retryDelay(attempt, std::nullopt, token);
                continue;
            }
            throw *failure;
        }
        HTTPResponse response = transfer->response();
        // On the third attempt even a 503 falls through and is returned for the caller to judge.
        if (attempt <= 2 && isRetryableStatus(response.status)) {
            const std::optional<QByteArray> retryAfter = response.header("retry-after");
            // The failed transfer is released before the wait rather than held through it.
            transfer.reset();
            co_await retryDelay(attempt, retryAfter, token);
            continue;
        }
        if (attempt >= 2)
            NotificationCenter::shared().post(kLLMRetryRecovered);
        co_return Attempt{std::move(response), std::move(transfer)};
    }
}

} // namespace

// The base is the floor and the cap the ceiling: after the first failure "0" gives 1 s, "7" gives
// 7 s and "60" gives 10 s; after the second, "2" gives 3 s. A value that is neither a number nor a
// date leaves the base.
Clock::Duration retryDelayBeforeJitter(int failedAttempt, const std::optional<QByteArray>& retryAfter,
                                       const QDateTime& now)
{
    const double base = failedAttempt == 1 ? 1.0 : 3.0;
    double delay = base;
    if (retryAfter) {
        const QByteArray value = trimBlanks(*retryAfter);
        // Qt's parser skips white space at the ends; a line break left by the trim is no number.
        const auto isSpace = [](char c) { return QChar::isSpace(uchar(c)); };
        bool isNumber = false;
        const double number = value.isEmpty() || isSpace(value.front()) || isSpace(value.back())
                                  ? 0.0
                                  : value.toDouble(&isNumber);
        if (isNumber) {
            // A NaN counts as no value.
            if (!std::isnan(number))
                delay = std::min(std::max(base, number), kMaxDelaySeconds);
        } else if (const auto date = parseHTTPDate(value)) {
            // A date already past gives a negative difference, which the base replaces.
            delay = std::min(std::max(base, now.msecsTo(*date) / 1000.0), kMaxDelaySeconds);
        }
    }
    return std::chrono::round<Clock::Duration>(Seconds(delay));
}

QCoro::Task<StreamedResponse> streamWithRetry(HTTPRequest request, HTTPSession session, CancelToken token)
{
    Attempt attempt = co_await sendWithRetry(std::move(request), session, false, token);
    co_return StreamedResponse{std::move(attempt.response), std::make_unique<ByteStream>(std::move(attempt.transfer))};
}

QCoro::Task<DataResponse> dataWithRetry(HTTPRequest request, HTTPSession session, CancelToken token)
{
    Attempt attempt = co_await sendWithRetry(std::move(request), session, true, token);
    co_return DataResponse{std::move(attempt.response), attempt.transfer->readAll()};
}

QCoro::Task<QByteArray> collectBytes(ByteStream& stream, qsizetype limit, CancelToken token)
{
    QByteArray buffer;
    // The last chunk may overshoot: with a limit of 100, two chunks of 60 make 120 bytes, cut to
    // 100 below.
    while (buffer.size() < limit) {
        std::optional<QByteArray> bytes;
        try {
            bytes = co_await stream.read(token);
        } catch (const AppError&) {
            break;
        }
        if (!bytes)
            break;
        buffer += *bytes;
    }
    buffer.truncate(limit);
    co_return buffer;
}

} // namespace vorlex
