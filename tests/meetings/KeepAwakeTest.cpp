// The recording's keep-awake against logind and the desktop portal of the test's own, each on
// a private bus (the system bus and the session bus of this executable).
#include "KeepAwakePeers.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "meetings/MeetingRecorder.h"
#include "support/PrivateBus.h"
#include "support/PrivateSoundServer.h"
#include "support/RunTask.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

namespace vorlex {
namespace {

// GoogleTest owns the environments and sets them up before the first test; the variables exist
// only to make the registration run at program start.
[[maybe_unused]] testing::Environment* const systemBus = testing::AddGlobalTestEnvironment(new test::PrivateSystemBus);
[[maybe_unused]] testing::Environment* const sessionBus = testing::AddGlobalTestEnvironment(new test::PrivateSessionBus);

class KeepAwakeTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(test::PrivateSoundServer::instance().failure().isEmpty()); }
    // Returns once the start task has finished, so a test can check the peers right after it.
    void start() { test::runTask(recorder.start(QUuid::createUuid(), {}, MeetingRecorder::Content{1})); }

    MeetingRecorder recorder;
};

TEST_F(KeepAwakeTest, HeldWhileRecordingAndGivenBackAtStopAndQuit)
{
    // The peers have to own their names before start() asks for them. They end with this test,
    // which leaves both names without an owner for the next one.
    test::LogindPeer logind(test::PrivateSystemBus::address());
    test::PortalInhibitPeer portal(test::PrivateSessionBus::address());
    ASSERT_TRUE(logind.registered() && portal.registered());

    start();
    ASSERT_EQ(logind.calls.size(), 1);
    EXPECT_EQ(logind.calls[0], (QStringList{QStringLiteral("sleep:idle"), QStringLiteral("Vorlex"),
                                            QStringLiteral("Meeting recording in progress"), QStringLiteral("block")}));
    EXPECT_TRUE(logind.held());
    EXPECT_EQ(portal.open.size(), 1);
    EXPECT_EQ(portal.lastFlags, 4u | 8u) << "suspend and idle";
    EXPECT_EQ(portal.lastReason, QStringLiteral("Meeting recording in progress"));

    ASSERT_TRUE(test::runTask(recorder.stop()));
    EXPECT_FALSE(logind.held());
    // The lock ends as soon as the descriptor is closed, but the portal's Close is a message that
    // arrives only while events are processed, hence the wait.
    EXPECT_TRUE(test::processEventsUntil([&] { return portal.open.isEmpty(); }));

    // A second recording on the same recorder has to ask again, which makes two logind calls in
    // all.
    start();
    EXPECT_TRUE(logind.held());
    recorder.stopForTermination();
    EXPECT_FALSE(logind.held());
    EXPECT_TRUE(test::processEventsUntil([&] { return portal.open.isEmpty(); }));
    EXPECT_EQ(logind.calls.size(), 2);
}

TEST_F(KeepAwakeTest, WithNeitherPeerTheRecordingGoesOn)
{
    start();
    EXPECT_TRUE(recorder.isRecording());
    const std::optional<MeetingRecorder::Result> result = test::runTask(recorder.stop());
    ASSERT_TRUE(result);
    // A refused inhibition must not show up as a failure of the recording; it is only logged.
    EXPECT_EQ(result->failureMessage, std::nullopt);
    flushLog();
    QFile log(Paths::logFile());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString lines = QString::fromUtf8(log.readAll());
    // The message says that sleep could not be prevented; ServiceUnknown is the bus's answer for a
    // name that nobody owns. The next one says that the portal cannot keep the screen on, and only
    // its beginning is compared.
    EXPECT_TRUE(lines.contains(QStringLiteral("Uyku engellenemedi (logind): org.freedesktop.DBus.Error.ServiceUnknown")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Masaüstü portalı ekranı açık tutamıyor: ")));
}

} // namespace
} // namespace vorlex
