/*
 * Opens windows with chosen executables, classes and titles on a test desktop and compares what
 * MeetingDetector::detect reports with the expected source, bundle ID, title and identity. The
 * tests with windows start a WindowFixture process, open a window in it, then call detect with a
 * scope and sometimes a log callback; the last test works on strings alone. Numbers in Zoom and
 * Teams identities go on counting between tests that share a process. The table test expects them
 * to start at 1, so it must be the first to detect such a window, while the numbering test
 * compares relative numbers and can run at any point.
 */
#include "meetings/MeetingDetector.h"
#include "support/DesktopHarness.h"
#include "support/ScopedEnvironment.h"
#include "support/WindowFixture.h"

#include <QtCore/QFile>

#include <map>

#include <gtest/gtest.h>

namespace vorlex {

namespace MeetingDetector {
// GoogleTest finds this by argument-dependent lookup, so it has to stay in this namespace and not
// move to the anonymous one below. Failed comparisons then print the source, the bundle ID, the
// quoted title and the identity instead of raw bytes, also for a Detection inside an optional.
void PrintTo(const Detection& detection, std::ostream* out)
{
    *out << meetingSourceText(detection.source) << " " << detection.bundleID.toStdString() << " \""
         << detection.title.toStdString() << "\" " << detection.identity.toStdString();
}
} // namespace MeetingDetector

namespace {

using MeetingDetector::Detection;
using test::WindowFixture;

// The initialiser runs before main, so the desktop is registered by the time the tests start.
// GoogleTest owns the environment and deletes it, so nothing here may. The variable exists for
// that side effect; tests reach the harness through DesktopHarness::instance().
[[maybe_unused]] auto* const harness = testing::AddGlobalTestEnvironment(new test::DesktopHarness);

// One row of the table: the window to open and what detect must make of it.
struct Case {
    const char* name;
    // The executable the fixture passes for, and its window's WM_CLASS.
    const char* executable;
    // WM_CLASS holds two strings, the instance name first and the class name second.
    const char* instanceName;
    const char* className;
    // The title as the window shows it, before the count and the browser's suffix are taken off;
    // the title in expected is the cleaned one.
    QString title;
    // Empty where detect must find no meeting, even if the application itself is recognised.
    std::optional<Detection> expected;
    // The default lets a row leave this out. With legacyTitle the real title is set after opening,
    // through setLegacyTitle; with minimised the window is iconified before detect runs.
    enum class Window { plain, legacyTitle, minimised } window = Window::plain;
};

// Keeps the rows short. The title stays a QString because Latin-1 cannot hold letters such as the
// dotless i of the Turkish row, while the bundle IDs and identities are plain ASCII.
Detection found(MeetingSource source, const char* bundleID, const QString& title, const char* identity)
{
    return {source, QString::fromLatin1(bundleID), title, QString::fromLatin1(identity)};
}

// Each case alone on the desktop; the Zoom and Teams numbers count this process's windows.
TEST(MeetingDetector, FindsMeetingWindowsByApplicationAndTitle)
{
    using W = Case::Window;
    // Both the start of what the browser windows show and the title expected after cleaning. Its
    // room code alone makes the identity, so Chromium and Firefox give the same meet:abc-defg-hij
    // under different bundle IDs. The code is lower-cased for the identity, while the title keeps
    // its ABC.
    const QString meet = QStringLiteral("Meet - abc-defg-hij");
    // The order of the rows matters, because matching windows are numbered per bundle ID as they
    // are met. The Zoom rows run from #1 to #4, and the workplace row between the first two takes
    // no number because it does not match. com.microsoft.teams2 and com.microsoft.teams each start
    // at #1. A new matching Zoom row in the middle would shift the numbers of the Zoom rows after
    // it. Rows with the executable or the class set to fixture leave just the other one to
    // recognise the application by.
    const Case cases[] = {
        {"zoom by its executable", "zoom", "fixture", "Fixture", QStringLiteral("Zoom Meeting"),
         found(MeetingSource::zoom, "us.zoom.xos", QStringLiteral("Zoom Meeting"), "us.zoom.xos#1")},
        {"zoom's workplace window", "zoom", "zoom", "zoom", QStringLiteral("Zoom Meeting - Zoom Workplace"), std::nullopt},
        {"zoom in Turkish, a new window", "fixture", "zoom", "zoom", QStringLiteral("Zoom Toplantısı"),
         found(MeetingSource::zoom, "us.zoom.xos", QStringLiteral("Zoom Toplantısı"), "us.zoom.xos#2")},
        {"zoom titled only in WM_NAME", "zoom", "zoom", "zoom", QStringLiteral("Zoom Webinar"),
         found(MeetingSource::zoom, "us.zoom.xos", QStringLiteral("Zoom Webinar"), "us.zoom.xos#3"), W::legacyTitle},
        {"zoom minimised", "zoom", "zoom", "zoom", QStringLiteral("Zoom Meeting"),
         found(MeetingSource::zoom, "us.zoom.xos", QStringLiteral("Zoom Meeting"), "us.zoom.xos#4"), W::minimised},
        {"teams' calendar", "teams", "teams", "Teams", QStringLiteral("Meeting | Calendar | Microsoft Teams"), std::nullopt},
        {"teams-for-linux call", "teams-for-linux", "teams-for-linux", "teams-for-linux",
         QStringLiteral("Call with Ana | Microsoft Teams"),
         found(MeetingSource::teams, "com.microsoft.teams2", QStringLiteral("Call with Ana | Microsoft Teams"),
               "com.microsoft.teams2#1")},
        {"the old teams client", "teams", "fixture", "Fixture", QStringLiteral("Arama | Microsoft Teams"),
         found(MeetingSource::teams, "com.microsoft.teams", QStringLiteral("Arama | Microsoft Teams"),
               "com.microsoft.teams#1")},
        {"meet in chromium", "fixture", "chromium (/home/u/.config/chromium)", "Chromium",
         meet + QStringLiteral(" - Chromium"), found(MeetingSource::meet, "com.google.Chrome", meet, "meet:abc-defg-hij")},
        {"the same room in firefox", "fixture", "Navigator", "firefox-esr", meet + QStringLiteral(" \u2014 Mozilla Firefox"),
         found(MeetingSource::meet, "com.apple.Safari", meet, "meet:abc-defg-hij")},
        {"chrome with an unread count", "google-chrome", "fixture", "Fixture",
         QStringLiteral("(3) Meet \u2013 ABC-defg-hij - Google Chrome"),
         found(MeetingSource::meet, "com.google.Chrome", QStringLiteral("Meet \u2013 ABC-defg-hij"), "meet:abc-defg-hij")},
        {"meet's host in edge", "msedge", "fixture", "Fixture", QStringLiteral("meet.google.com/xyz-wxyz-xyz - Microsoft Edge"),
         found(MeetingSource::meet, "com.microsoft.edgemac", QStringLiteral("meet.google.com/xyz-wxyz-xyz"),
               "meet:xyz-wxyz-xyz")},
        {"meet without a room code", "brave", "fixture", "Fixture", QStringLiteral("Meet - New meeting - Brave"), std::nullopt},
        {"teams-for-linux by its desktop entry", "fixture", "tfl", "TflWindow", QStringLiteral("Meeting with Ana"),
         found(MeetingSource::teams, "com.microsoft.teams2", QStringLiteral("Meeting with Ana"), "com.microsoft.teams2#2")},
        {"a terminal titled like a meeting", "xterm", "xterm", "XTerm", QStringLiteral("Zoom Meeting"), std::nullopt},
    };
    // Ties the class TflWindow to the command teams-for-linux. The row with that class runs as
    // fixture, so neither its executable nor its class names Teams without this entry. Opening a
    // QFile does not create directories, so the applications directory must exist already.
    QFile entry(test::DesktopHarness::instance()->dataDir() + QStringLiteral("/applications/teams-for-linux.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Teams for Linux\nExec=teams-for-linux\nStartupWMClass=TflWindow\n");
    // Writes are buffered, so the entry is complete on disk only after this.
    entry.close();
    // One process for each executable, kept through the table: the X server hands a client's
    // window ids to the next client, so a fixture started anew would reuse the last one's ids.
    std::map<std::string, std::unique_ptr<WindowFixture>> fixtures;
    // Each round opens one window, detects and closes it again, so a result can come from no other
    // row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The key is a std::string, so rows match by the executable's text and not by pointer. A
        // first use inserts a null pointer, and the reference lets the new process be stored in
        // the map itself.
        auto& fixture = fixtures[c.executable];
        if (!fixture)
            fixture = WindowFixture::start(QString::fromLatin1(c.executable));
        ASSERT_NE(fixture, nullptr);
        // The placeholder makes sure that a detected "Zoom Webinar" can only have come from the
        // legacy title set below.
        const QString openedTitle = c.window == W::legacyTitle ? QStringLiteral("-") : c.title;
        const uint32_t window =
            fixture->open(QString::fromUtf8(c.instanceName), QString::fromUtf8(c.className), openedTitle);
        // Zero is no window; going on would make the calls below act on nothing.
        ASSERT_NE(window, 0u);
        if (c.window == W::legacyTitle)
            ASSERT_TRUE(fixture->setLegacyTitle(window, c.title));
        if (c.window == W::minimised)
            ASSERT_TRUE(fixture->iconify(window));
        // No scope: every supported application is searched.
        EXPECT_EQ(MeetingDetector::detect(std::nullopt), c.expected);
        // The process must be the one that owns the window. In the Turkish row the process called
        // zoom is still alive in the map but has no window open, and the expected id is that of
        // the process called fixture.
        if (c.expected)
            EXPECT_EQ(MeetingDetector::runningProcess(c.expected->bundleID), fixture->pid());
        // Fatal, because a window left open would be found in the following rows.
        ASSERT_TRUE(fixture->close(window));
    }
}

// With two meetings open at once, the order of the detector's table decides, and a scope limits
// which applications count.
TEST(MeetingDetector, SearchesTheRowsInOrderWithinTheScope)
{
    auto chromium = WindowFixture::start(QStringLiteral("chromium"));
    auto zoom = WindowFixture::start(QStringLiteral("zoom"));
    ASSERT_TRUE(chromium && zoom);
    // The browser's window is older, but the table puts Zoom first.
    ASSERT_NE(chromium->open(QStringLiteral("chromium"), QStringLiteral("Chromium"), QStringLiteral("Meet - abc-defg-hij - Chromium")), 0u);
    ASSERT_NE(zoom->open(QStringLiteral("zoom"), QStringLiteral("zoom"), QStringLiteral("Zoom Meeting")), 0u);

    const auto all = MeetingDetector::detect(std::nullopt);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->source, MeetingSource::zoom);
    // Chromium counts as com.google.Chrome. Zoom is still open and comes first in the table, but
    // lies outside this scope.
    const auto chrome = MeetingDetector::detect(QSet<QString>{QStringLiteral("com.google.Chrome")});
    ASSERT_TRUE(chrome);
    EXPECT_EQ(chrome->identity, QStringLiteral("meet:abc-defg-hij"));
    // Neither open window belongs to this bundle ID, which is the one Firefox windows get.
    EXPECT_FALSE(MeetingDetector::detect(QSet<QString>{QStringLiteral("com.apple.Safari")}));
    // An empty set allows no application, unlike nullopt, which sets no limit.
    EXPECT_FALSE(MeetingDetector::detect(QSet<QString>{}));
}

// Follows one number through a rename, a second window and a restart. The first number depends on
// what ran before, so the later ones are worked out from it.
TEST(MeetingDetector, NumbersEachNewMeetingWindowOfAnApplication)
{
    auto zoom = WindowFixture::start(QStringLiteral("zoom"));
    ASSERT_NE(zoom, nullptr);
    const uint32_t first = zoom->open(QStringLiteral("zoom"), QStringLiteral("zoom"), QStringLiteral("Zoom Meeting"));
    ASSERT_NE(first, 0u);
    const auto before = MeetingDetector::detect(std::nullopt);
    ASSERT_TRUE(before);

    // A renamed window is the same meeting.
    ASSERT_TRUE(zoom->setTitle(first, QStringLiteral("Zoom Meeting - Weekly")));
    const auto renamed = MeetingDetector::detect(std::nullopt);
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->title, QStringLiteral("Zoom Meeting - Weekly"));
    EXPECT_EQ(renamed->identity, before->identity);

