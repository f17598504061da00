/*
 * Runs Metrics against a scripted HTTP server and checks what is posted, what stays queued after
 * each kind of answer, and when the open day goes out again. The fixture stores the server's
 * address as metricsHost, so a started Metrics finds its endpoint in the settings. Tests then wait
 * in settled(), which pumps the event loop, while timeouts and resends come due when a test
 * advances the manual clock.
 */
#include "MetricsFixture.h"

#include "support/ProviderTestServer.h"
#include "support/RunTask.h"

using namespace vorlex;
using namespace std::chrono_literals;
using test::processEventsUntil;
using test::ScriptedResponse;

namespace {

class MetricsSendTest : public test::MetricsTest {
protected:
    MetricsSendTest()
    {
        // The endpoint takes every packet unless a test scripts another answer.
        server.setHandler([](const test::ReceivedRequest&) { return ScriptedResponse::text(200, ""); });
        settings.set(QStringLiteral("metricsHost"), JSONValue(baseUrl()));
    }

    QString baseUrl() const { return server.url(QString()).toString(); }

    // Waits for the server to have seen count requests and the send run to be over.
    bool settled(size_t count)
    {
        // The request count alone is reached before the answer has been handled, when the packet
        // is still queued, so the end of the run is awaited too. A test must have called make()
        // first, because metrics is dereferenced here.
        return processEventsUntil([&] { return server.requests().size() >= count && !metrics->isSending(); });
    }

    // An install that has already announced itself, with days waiting in the queue.
    void queueDays(int days)
    {
        // With no endpoint the closed days pile up instead of leaving. The stored ID and the
        // January first day keep the first-launch announcement out of the queue, so its size
        // equals the number of days.
        settings.remove(QStringLiteral("metricsHost"));
        settings.set(QStringLiteral("metricsInstallID"), JSONValue("0F8FAD5B-D9CB-469F-A165-70867728950E"));
        settings.set(QStringLiteral("metricsFirstSeen"), JSONValue("2026-01-01"));
        make().start();
        // Each 24 h step from 09:15 crosses one midnight and so closes one day.
        for (int day = 0; day < days; ++day)
            clock.advance(24h);
        ASSERT_EQ(metrics->queuedPackets().size(), size_t(days));
        settings.set(QStringLiteral("metricsHost"), JSONValue(baseUrl()));
    }

    test::ProviderTestServer server;
};

} // namespace

TEST_F(MetricsSendTest, FirstLaunchPostsItsPacketToTheEndpoint)
{
    Metrics& m = make();
    m.start();
    ASSERT_TRUE(settled(1));
    const auto& request = server.requests().front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/e");
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(request.header("x-vorlex"), "1");
    const JSONValue body = JSONValue::parse(request.body);
    EXPECT_EQ(text(body, "iid"), m.installID().value_or(QString()));
    EXPECT_EQ(text(body, "day"), Metrics::dayKey(clock.now()));

    EXPECT_TRUE(m.queuedPackets().empty());
    // The stored queue must be empty as well, or a later launch would load the packet and post it
    // again.
    EXPECT_EQ(JSONValue::parse(readFile(metricsFile())).member("queue")->jsonString(), "[]");
    EXPECT_EQ(logText().count(QStringLiteral("Anonim istatistik gönderildi (1 gün).")), 1);
}

TEST_F(MetricsSendTest, BadRequestDropsAPacketAndAServerErrorStopsTheRun)
{
    queueDays(3);
    server.enqueue(ScriptedResponse::text(400, ""));
    server.enqueue(ScriptedResponse::text(503, ""));
    metrics->flush();
    ASSERT_TRUE(settled(2));
    EXPECT_EQ(server.requests().size(), 2u) << "the run ends at the 503";
    const std::vector<JSONValue> left = metrics->queuedPackets();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(JSONValue::parse(server.requests()[1].body), left.front()) << "the 503 packet waits at the head";
    // The packet refused with 400 has left the queue, and the log counts it as the run's one day.
    EXPECT_EQ(logText().count(QStringLiteral("Anonim istatistik gönderildi (1 gün).")), 1);

    // The scripted answers are used up, so the handler's 200 meets both remaining packets: 2
    // earlier requests + 2 = 4.
    metrics->flush();
    ASSERT_TRUE(settled(4));
    EXPECT_TRUE(metrics->queuedPackets().empty());
    EXPECT_EQ(logText().count(QStringLiteral("Anonim istatistik gönderildi (2 gün).")), 1);
}

