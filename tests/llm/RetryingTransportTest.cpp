#include "metrics/Metrics.h"
#include "foundation/AppError.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/SettingsStore.h"
#include "foundation/NotificationCenter.h"
#include "support/ClientTestKit.h"
#include "llm/RetryingTransport.h"
#include "llm/URLError.h"
#include "support/ManualClock.h"
#include "support/ProviderTestServer.h"
#include "support/RunTask.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>

#include <optional>

using namespace vorlex;
using namespace std::chrono_literals;
using vorlex::test::ManualClock;
using vorlex::test::processEventsUntil;
using vorlex::test::ProviderTestServer;
using vorlex::test::ResponseStream;
using vorlex::test::runTask;
using vorlex::test::ScriptedResponse;
using vorlex::test::urlFailure;

namespace {

// Counts the two retry notifications while it lives.
struct RetryNotifications {
    RetryNotifications()
    {
        NotificationCenter::shared().observe(kLLMRetryScheduled, &context, [this] { ++scheduled; });
        NotificationCenter::shared().observe(kLLMRetryRecovered, &context, [this] { ++recovered; });
    }
    QObject context;
    int scheduled = 0;
    int recovered = 0;
};

// Headers and the start of a body, then the connection is cut. (A request whose reused
// connection is cut before any answer is sent again before any failure shows.)
ScriptedResponse cutMidBody()
{
    return ScriptedResponse::rawBytes("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial");
}

HTTPRequest requestTo(const ProviderTestServer& server)
{
    HTTPRequest request;
    request.url = server.url(QStringLiteral("/v1/messages"));
    request.setHeader("content-type", "application/json");
    request.body = R"({"ask":"once"})";
    return request;
}

// The retries counted among today's error statistics.
int64_t retriesCounted(const ManualClock& clock)
{
    QCoreApplication::sendPostedEvents();
    const Metrics::Bucket& bucket = Metrics::shared().bucket();
    // A count on a new day starts a new bucket.
    if (bucket.day != Metrics::dayKey(clock.now()))
        return 0;
    const auto it = bucket.errors.find(QStringLiteral("llm_retry"));
    return it == bucket.errors.end() ? 0 : it->second;
}

// Waits for the announced retry number n, checks that the wait lasts at least base and at most
// base plus the half second of jitter, and lets it pass.
void passRetryWait(ManualClock& clock, const RetryNotifications& notes, int n, Clock::Duration base)
{
    ASSERT_TRUE(processEventsUntil([&] { return notes.scheduled == n; })) << "retry " << n << " was not announced";
    // Each count arms the statistics' save timer on the clock; saving now leaves the wait alone.
    QCoreApplication::sendPostedEvents();
    Metrics::shared().save();
    ASSERT_EQ(clock.pendingTimers(), 1) << "only the retry wait is armed";
    clock.advance(base - 1ms);
    ASSERT_EQ(clock.pendingTimers(), 1) << "the wait after retry " << n << " ended before " << base.count() << " ms";
    clock.advance(501ms);
    ASSERT_NE(clock.pendingTimers(), 1) << "the wait after retry " << n << " outlasted its jitter";
}

struct Answer {
    int status;
    std::optional<QByteArray> retryAfter;
};

struct RetryCase {
    const char* name;
    std::vector<Answer> answers;
    std::vector<Clock::Duration> waits; // the base of each announced wait
    int finalStatus;
    int recovered;
};

// With the usage statistics on, so that each announced retry is counted.
class RetryingTransport : public testing::Test {
protected:
    void SetUp() override { SettingsStore::shared().set(QStringLiteral("analyticsEnabled"), JSONValue(true)); }
};

} // namespace

