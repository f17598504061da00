/*
 * Compares the Markdown and HTML made from one fixed meeting with exact text, and checks the name,
 * content and errors of the exported files. The tests start from exported(), and the fixture pins
 * the time zone and the clock, so dates and durations come out the same on each machine. The text
 * test establishes what markdownFile returns; the file test then uses that as the reference for
 * the bytes on disk.
 */
#include "foundation/AppError.h"
#include "foundation/Clock.h"
#include "foundation/Paths.h"
#include "meetings/MeetingExport.h"
#include "support/ManualClock.h"
#include "support/QtPrinters.h"
#include "support/ScopedTimeZone.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

using namespace vorlex;

namespace {

// Pads n with zeros to twelve digits, so 2 gives an id ending in 000000000002. Two calls of
// exported() therefore build equal meetings.
QUuid exportId(int n) { return QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0'))); }

const QDateTime start(QDate(2025, 3, 5), QTime(14, 7), Qt::UTC);

// The title holds a colon and a slash, which a file name must replace; the texts hold < and &,
// which HTML must escape and Markdown must keep.
Meeting exported()
{
    Meeting m;
    m.id = exportId(1);
    m.title = QStringLiteral("Q3: Plan/Review");
    m.startedAt = start;
    // 3725 seconds are 1 h 2 min 5 s, shown as 1:02:05.
    m.endedAt = start.addSecs(3725);
    m.state = MeetingState::ready;
    // The empty second list gets no heading in either format. Nine days after the start is Mar 14,
    // and the item without a person or date ends after its text.
    m.summary = MeetingSummary{QStringLiteral("All <fine> & well"),
                               {},
                               {{exportId(2), QStringLiteral("Ship"), QStringLiteral("R&D <team>"), start.addDays(9), std::nullopt},
                                {exportId(3), QStringLiteral("Rest"), std::nullopt, std::nullopt, std::nullopt}},
                               {QStringLiteral("Why?")}};
    // The times test the rounding: -0.2 shows as 00:00, and 3725.9 drops its fraction and shows as
    // 62:05, with minutes running past 59. The x does not appear in the output.
    m.segments = {{exportId(4), TranscriptSegment::Speaker::others, std::nullopt, std::nullopt, -0.2, 1, QStringLiteral("a<b")},
                  {exportId(5), TranscriptSegment::Speaker::me, QStringLiteral("x"), std::nullopt, 3725.9, 3727, QStringLiteral("ok")}};
    return m;
}

class MeetingExportTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Stands in as the end of a meeting that has none.
        clock.setNow(start.addSecs(90));
        Clock::setShared(&clock);
    }
    // The clock is a member and goes with the fixture, so the shared pointer must be cleared
    // first.
    void TearDown() override { Clock::setShared(nullptr); }
    test::ScopedTimeZone zone{"UTC"};
    test::ManualClock clock;
};

} // namespace

