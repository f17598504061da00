// The version gate against a local HTTP server standing in for the maker's host.
#include "app/VersionGate.h"
#include "foundation/AppSettings.h"
#include "foundation/Job.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/SettingsStore.h"
#include "support/ManualClock.h"
#include "support/ProviderTestServer.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/TestEnvironment.h"

#include <QtCore/QFile>
#include <QtNetwork/QTcpServer>

using namespace vorlex;
using namespace std::chrono_literals;
using test::ScriptedResponse;
using Level = VersionGate::Level;
using Policy = VersionGate::Policy;

namespace {

// Runs a real VersionGate against a scripted local HTTP server and a clock moved by hand. A test
// queues an answer, runs fetch() or refresh() to its end or lets start() check in the background,
// then reads the outcome from the level, the two cache keys in the settings, the published levels
// and the log. The host is itself a setting, so a test can switch the check off or send it to a
// dead port. Levels reach the tests twice, as gate.level() and through the levelChanged signal,
// which shows whether a repeated result stays silent.
const QString kUnread = QStringLiteral("Sürüm denetimi okunamadı — kapı açık bırakıldı.");

// The gate keeps working on the settings object it is built from, so settings has to be declared
// before gate: members are built in declaration order, whatever the initializer list says.
class VersionGateTest : public testing::Test {
protected:
    VersionGateTest() : settings(test::TemporaryHome::path() + QStringLiteral("/settings.json")), gate(settings)
    {
        // The gate already exists when this is written, and later tests swap the host under the
        // same gate, so the host has to be read at the time of a check and not at construction.
        settings.set(QStringLiteral("versionHost"), JSONValue(server.url(QString()).toString()));
        // Records changes only: a gate that stays at its initial ok leaves the list empty, which
        // several tests rely on.
        QObject::connect(&gate, &VersionGate::levelChanged, [this](Level level) { published.push_back(level); });
    }