TEST_F(RetryingTransport, RetriesStatusesWithAnnouncedWaitsInBothExchanges)
{
    const QDateTime start(QDate(2026, 1, 31), QTime(9, 15), Qt::UTC);
    const QByteArray fiveSecondsAhead = "Sat, 31 Jan 2026 09:15:05 GMT";
    const std::vector<RetryCase> cases = {
        {"400 is returned at once", {{400, {}}}, {}, 400, 0},
        {"three 500s return the third", {{500, {}}, {500, {}}, {500, {}}}, {1s, 3s}, 500, 1},
        {"500 then 200", {{500, {}}, {200, {}}}, {1s}, 200, 1},
        {"503 then 400 is handed back with recovered", {{503, {}}, {400, {}}}, {1s}, 400, 1},
        {"408 and 529 are retried", {{408, {}}, {529, {}}, {200, {}}}, {1s, 3s}, 200, 1},
        {"Retry-After 30 is capped at 10 s", {{429, "30"}, {200, {}}}, {10s}, 200, 1},
        {"Retry-After 0 keeps the base", {{429, "0"}, {200, {}}}, {1s}, 200, 1},
        {"the second base is the floor", {{429, {}}, {429, " 2 "}, {200, {}}}, {1s, 3s}, 200, 1},
        {"an HTTP date five seconds ahead", {{503, fiveSecondsAhead}, {200, {}}}, {5s}, 200, 1},
        {"nan counts as no value", {{503, "nan"}, {200, {}}}, {1s}, 200, 1},
    };
    for (const bool streamed : {false, true}) {
        for (const RetryCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (streamed ? " (streamed)" : " (one-shot)"));
            ManualClock clock(start);
            ProviderTestServer server;
            RetryNotifications notes;
            const int64_t countedBefore = retriesCounted(clock);
            for (const Answer& answer : c.answers) {
                auto response = ScriptedResponse::json(answer.status, R"({"n":)" + QByteArray::number(answer.status) + "}");
                if (answer.retryAfter)
                    response.header("Retry-After", *answer.retryAfter);
                server.enqueue(response);
            }
            // Named, so the closure outlives the coroutine that refers to its captures.
            auto run = [&]() -> QCoro::Task<std::pair<int, QByteArray>> {
                if (!streamed) {
                    DataResponse reply = co_await dataWithRetry(requestTo(server), HTTPSession());
                    co_return std::pair(reply.response.status, reply.body);
                }
                StreamedResponse reply = co_await streamWithRetry(requestTo(server), HTTPSession());
                co_return std::pair(reply.response.status, co_await collectBytes(*reply.body, 1000));
            };
            auto exchange = run();
            for (size_t i = 0; i < c.waits.size(); ++i) {
                ASSERT_TRUE(server.waitForRequests(i + 1));
                passRetryWait(clock, notes, int(i + 1), c.waits[i]);
            }
            const auto [status, body] = runTask(std::move(exchange));
            EXPECT_EQ(status, c.finalStatus);
            EXPECT_EQ(body, R"({"n":)" + QByteArray::number(c.finalStatus) + "}");
            EXPECT_EQ(server.requests().size(), c.answers.size());
            EXPECT_EQ(notes.scheduled, int(c.waits.size()));
            EXPECT_EQ(retriesCounted(clock) - countedBefore, int64_t(c.waits.size()));
            EXPECT_EQ(notes.recovered, c.recovered);
            for (const auto& request : server.requests()) {
                EXPECT_EQ(request.body, R"({"ask":"once"})");
                EXPECT_EQ(request.header("content-type"), "application/json");
            }
        }
    }
}

TEST_F(RetryingTransport, RetriesALostConnectionThenRecovers)
{
    ManualClock clock;
    ProviderTestServer server;
    RetryNotifications notes;
    server.enqueue(cutMidBody());
    server.enqueue(ScriptedResponse::json(200, "{}"));
    auto exchange = dataWithRetry(requestTo(server), HTTPSession());
    ASSERT_TRUE(server.waitForRequests(1));
    passRetryWait(clock, notes, 1, 1s);
    const DataResponse reply = runTask(std::move(exchange));
    EXPECT_EQ(reply.response.status, 200);
    EXPECT_EQ(notes.recovered, 1);

    flushLog();
    QFile log(Paths::logFile());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QRegularExpression announced(
        QStringLiteral(R"(\[INFO\] LLM isteği yeniden denenecek \(2\. deneme, 1\.[0-5] sn sonra\)\.\n)"));
    EXPECT_TRUE(announced.match(QString::fromUtf8(log.readAll())).hasMatch());
}

TEST_F(RetryingTransport, GivesUpOnTheThirdNetworkFailure)
{
    ManualClock clock;
    ProviderTestServer server;
    RetryNotifications notes;
    const int64_t countedBefore = retriesCounted(clock);
    for (int i = 0; i < 3; ++i)
        server.enqueue(cutMidBody());
    auto exchange = dataWithRetry(requestTo(server), HTTPSession());
    ASSERT_TRUE(server.waitForRequests(1));
    passRetryWait(clock, notes, 1, 1s);
    ASSERT_TRUE(server.waitForRequests(2));
    passRetryWait(clock, notes, 2, 3s);
    EXPECT_EQ(urlFailure(std::move(exchange)), URLError::Code::networkConnectionLost)
        << "a third network failure must be thrown";
    EXPECT_EQ(server.requests().size(), 3u);
    EXPECT_EQ(retriesCounted(clock) - countedBefore, 2) << "network failures count like statuses";
    EXPECT_EQ(notes.recovered, 0);
}