    // A window that follows a closed one is a new meeting.
    const uint32_t second = zoom->open(QStringLiteral("zoom"), QStringLiteral("zoom"), QStringLiteral("Zoom Meeting"));
    // Closed only after the second window was opened: the two exist side by side and so cannot
    // share an id.
    ASSERT_TRUE(zoom->close(first));
    ASSERT_NE(second, 0u);
    const auto next = MeetingDetector::detect(std::nullopt);
    ASSERT_TRUE(next);
    // The part after the #: "us.zoom.xos#5" gives 5, the next window must then be #6 and the
    // relaunched one #7.
    const int number = before->identity.section(QLatin1Char('#'), 1).toInt();
    EXPECT_EQ(next->identity, QStringLiteral("us.zoom.xos#%1").arg(number + 1));

    // Zoom started again: the server hands the new client the old one's window ids, yet its
    // meeting window is a new meeting.
    zoom->quit();
    // Started only after the old process has quit, since the server can hand out its ids again
    // only then.
    auto again = WindowFixture::start(QStringLiteral("zoom"));
    ASSERT_NE(again, nullptr);
    const uint32_t reused = again->open(QStringLiteral("zoom"), QStringLiteral("zoom"), QStringLiteral("Zoom Meeting"));
    ASSERT_NE(reused, 0u);
    // Checks the premise of the last step: with a different id, a new number would not show that
    // reused ids are told apart.
    EXPECT_EQ(reused, first) << "the X server gave this client other ids than the last";
    const auto relaunched = MeetingDetector::detect(std::nullopt);
    ASSERT_TRUE(relaunched);
    EXPECT_EQ(relaunched->identity, QStringLiteral("us.zoom.xos#%1").arg(number + 2));
}

