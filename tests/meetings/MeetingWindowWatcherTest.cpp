#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "meetings/MeetingDetector.h"
#include "meetings/MeetingWindowWatcher.h"
#include "platform/x11/X11Connection.h"
#include "support/ScopedEnvironment.h"
#include "support/WindowFixture.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

namespace vorlex {
namespace {

using test::WindowFixture;
using Changes = std::vector<std::optional<QString>>;

const QString kZoom = QStringLiteral("us.zoom.xos");
const QString kTeams = QStringLiteral("com.microsoft.teams2");

// On the desktop that MeetingDetectorTest.cpp registers for the executable.

// The changes heard once the X server has sent every event of what the fixtures did so far.
Changes heard(Changes& changes)
{
    X11Connection::shared()->sync();
    return std::exchange(changes, {});
}

TEST(MeetingWindowWatcher, ReportsNewWindowsTitlesAndLaunchesOfCandidates)
{
    auto zoom = WindowFixture::start(QStringLiteral("zoom"));
    auto other = WindowFixture::start(QStringLiteral("xterm"));
    ASSERT_TRUE(zoom && other);
    const uint32_t lobby = zoom->open(QStringLiteral("zoom"), QStringLiteral("zoom"), QStringLiteral("Zoom"));
    const uint32_t shell = other->open(QStringLiteral("xterm"), QStringLiteral("XTerm"), QStringLiteral("bash"));
    ASSERT_TRUE(lobby && shell);

    MeetingWindowWatcher watcher;
    Changes changes;
    watcher.onChange = [&](const std::optional<QString>& bundleID) { changes.push_back(bundleID); };
    watcher.start(MeetingDetector::supportedBundleIDs());

    // One title change is one call, though the toolkit set both names.
    ASSERT_TRUE(zoom->setTitle(lobby, QStringLiteral("Zoom Meeting")));
    EXPECT_EQ(heard(changes), Changes{kZoom});
    ASSERT_TRUE(other->setTitle(shell, QStringLiteral("zoom meeting notes")));
    EXPECT_EQ(heard(changes), Changes{});

    ASSERT_NE(zoom->open(QStringLiteral("zoom"), QStringLiteral("zoom"), QStringLiteral("Zoom Meeting")), 0u);
    EXPECT_EQ(heard(changes), Changes{kZoom});

    // A launch is observed from its first window on: its later titles are heard too.
    auto teams = WindowFixture::start(QStringLiteral("teams-for-linux"));
    ASSERT_NE(teams, nullptr);
    const uint32_t call = teams->open(QStringLiteral("teams-for-linux"), QStringLiteral("teams-for-linux"),
                                      QStringLiteral("Chat | Microsoft Teams"));
    ASSERT_NE(call, 0u);
    EXPECT_EQ(heard(changes), Changes{kTeams});
    ASSERT_TRUE(teams->setTitle(call, QStringLiteral("Call | Microsoft Teams")));
    EXPECT_EQ(heard(changes), Changes{kTeams});

    // A quit is not a change; nor is a closed window.
    teams->quit();
    EXPECT_EQ(heard(changes), Changes{});
    ASSERT_TRUE(zoom->close(lobby));
    EXPECT_EQ(heard(changes), Changes{});

    watcher.stop();
    ASSERT_NE(zoom->open(QStringLiteral("zoom"), QStringLiteral("zoom"), QStringLiteral("Zoom Meeting")), 0u);
    EXPECT_EQ(heard(changes), Changes{});
}

TEST(MeetingWindowWatcher, ReportsAChangeWithoutItsProcessAsNone)
{
    auto zoom = WindowFixture::start(QStringLiteral("zoom"));
    ASSERT_NE(zoom, nullptr);
    const uint32_t window = zoom->open(QStringLiteral("zoom"), QStringLiteral("zoom"), QStringLiteral("Zoom"));
    ASSERT_NE(window, 0u);
    MeetingWindowWatcher watcher;
    Changes changes;
    watcher.onChange = [&](const std::optional<QString>& bundleID) { changes.push_back(bundleID); };
    watcher.start({kZoom});

    ASSERT_TRUE(zoom->dropPid(window));
    ASSERT_TRUE(zoom->setTitle(window, QStringLiteral("Zoom Meeting")));
    EXPECT_EQ(heard(changes), Changes{std::nullopt});
    // A title only in WM_NAME is heard there.
    ASSERT_TRUE(zoom->setLegacyTitle(window, QStringLiteral("Zoom Webinar")));
    EXPECT_EQ(heard(changes), (Changes{std::nullopt, std::nullopt}));
}

TEST(MeetingWindowWatcher, WatchesNothingWithoutAWindowList)
{
    auto zoom = WindowFixture::start(QStringLiteral("zoom"));
    ASSERT_NE(zoom, nullptr);
    const uint32_t window = zoom->open(QStringLiteral("zoom"), QStringLiteral("zoom"), QStringLiteral("Zoom"));
    ASSERT_NE(window, 0u);
    MeetingWindowWatcher watcher;
    Changes changes;
    watcher.onChange = [&](const std::optional<QString>& bundleID) { changes.push_back(bundleID); };
    {
        test::ScopedEnvironment wayland{{"XDG_SESSION_TYPE", QByteArray("wayland")}};
        watcher.start(MeetingDetector::supportedBundleIDs());
    }
    EXPECT_TRUE(watcher.bundleIDs().isEmpty());
    ASSERT_TRUE(zoom->setTitle(window, QStringLiteral("Zoom Meeting")));
    ASSERT_NE(zoom->open(QStringLiteral("zoom"), QStringLiteral("zoom"), QStringLiteral("Zoom Meeting")), 0u);
    EXPECT_EQ(heard(changes), Changes{});
    flushLog();
    QFile log(Paths::logFile());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(QStringLiteral("Toplantı pencere izleme atlandı: erişilebilirlik izni yok.")));
}

} // namespace
} // namespace vorlex
