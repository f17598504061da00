#include "foundation/AppSettings.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/SettingsStore.h"
#include "meetings/MeetingCenter.h"
#include "platform/x11/X11Connection.h"
#include "support/ManualClock.h"
#include "support/RunTask.h"
#include "support/WindowFixture.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

namespace vorlex {
namespace {

using namespace std::chrono_literals;
using test::WindowFixture;

// On the desktop that MeetingDetectorTest.cpp registers for the executable: a meeting center
// on the manual clock, its checks over real windows of the window fixture.
class DetectionMemory : public testing::Test {
protected:
    void SetUp() override
    {
        center = std::make_unique<MeetingCenter>();
        center->permissions = [this] { return granted; };
        center->onMeetingDetected = [this](const MeetingDetector::Detection& detection) {
            offered.push_back(detection);
            return cardShown;
        };
    }

    // Sets a title and hands the watcher the X events that follows; the clock stands still.
    void retitle(WindowFixture& fixture, uint32_t window, const QString& title)
    {
        ASSERT_TRUE(fixture.setTitle(window, title));
        X11Connection::shared()->sync();
    }
    // Lets the debounce run out: the check it holds back runs now.
    void settle() { clock.advance(400ms); }

    // The log lines of the detection written since the last call.
    QStringList newLines()
    {
        flushLog();
        QFile file(Paths::logFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        file.seek(logOffset);
        const QString text = QString::fromUtf8(file.readAll());
        logOffset = file.pos();
        QStringList lines;
        for (const QString& line : text.split(QLatin1Char('\n')))
            if (const qsizetype at = line.indexOf(QStringLiteral("Toplantı")); at >= 0)
                lines.append(line.mid(at));
        return lines;
    }

    test::ManualClock clock;
    PermissionStatus granted{true, true, true, true};
    bool cardShown = true;
    std::vector<MeetingDetector::Detection> offered;
    std::unique_ptr<MeetingCenter> center;
    qint64 logOffset = 0;
};

TEST_F(DetectionMemory, ChecksOnceOverTheApplicationsThatChangedWithinTheDebounce)
{
    auto zoom = WindowFixture::start(QStringLiteral("zoom"));
    auto teams = WindowFixture::start(QStringLiteral("teams-for-linux"));
    auto chromium = WindowFixture::start(QStringLiteral("chromium"));
    auto firefox = WindowFixture::start(QStringLiteral("firefox-esr"));
    ASSERT_TRUE(zoom && teams && chromium && firefox);
    const uint32_t z = zoom->open(QStringLiteral("zoom"), QStringLiteral("zoom"), QStringLiteral("Zoom"));
    const uint32_t t = teams->open(QStringLiteral("teams-for-linux"), QStringLiteral("teams-for-linux"), QStringLiteral("Chat |"));
    const uint32_t c = chromium->open(QStringLiteral("chromium"), QStringLiteral("Chromium"), QStringLiteral("News"));
    const uint32_t f = firefox->open(QStringLiteral("Navigator"), QStringLiteral("firefox-esr"), QStringLiteral("Mail"));
    ASSERT_TRUE(z && t && c && f);
    center->startDetection();
    EXPECT_EQ(newLines().size(), 4) << "the first check covers every candidate";

    retitle(*zoom, z, QStringLiteral("Zoom Chat"));
    clock.advance(200ms);
    retitle(*teams, t, QStringLiteral("Activity |"));
    retitle(*chromium, c, QStringLiteral("Weather"));
    // The first change's check is put off by the later ones.
    clock.advance(399ms);
    EXPECT_TRUE(newLines().isEmpty());
    clock.advance(1ms);
    const QStringList threeApplications = {
        QStringLiteral("Toplantı algılama: us.zoom.xos is running, non-matching titles \u2192 Zoom Chat"),
        QStringLiteral("Toplantı algılama: com.microsoft.teams2 is running, non-matching titles \u2192 Activity |"),
        QStringLiteral("Toplantı algılama: com.google.Chrome is running, non-matching titles \u2192 Weather"),
    };
    EXPECT_EQ(newLines(), threeApplications);

    // A change whose process is not known covers every candidate: the three above, though
    // they did not change (the browser without its process id no longer counts as running).
    ASSERT_TRUE(firefox->dropPid(f));
    retitle(*firefox, f, QStringLiteral("Calendar"));
    settle();
    EXPECT_EQ(newLines(), threeApplications);
    EXPECT_TRUE(offered.empty());
}

TEST_F(DetectionMemory, OffersAMeetingOnceItsCardWasShown)
{
    auto zoom = WindowFixture::start(QStringLiteral("zoom"));
    ASSERT_NE(zoom, nullptr);
    const uint32_t window = zoom->open(QStringLiteral("zoom"), QStringLiteral("zoom"), QStringLiteral("Zoom Meeting"));
    ASSERT_NE(window, 0u);
    cardShown = false;
    center->startDetection();
    ASSERT_EQ(offered.size(), 1u);
    const QString found = QStringLiteral("Toplantı algılandı: Zoom \u2014 Zoom Meeting [%1]").arg(offered[0].identity);
    EXPECT_EQ(newLines(), QStringList{found});

    // The island could not show it: the next check offers it again.
    cardShown = true;
    retitle(*zoom, window, QStringLiteral("Zoom Meeting"));
    settle();
    EXPECT_EQ(offered.size(), 2u);
    EXPECT_EQ(newLines(), QStringList{found});
    retitle(*zoom, window, QStringLiteral("Zoom Meeting - Weekly"));
    settle();
    EXPECT_EQ(offered.size(), 2u) << "asked once is enough";
    EXPECT_TRUE(newLines().isEmpty());
}

struct Forgetting {
    const char* name;
    const char* executable;
    const char* className;
    QString meeting;
    QString other;
    bool declined;
    std::chrono::seconds absence;
};

TEST_F(DetectionMemory, ForgetsAMeetingWhenAChecksMissesItForItsInterval)
{
    const Forgetting cases[] = {
        {"an application's meeting", "zoom", "zoom", QStringLiteral("Zoom Meeting"), QStringLiteral("Zoom"), false, 30s},
        {"a browser's room", "chromium", "Chromium", QStringLiteral("Meet - abc-defg-hij - Chromium"),
         QStringLiteral("Inbox - Chromium"), false, 300s},
        {"a declined meeting", "zoom", "zoom", QStringLiteral("Zoom Meeting"), QStringLiteral("Zoom"), true, 3600s},
    };
    for (const Forgetting& c : cases) {
        SCOPED_TRACE(c.name);
        offered.clear();
        auto app = WindowFixture::start(QString::fromLatin1(c.executable));
        ASSERT_NE(app, nullptr);
        const QString className = QString::fromLatin1(c.className);
        const uint32_t window = app->open(className.toLower(), className, c.meeting);
        ASSERT_NE(window, 0u);
        center->startDetection();
        ASSERT_EQ(offered.size(), 1u);
        const QString identity = offered[0].identity;
        if (c.declined)
            center->declineMeeting(offered[0]);
        newLines();

        // Missed, but not for long enough; and found again, whatever the time, it stays.
        retitle(*app, window, c.other);
        settle();
        clock.advance(c.absence - 1s);
        retitle(*app, window, c.other + QStringLiteral(" 2"));
        settle();
        retitle(*app, window, c.meeting);
        settle();
        EXPECT_EQ(offered.size(), 1u);

        clock.advance(c.absence * 3);
        retitle(*app, window, c.meeting + QStringLiteral(" "));
        settle();
        retitle(*app, window, c.other);
        settle();
        EXPECT_EQ(offered.size(), 1u);
        EXPECT_TRUE(newLines().filter(QStringLiteral("hafızası")).isEmpty());

        clock.advance(c.absence);
        retitle(*app, window, c.other + QStringLiteral(" 3"));
        settle();
        EXPECT_EQ(newLines().filter(QStringLiteral("hafızası")),
                  QStringList{QStringLiteral("Toplantı hafızası temizlendi (%1) \u2014 yeni toplantı yeniden sorulabilir.").arg(identity)});
        retitle(*app, window, c.meeting);
        settle();
        ASSERT_EQ(offered.size(), 2u);
        EXPECT_EQ(offered[1].identity, identity);
        app->quit();
    }
}

TEST_F(DetectionMemory, ForgetsOnlyWithinTheCheckedApplications)
{
    auto zoom = WindowFixture::start(QStringLiteral("zoom"));
    auto chromium = WindowFixture::start(QStringLiteral("chromium"));
    ASSERT_TRUE(zoom && chromium);
    const uint32_t room = chromium->open(QStringLiteral("chromium"), QStringLiteral("Chromium"),
                                         QStringLiteral("Meet - abc-defg-hij - Chromium"));
    const uint32_t lobby = zoom->open(QStringLiteral("zoom"), QStringLiteral("zoom"), QStringLiteral("Zoom"));
    ASSERT_TRUE(room && lobby);
    center->startDetection();
    ASSERT_EQ(offered.size(), 1u);
    ASSERT_TRUE(chromium->close(room));
    clock.advance(400s);
    retitle(*zoom, lobby, QStringLiteral("Zoom Chat"));
    settle();
    EXPECT_TRUE(newLines().filter(QStringLiteral("hafızası")).isEmpty());
    // Closing the room was no change of a window still there; the browser's next change is.
    const uint32_t tab = chromium->open(QStringLiteral("chromium"), QStringLiteral("Chromium"), QStringLiteral("Inbox"));
    ASSERT_NE(tab, 0u);
    // The new window reaches the client list when the window manager has taken it: the check
    // it starts is due then, not before.
    ASSERT_TRUE(test::processEventsUntil([&] { return clock.pendingTimers(400ms) > 0; }));
    settle();
    EXPECT_EQ(newLines().filter(QStringLiteral("hafızası")).size(), 1);
}

TEST_F(DetectionMemory, ChecksNothingWithoutPermissionsWhileRecordingOrWhenOff)
{
    auto zoom = WindowFixture::start(QStringLiteral("zoom"));
    ASSERT_NE(zoom, nullptr);
    const uint32_t window = zoom->open(QStringLiteral("zoom"), QStringLiteral("zoom"), QStringLiteral("Zoom Meeting"));
    ASSERT_NE(window, 0u);
    for (const PermissionStatus permissions : {PermissionStatus{true, true, true, false}, PermissionStatus{true, false, true, true}}) {
        granted = permissions;
        center->startDetection();
        retitle(*zoom, window, QStringLiteral("Zoom Meeting"));
        settle();
    }
    granted = {true, true, true, true};
    center->setRecording(true);
    center->startDetection();
    center->setRecording(false);
    EXPECT_TRUE(offered.empty());
    EXPECT_TRUE(newLines().isEmpty());

    AppSettings::shared().defaults().set(QStringLiteral("meetingDetection"), JSONValue("off"));
    center->startDetection();
    EXPECT_TRUE(center->windowWatcher().bundleIDs().isEmpty());
    retitle(*zoom, window, QStringLiteral("Zoom Meeting"));
    EXPECT_EQ(clock.pendingTimers(), 0);
    EXPECT_TRUE(offered.empty());

    // Any other value is ask.
    AppSettings::shared().defaults().set(QStringLiteral("meetingDetection"), JSONValue("sometimes"));
    center->startDetection();
    EXPECT_EQ(offered.size(), 1u);
}

} // namespace
} // namespace vorlex