// When nothing matches, detect tells the log callback which supported applications have windows
// and why they did not count.
TEST(MeetingDetector, ReportsRunningCandidatesWhoseTitlesDoNotMatch)
{
    auto zoom = WindowFixture::start(QStringLiteral("zoom"));
    auto firefox = WindowFixture::start(QStringLiteral("firefox-esr"));
    ASSERT_TRUE(zoom && firefox);
    for (const char* title : {"Zoom", "Settings", "Chat", "Contacts", "Whiteboards"})
        ASSERT_NE(zoom->open(QStringLiteral("zoom"), QStringLiteral("zoom"), QString::fromLatin1(title)), 0u);
    // A title of blanks counts as unread. Zoom has readable titles besides, so it gets the line
    // that lists them; for Firefox the blank title is the only one.
    ASSERT_NE(zoom->open(QStringLiteral("zoom"), QStringLiteral("zoom"), QStringLiteral("  ")), 0u);
    ASSERT_NE(firefox->open(QStringLiteral("Navigator"), QStringLiteral("firefox-esr"), QStringLiteral(" ")), 0u);

    QStringList log;
    EXPECT_FALSE(MeetingDetector::detect(std::nullopt, [&](const QString& text) { log.append(text); }));
    // The list stops after four titles, so Whiteboards is left out. Zoom's line comes before the
    // browser's, and the whole list is compared, so an extra line fails too.
    EXPECT_EQ(log, (QStringList{
                       QStringLiteral("us.zoom.xos is running, non-matching titles \u2192 Zoom | Settings | Chat | Contacts"),
                       QStringLiteral("com.apple.Safari is running but its window title could not be read "
                                      "(accessibility permission?)"),
                   }));
}