TEST_F(MetricsSendTest, UnansweredRequestTimesOutAndThePacketStays)
{
    server.hold();
    Metrics& m = make();
    m.start();
    // settled() cannot serve here: while the server holds its answer, isSending() stays true.
    ASSERT_TRUE(processEventsUntil([&] { return server.requests().size() == 1; }));
    clock.advance(20s);
    ASSERT_TRUE(settled(1));
    EXPECT_EQ(m.queuedPackets().size(), 1u);
    server.release();
}

TEST_F(MetricsSendTest, SwitchingOffDuringASendKeepsNothingAndAllowsALaterStart)
{
    server.hold();
    Metrics& m = make();
    m.start();
    const QString firstID = m.installID().value_or(QString());
    ASSERT_TRUE(processEventsUntil([&] { return server.requests().size() == 1; }));

    settings.set(QStringLiteral("analyticsEnabled"), JSONValue(false));
    m.disableAndErase();
    // The held answer is let go after the erase, so a late reply must neither restore the queue or
    // file nor log a send.
    server.release();
    ASSERT_TRUE(settled(1));
    EXPECT_TRUE(m.queuedPackets().empty());
    EXPECT_FALSE(QFile::exists(metricsFile()));
    EXPECT_FALSE(logText().contains(QStringLiteral("gönderildi")));

    settings.set(QStringLiteral("analyticsEnabled"), JSONValue(true));
    m.start();
    ASSERT_TRUE(settled(2));
    // The erase dropped the old ID, so the new start makes another one and announces it as the
    // second request.
    EXPECT_NE(m.installID(), firstID);
    EXPECT_EQ(text(JSONValue::parse(server.requests()[1].body), "iid"), m.installID().value_or(QString()));
    EXPECT_TRUE(m.queuedPackets().empty());
}

TEST_F(MetricsSendTest, FirstDaysSendTheOpenDayOnlyWhenItChanged)
{
    Metrics& m = make();
    m.start();
    ASSERT_TRUE(settled(1));

    m.increment(Metrics::Counter::runs, QStringLiteral("chat"));
    clock.advance(300s);
    ASSERT_TRUE(settled(2));
    EXPECT_EQ(*JSONValue::parse(server.requests()[1].body).member("runs"), JSONValue::object({{"chat", 1}}));

    clock.advance(300s);
    EXPECT_EQ(server.requests().size(), 2u) << "nothing changed";

    m.increment(Metrics::Counter::runs, QStringLiteral("chat"));
    clock.advance(300s);
    ASSERT_TRUE(settled(3));
    // The packet carries the day's running total, 2, not the one run added since the last send.
    EXPECT_EQ(*JSONValue::parse(server.requests()[2].body).member("runs"), JSONValue::object({{"chat", 2}}));
}

TEST_F(MetricsSendTest, WithoutAnEndpointNothingIsSent)
{
    settings.remove(QStringLiteral("metricsHost"));
    Metrics& m = make();
    m.start();
    m.increment(Metrics::Counter::runs, QStringLiteral("chat"));
    // Half an hour spans six of the 300 s intervals after which a changed open day would go out.
    clock.advance(30min);
    // Neither an address that is none nor plain http to another machine.
    for (const char* host : {"not a url", "http://example.org"}) {
        settings.set(QStringLiteral("metricsHost"), JSONValue(host));
        m.flush();
        QCoreApplication::processEvents();
        EXPECT_FALSE(m.isSending()) << host;
    }
    EXPECT_EQ(m.queuedPackets().size(), 1u);
    EXPECT_TRUE(server.requests().empty());
}