TEST_F(RetryingTransport, ConnectionRefusedIsRetriedAsCannotConnect)
{
    ManualClock clock;
    RetryNotifications notes;
    HTTPRequest request;
    {
        ProviderTestServer closed;
        request = requestTo(closed);
    }
    auto exchange = dataWithRetry(request, HTTPSession());
    passRetryWait(clock, notes, 1, 1s);
    passRetryWait(clock, notes, 2, 3s);
    EXPECT_EQ(urlFailure(std::move(exchange)), URLError::Code::cannotConnectToHost)
        << "a refused connection must be thrown after the retries";
}

TEST_F(RetryingTransport, IdleLimitEndsASilentServerAsATimeOutWithoutRetry)
{
    ManualClock clock;
    ProviderTestServer server;
    RetryNotifications notes;
    server.enqueue(ScriptedResponse::noAnswer());
    auto exchange = dataWithRetry(requestTo(server), HTTPSession(20s, 900s));
    ASSERT_TRUE(server.waitForRequests(1));
    clock.advance(19s);
    EXPECT_EQ(clock.pendingTimers(), 2) << "the exchange still runs before its idle limit";
    clock.advance(1s);
    try {
        runTask(std::move(exchange));
        FAIL() << "a silent server must time out";
    } catch (const URLError& error) {
        EXPECT_EQ(error.code(), URLError::Code::timedOut);
        EXPECT_FALSE(error.isTransient());
    }
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(notes.scheduled, 0);
}

TEST_F(RetryingTransport, BytesResetTheIdleLimitButNotTheWholeTransferLimit)
{
    ManualClock clock;
    ProviderTestServer server;
    auto stream = std::make_shared<ResponseStream>();
    server.enqueue(ScriptedResponse::live(stream));
    std::vector<QByteArray> lines;
    std::optional<URLError> failure;
    auto read = [&]() -> QCoro::Task<void> {
        StreamedResponse reply = co_await streamWithRetry(requestTo(server), HTTPSession(10s, 30s));
        try {
            while (auto line = co_await reply.body->readLine())
                lines.push_back(*line);
        } catch (const URLError& error) {
            failure = error;
        }
    };
    auto reader = read();
    for (int i = 0; i < 4; ++i) {
        stream->write(": keep-alive " + QByteArray::number(i) + "\n");
        ASSERT_TRUE(processEventsUntil([&] { return lines.size() == size_t(i + 1); }));
        ASSERT_FALSE(failure) << "failed after " << i * 8 << " s although bytes kept coming";
        clock.advance(8s);
    }
    runTask(std::move(reader));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), URLError::Code::timedOut);
    EXPECT_TRUE(processEventsUntil([&] { return stream->peerClosed(); }));
}

TEST_F(RetryingTransport, AnAnswerThatIsNotHTTPIsNotRetried)
{
    RetryNotifications notes;
    HTTPRequest request;
    request.method = "GET";
    request.url = QUrl(QStringLiteral("data:text/plain,hello"));
    try {
        runTask(dataWithRetry(request, HTTPSession()));
        FAIL() << "a non-HTTP answer must fail";
    } catch (const URLError&) {
        FAIL() << "a non-HTTP answer is no transport failure";
    } catch (const AppError& error) {
        EXPECT_EQ(error.message(), Localization::shared().string(QStringLiteral("error.api.noResponse")));
    }
    EXPECT_EQ(notes.scheduled, 0);
}

TEST_F(RetryingTransport, CancellingDuringTheRetryWaitThrowsCancellation)
{
    ManualClock clock;
    ProviderTestServer server;
    RetryNotifications notes;
    server.enqueue(ScriptedResponse::json(503, "{}"));
    CancelSource cancel;
    auto exchange = dataWithRetry(requestTo(server), HTTPSession(), cancel.token());
    ASSERT_TRUE(processEventsUntil([&] { return notes.scheduled == 1; }));
    cancel.cancel();
    EXPECT_THROW(runTask(std::move(exchange)), CancelledError);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(RetryingTransport, CollectBytesStopsAtTheLimitAtTheEndOrAtAFailure)
{
    ManualClock clock;
    auto failing = ScriptedResponse::chunks({{"abc"}});
    failing.end = ScriptedResponse::End::Drop;
    struct Case {
        const char* name;
        ScriptedResponse response;
        qsizetype limit;
        QByteArray expected;
    };
    const std::vector<Case> cases = {
        {"ten bytes, limit 4", ScriptedResponse::text(200, "0123456789"), 4, "0123"},
        {"two bytes, limit 4", ScriptedResponse::text(200, "01"), 4, "01"},
        {"fails after three", failing, 4, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProviderTestServer server;
        server.enqueue(c.response);
        auto collect = [&]() -> QCoro::Task<QByteArray> {
            StreamedResponse reply = co_await streamWithRetry(requestTo(server), HTTPSession());
            co_return co_await collectBytes(*reply.body, c.limit);
        };
        EXPECT_EQ(runTask(collect()), c.expected);
    }
}