// The same window is found in the tests above, so the session type alone makes the difference
// here.
TEST(MeetingDetector, FindsNothingWithoutAnX11Session)
{
    auto zoom = WindowFixture::start(QStringLiteral("zoom"));
    ASSERT_NE(zoom, nullptr);
    ASSERT_NE(zoom->open(QStringLiteral("zoom"), QStringLiteral("zoom"), QStringLiteral("Zoom Meeting")), 0u);
    // Changed after the fixture has opened its window, so that only the detector's calls meet the
    // Wayland value.
    test::ScopedEnvironment wayland{{"XDG_SESSION_TYPE", QByteArray("wayland")}};
    QStringList log;
    EXPECT_FALSE(MeetingDetector::detect(std::nullopt, [&](const QString& text) { log.append(text); }));
    EXPECT_FALSE(MeetingDetector::runningProcess(QStringLiteral("us.zoom.xos")));
    // Not even the lines about running applications are written in such a session.
    EXPECT_TRUE(log.isEmpty());
}

// Cleaning takes off a leading count, a browser's name at the end and blanks around the title.
TEST(MeetingDetector, CleansBrowserTitles)
{
    // In the second row both "(12) " and " - Safari" go. In the third a bare number followed by a
    // blank goes as well, so 2024 stays in the last row only because a hyphen follows it.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("Meet - abc-defg-hij \u2014 Google Chrome"), QStringLiteral("Meet - abc-defg-hij")},
        {QStringLiteral("(12) Meet - abc-defg-hij - Safari"), QStringLiteral("Meet - abc-defg-hij")},
        {QStringLiteral("12 Zoom Meeting  "), QStringLiteral("Zoom Meeting")},
        // Only a suffix at the end goes, and a number without a blank after it stays.
        {QStringLiteral("Chromium - Chromium notes"), QStringLiteral("Chromium - Chromium notes")},
        {QStringLiteral("2024-05 planning - Brave"), QStringLiteral("2024-05 planning")},
    };
    for (const auto& [title, cleaned] : cases)
        EXPECT_EQ(MeetingDetector::cleanTitle(title), cleaned) << title.toStdString();
    // A room without a code is known by its browser and title.
    EXPECT_EQ(MeetingDetector::identity(MeetingSource::meet, QStringLiteral("com.brave.Browser"), QStringLiteral("Meet - Daily"), {1, 5}),
              QStringLiteral("com.brave.Browser:meet - daily"));
    // Adding or removing a supported application changes this count.
    EXPECT_EQ(MeetingDetector::supportedBundleIDs().size(), 8);
}

} // namespace
} // namespace vorlex