    // Flushes first, so lines logged just before the call are in the file. A log that cannot be
    // opened reads as an empty string.
    static QString logText()
    {
        flushLog();
        QFile file(Paths::logFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    static QString blockedLine()
    {
        return QStringLiteral("Sürüm denetimi: build %1 artık desteklenmiyor, uygulama kilitlendi.")
            .arg(VersionGate::currentBuild());
    }

    // A policy that blocks this build and one that asks it to update.
    static Policy blocking() { return {VersionGate::currentBuild() + 1, 0}; }
    // The first number is minimumBuild, the second noticeBuild. At build 100, blocking() is {101,
    // 0} and noticing() is {0, 101}: the build lies below one threshold, and the zero keeps the
    // other out of play.
    static Policy noticing() { return {0, VersionGate::currentBuild() + 1}; }

    // Not passed to the gate, yet time-outs, cache age and the six-hour repeat follow it. Declared
    // first, it is there before the gate and outlives it.
    test::ManualClock clock;
    test::ProviderTestServer server;
    SettingsStore settings;
    VersionGate gate;
    std::vector<Level> published;
};

} // namespace

TEST_F(VersionGateTest, FetchesThePolicyDocument)
{
    server.enqueue(ScriptedResponse::json(200, R"({"minimumBuild": 90, "noticeBuild": 120, "note": "ignored"})"));
    EXPECT_EQ(test::runTask(gate.fetch()), (Policy{90, 120}));
    ASSERT_EQ(server.requests().size(), 1u);
    const test::ReceivedRequest& request = server.requests().front();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/version.json");
    EXPECT_EQ(request.header("x-vorlex"), "1");
    EXPECT_EQ(request.header("cache-control"), "no-cache");
    EXPECT_TRUE(request.body.isEmpty());
}

TEST_F(VersionGateTest, EveryOtherAnswerIsNoPolicy)
{
    // The 404 carries a complete policy, so the status alone must reject it. The last body is
    // valid JSON with both keys and is refused for its size: the padding alone is 70 * 1024 =
    // 71680 bytes.
    const std::vector<std::pair<const char*, ScriptedResponse>> answers = {
        {"304", ScriptedResponse::text(304, "")},
        {"404", ScriptedResponse::json(404, R"({"minimumBuild": 1, "noticeBuild": 1})")},
        {"500", ScriptedResponse::json(500, "{}")},
        {"missing key", ScriptedResponse::json(200, R"({"minimumBuild": 1})")},
        {"bad JSON", ScriptedResponse::json(200, R"({"minimumBuild": 1, "noticeBuild": )")},
        {"not HTTP", ScriptedResponse::rawBytes("SSH-2.0-OpenSSH_9.2\r\n")},
        {"too long", ScriptedResponse::json(200, R"({"minimumBuild": 1, "noticeBuild": 1, "pad": ")"
                                                     + QByteArray(70 * 1024, 'x') + "\"}")},
    };
    for (const auto& [name, answer] : answers) {
        server.enqueue(answer);
        EXPECT_EQ(test::runTask(gate.fetch()), std::nullopt) << name;
    }
    // One request per answer: a failed fetch is not retried within the same call.
    EXPECT_EQ(server.requests().size(), answers.size());
}

TEST_F(VersionGateTest, ATimeOutAfterFifteenSecondsIsNoPolicy)
{
    server.enqueue(ScriptedResponse::noAnswer());
    // The outer optional tells whether the fetch has ended, the inner one what it returned. Empty
    // outside means still waiting; a held nullopt means it ended without a policy.
    std::optional<std::optional<Policy>> result;
    // Started as a job so that the test can move the clock while the fetch is suspended.
    Job job = Job::start([&](CancelToken) -> QCoro::Task<void> { result = co_await gate.fetch(); });
    // The clock may move only once the request is under way, or the 14 and 1 seconds would not be
    // measured against a waiting fetch.
    ASSERT_TRUE(server.waitForRequests(1));
    clock.advance(14s);
    EXPECT_FALSE(result);
    clock.advance(1s);
    ASSERT_TRUE(test::processEventsUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, std::nullopt);
}

TEST_F(VersionGateTest, WithoutAHostNothingIsSentAndTheLogSaysTheCheckIsOff)
{
    for (const char* host : {"", "  "}) {
        settings.set(QStringLiteral("versionHost"), JSONValue(host));
        test::runTask(gate.refresh());
    }
    settings.remove(QStringLiteral("versionHost"));
    test::runTask(gate.refresh());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(gate.level(), Level::ok);
    // Three refreshes ran without a usable host: empty, blank and removed. Each logs the line
    // once.
    EXPECT_EQ(logText().count(QStringLiteral("Sürüm denetimi kapalı: versionHost ayarlanmamış.")), 3);
    EXPECT_FALSE(logText().contains(kUnread)) << "nothing was read, so nothing failed";
    EXPECT_TRUE(published.empty());

    // A cached block still holds while the check is off.
    gate.storePolicy(blocking());
    test::runTask(gate.refresh());
    EXPECT_EQ(gate.level(), Level::blocked);
}

TEST_F(VersionGateTest, AFetchedPolicyIsAppliedAndCached)
{
    server.enqueue(ScriptedResponse::json(200, noticing().encode()));
    test::runTask(gate.refresh());
    EXPECT_EQ(gate.level(), Level::notice);
    EXPECT_EQ(settings.string(QStringLiteral("versionGatePolicy")), QString::fromUtf8(noticing().encode()));
    // The manual clock's time in UTC with milliseconds; cachedPolicy() later judges the age of the
    // cache by this text.
    EXPECT_EQ(settings.string(QStringLiteral("versionGateFetchedAt")), QStringLiteral("2026-01-31T09:15:00.000Z"));
    EXPECT_TRUE(logText().contains(QStringLiteral("Sürüm denetimi: build %1 için güncelleme hatırlatması açıldı.")
                                       .arg(VersionGate::currentBuild())));

    // The same level again: nothing published, nothing logged.
    server.enqueue(ScriptedResponse::json(200, noticing().encode()));
    test::runTask(gate.refresh());
    EXPECT_EQ(published, std::vector<Level>{Level::notice});
    EXPECT_EQ(logText().count(QStringLiteral("güncelleme hatırlatması")), 1);

    // A default policy asks nothing of this build, so the notice is withdrawn and ok is published
    // as a change.
    server.enqueue(ScriptedResponse::json(200, Policy{}.encode()));
    test::runTask(gate.refresh());
    EXPECT_EQ(published, (std::vector<Level>{Level::notice, Level::ok}));
    EXPECT_TRUE(logText().contains(
        QStringLiteral("Sürüm denetimi: bu derleme (build %1) güncel.").arg(VersionGate::currentBuild())));
}

TEST_F(VersionGateTest, TheCacheHoldsForSevenDays)
{
    const QDateTime fetched = clock.now();
    gate.storePolicy(blocking());
    EXPECT_EQ(gate.cachedPolicy(), blocking());
    // Seven days are 7 * 86400 = 604800 seconds. One second less still counts as young; at exactly
    // 604800 the cache has expired.
    clock.setNow(fetched.addSecs(604799));
    EXPECT_EQ(gate.cachedPolicy(), blocking());
    clock.setNow(fetched.addSecs(604800));
    EXPECT_EQ(gate.cachedPolicy(), Policy());

    // Back to the time of the fetch, so that age cannot be why the broken policy text is ignored.
    clock.setNow(fetched);
    settings.set(QStringLiteral("versionGatePolicy"), JSONValue("{"));
    EXPECT_EQ(gate.cachedPolicy(), Policy()) << "an undecodable cache is no cache";
    // Restores a readable policy, which leaves the unreadable time as the one reason for the empty
    // result.
    gate.storePolicy(blocking());
    settings.set(QStringLiteral("versionGateFetchedAt"), JSONValue("yesterday"));
    EXPECT_EQ(gate.cachedPolicy(), Policy());
}

TEST_F(VersionGateTest, ACachedBlockKeepsTheBuildBlockedWhileTheHostIsDown)
{
    const QDateTime fetched = clock.now();
    gate.storePolicy(blocking());
    server.setHandler([](const test::ReceivedRequest&) { return ScriptedResponse::text(503, ""); });

    gate.start();
    EXPECT_EQ(gate.level(), Level::blocked) << "the cache applies before any answer";
    // A failed check leaves the level as it was, so the log line is the sign that the answer has
    // been handled.
    ASSERT_TRUE(test::processEventsUntil([&] { return logText().count(kUnread) == 1; }));
    EXPECT_EQ(gate.level(), Level::blocked);
    EXPECT_EQ(logText().count(blockedLine()), 1);

    // Six hours later the host is still down and the cache still young.
    clock.advance(21600s);
    ASSERT_TRUE(test::processEventsUntil([&] { return logText().count(kUnread) == 2; }));
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(gate.level(), Level::blocked);

    // Seven days after the last good fetch the gate opens.
    clock.setNow(fetched.addDays(7).addSecs(-21600));
    // The clock was put at seven days less six hours, so these 21600 seconds bring the age to
    // exactly 604800, the first moment at which the cached block no longer counts.
    clock.advance(21600s);
    ASSERT_TRUE(test::processEventsUntil([&] { return gate.level() == Level::ok; }));
    EXPECT_EQ(published, (std::vector<Level>{Level::blocked, Level::ok}));
}

TEST_F(VersionGateTest, NoCacheAndNoNetworkLeavesTheGateOpen)
{
    // Lets the system pick a free port and gives it up again, so a connection to it is refused at
    // once instead of running into the time-out.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost);
    const quint16 port = closed.serverPort();
    closed.close();
    settings.set(QStringLiteral("versionHost"), JSONValue(QStringLiteral("http://127.0.0.1:%1").arg(port)));
    gate.start();
    ASSERT_TRUE(test::processEventsUntil([&] { return logText().count(kUnread) == 1; }));
    EXPECT_EQ(gate.level(), Level::ok);
    EXPECT_TRUE(published.empty());
    // The colon matters: the lines about a level begin with "Sürüm denetimi: ", while kUnread goes
    // on without one and so does not match.
    EXPECT_FALSE(logText().contains(QStringLiteral("Sürüm denetimi: ")));
}