TEST_F(MeetingExportTest, MarkdownAndHTMLByteForByte)
{
    const Meeting m = exported();
    const QString stamp = QStringLiteral("March 5, 2025 at 14:07 \u00B7 1:02:05");
    const QString summary = QStringLiteral("# Q3: Plan/Review\n") + stamp
        + QStringLiteral("\n\n## Summary\nAll <fine> & well\n\n## Action items\n- [ ] Ship — R&D <team> \u00B7 Mar 14\n"
                         "- [ ] Rest\n\n## Open questions\n- Why?");
    EXPECT_EQ(MeetingExport::markdown(m), summary);
    EXPECT_EQ(MeetingExport::markdownFile(m),
              summary + QStringLiteral("\n\n## Transcript\n[00:00] Others: a<b\n[62:05] Me: ok\n"));
    // The start and the end are compared exactly; the style lines between them are covered by the
    // line count alone.
    const QString html = MeetingExport::html(m);
    EXPECT_TRUE(html.startsWith(QStringLiteral(
        "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>Q3: Plan/Review</title>\n<style>\n"
        ":root { color-scheme: light dark; }\nbody {\n")));
    EXPECT_TRUE(html.endsWith(
        QStringLiteral("    body { color: #f2f2f4; background: #161617; }\n}\n</style>\n</head>\n<body>\n<h1>Q3: Plan/Review</h1>\n"
                       "<p class=\"stamp\">")
        + stamp
        + QStringLiteral("</p>\n<h2>Summary</h2>\n<p>All &lt;fine&gt; &amp; well</p>\n<h2>Action items</h2>\n"
                         "<ul><li>Ship <span class=\"meta\">— R&amp;D &lt;team&gt; \u00B7 Mar 14</span></li><li>Rest</li></ul>\n"
                         "<h2>Open questions</h2>\n<ul><li>Why?</li></ul>\n<h2>Transcript</h2>\n"
                         "<p class=\"line\"><span class=\"time\">00:00</span><span class=\"speaker\">Others</span> a&lt;b</p>\n"
                         "<p class=\"line\"><span class=\"time\">62:05</span><span class=\"speaker\">Me</span> ok</p>\n"
                         "</body>\n</html>")))
        << html.toStdString();
    // 7 head lines, the 18 style lines, 5 more, 9 lines of sections and the 2 closing ones.
    EXPECT_EQ(html.count(QLatin1Char('\n')) + 1, 7 + 18 + 5 + 9 + 2);

    // Without an end the duration runs to the clock's now, 90 seconds after the start: 01:30.
    // Missing sections leave no headings.
    Meeting bare = exported();
    bare.summary.reset();
    bare.segments.clear();
    bare.endedAt.reset();
    EXPECT_EQ(MeetingExport::markdownFile(bare), QStringLiteral("# Q3: Plan/Review\nMarch 5, 2025 at 14:07 \u00B7 01:30\n"));
    EXPECT_TRUE(MeetingExport::html(bare).endsWith(QStringLiteral("01:30</p>\n\n</body>\n</html>")));
}

TEST_F(MeetingExportTest, WritesTheFileUnderACleanedAndBoundedName)
{
    // false selects Markdown and true HTML. The time's colon becomes a dot, the title's colon and
    // slash become hyphens.
    const QString path = MeetingExport::exportMeeting(exported(), false);
    EXPECT_EQ(path, Paths::documentsDir() + QStringLiteral("/Vorlex Meetings/2025-03-05 14.07 — Q3- Plan-Review.md"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), MeetingExport::markdownFile(exported()));

    Meeting m = exported();
    // A blank title falls back to Meeting, and letters stop at 60. An emoji takes 4 bytes in
    // UTF-8: 50 of them with the 21 bytes of the date part and 5 of .html make 226, while 60 would
    // make 266.
    const std::pair<QString, QString> titles[] = {
        {QStringLiteral("   "), QStringLiteral("Meeting")},
        {QString(80, QLatin1Char('a')), QString(60, QLatin1Char('a'))},
        {QStringLiteral("\U0001F600").repeated(60), QStringLiteral("\U0001F600").repeated(50)},
    };
    for (const auto& [title, cleaned] : titles) {
        m.title = title;
        EXPECT_EQ(MeetingExport::fileName(m, true), QStringLiteral("2025-03-05 14.07 — ") + cleaned + QStringLiteral(".html"));
        // File systems on Linux commonly limit a name to 255 bytes, not characters.
        EXPECT_LE(MeetingExport::fileName(m, true).toUtf8().size(), 255);
    }
    m.title = QStringLiteral("\U0001F600").repeated(60);
    EXPECT_TRUE(QFile::exists(MeetingExport::exportMeeting(m, true)));
}

TEST_F(MeetingExportTest, AFileInTheFolderPlaceIsAnError)
{
    // The parent must exist for the blocking file to be created when this test runs alone.
    QDir().mkpath(Paths::documentsDir());
    QFile blocker(MeetingExport::folder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(MeetingExport::exportMeeting(exported(), true), AppError);
}
