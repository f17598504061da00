#include "foundation/Clock.h"
#include "foundation/JSONValue.h"
#include "foundation/SettingsStore.h"
#include "meetings/MeetingCenter.h"
#include "support/ManualClock.h"
#include "support/QtPrinters.h"
#include "support/ScopedTimeZone.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <ctime>

using namespace vorlex;

namespace {

using test::ScopedTimeZone;

QUuid uuid(int n) { return QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0'))); }

QDateTime at(int day, int hour, int minute = 0) { return QDateTime(QDate(2026, 7, day), QTime(hour, minute), Qt::UTC); }

Meeting meeting(int n, const QDateTime& start, const QString& title)
{
    Meeting m;
    m.id = uuid(n);
    m.title = title;
    m.startedAt = start;
    m.endedAt = start.addSecs(45 * 60 + 59);
    m.state = MeetingState::ready;
    return m;
}

TranscriptSegment line(double start, const QString& text, std::optional<QString> name = std::nullopt)
{
    return TranscriptSegment{uuid(500), name ? TranscriptSegment::Speaker::others : TranscriptSegment::Speaker::me,
                             name, std::nullopt, start, start + 1, text};
}

JSONValue args(const char* json) { return JSONValue::parse(std::string_view(json)); }

class MeetingCenterTest : public testing::Test {
protected:
    void SetUp() override
    {
        clock.setNow(at(31, 12));
        Clock::setShared(&clock);
    }
    void TearDown() override
    {
        MeetingStore::drain();
        Clock::setShared(nullptr);
    }
    void storeMeetings(const std::vector<Meeting>& meetings)
    {
        QFile file(MeetingStore::filePath());
        QDir().mkpath(QFileInfo(file).path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(encodeMeetings(meetings));
    }

    ScopedTimeZone zone{"UTC"};
    test::ManualClock clock;
};

} // namespace

TEST_F(MeetingCenterTest, SearchAnswers)
{
    Meeting budget = meeting(1, at(30, 10), QStringLiteral("Budget review"));
    budget.summary = MeetingSummary{QStringLiteral("We went over the BUDGET."),
                                    {QStringLiteral("Cut travel"), QStringLiteral("Hire one")},
                                    {{uuid(10), QStringLiteral("Send numbers"), QStringLiteral("Ada"), std::nullopt, std::nullopt},
                                     {uuid(11), QStringLiteral("Book room"), std::nullopt, std::nullopt, std::nullopt}},
                                    {QStringLiteral("Never listed")}};
    budget.segments = {line(3725.9, QStringLiteral("the budget is tight"), QStringLiteral("Bo")),
                       line(3800, QStringLiteral("unrelated")), line(3900, QStringLiteral("Budget again"))};
    Meeting early = meeting(2, at(30, 0), QStringLiteral("Standup"));
    early.segments = {line(1, QStringLiteral("nothing here"))};
    Meeting nextDay = meeting(3, at(31, 0), QStringLiteral("Midnight"));
    Meeting later = meeting(4, at(31, 0, 1), QStringLiteral("Too late"));
    Meeting recording = meeting(5, at(31, 11, 30), QStringLiteral("Live"));
    recording.endedAt.reset();
    recording.state = MeetingState::recording;
    storeMeetings({early, budget, nextDay, later, recording});
    MeetingCenter center;

    const QString budgetBlock = QStringLiteral(
        "## Budget review — 30 July 2026 10:00 (45 dk)\nWe went over the BUDGET.\nKararlar: Cut travel | Hire one\n"
        "Aksiyonlar: Ada: Send numbers | Book room");
    const QString noMatch
        = QStringLiteral("No meeting recordings matched in this range. Widen the range and try different words.");
    const struct {
        const char* arguments;
        QString answer;
    } rows[] = {
        {R"({"query":"a b budget"})", budgetBlock},
        {R"({"query":"BuDgEt","include_transcript":true})",
         budgetBlock + QStringLiteral("\nMatching lines:\n  [62:05] Bo: the budget is tight\n  [65:00] Me: Budget again")},
        {R"({"query":"","include_transcript":true,"start_date":"2026-07-30T09:00:00Z","end_date":"2026-07-30"})",
         QStringLiteral("## Midnight — 31 July 2026 00:00 (45 dk)\n(This recording has not been transcribed yet.)\n\n")
             + budgetBlock},
        {R"({"query":"x","start_date":"2026-07-30","end_date":"2026-07-30"})",
         QStringLiteral("## Midnight — 31 July 2026 00:00 (45 dk)\n(This recording has not been transcribed yet.)\n\n")
             + budgetBlock
             + QStringLiteral("\n\n## Standup — 30 July 2026 00:00 (45 dk)\n(No summary; a transcript is available.)")},
        {R"({"query":"live","start_date":"2026-07-30T10:00","end_date":7})",
         QStringLiteral("## Live — 31 July 2026 11:30 (30 dk)\n(This recording has not been transcribed yet.)")},
        {R"({"query":"budget","start_date":"2026-07-30T12:00:00+02:00"})", budgetBlock},
        {R"({"query":"budget","start_date":"2026-07-30T10:00:01Z"})", noMatch},
        {R"({"query":"budget","start_date":"2026-07-30T10:00:00.000Z"})", budgetBlock},
        {R"({"query":"zzz"})", noMatch},
    };
    for (const auto& row : rows)
        EXPECT_EQ(center.searchMeetingsToolText(args(row.arguments)), row.answer) << row.arguments;
}

TEST_F(MeetingCenterTest, SearchKeepsTheTenNewestAndTwentyLines)
{
    std::vector<Meeting> meetings;
    for (int n = 1; n <= 11; ++n) {
        Meeting m = meeting(n, at(n, 9), QStringLiteral("Sync %1").arg(n));
        meetings.push_back(m);
    }
    for (int i = 0; i < 30; ++i)
        meetings.back().segments.push_back(line(i, QStringLiteral("sync line %1").arg(i)));
    storeMeetings(meetings);
    MeetingCenter center;
    const QString answer = center.searchMeetingsToolText(args(R"({"query":"sync","include_transcript":true})"));
    EXPECT_TRUE(answer.startsWith(QStringLiteral("## Sync 11 — "))) << answer.toStdString();
    EXPECT_TRUE(answer.contains(QStringLiteral("## Sync 2 — ")));
    EXPECT_FALSE(answer.contains(QStringLiteral("## Sync 1 — ")));
    EXPECT_EQ(answer.count(QStringLiteral("\n  [")), 20);
    EXPECT_TRUE(answer.contains(QStringLiteral("  [00:19] Me: sync line 19\n\n## Sync 10")));
}

TEST_F(MeetingCenterTest, RemindersFromActionItems)
{
    ScopedTimeZone berlin("Europe/Berlin");
    // The day before summer time starts: 09:00 tomorrow is an hour nearer in UTC than today's.
    clock.setNow(QDateTime(QDate(2026, 3, 28), QTime(15, 0), Qt::UTC));
    Meeting m = meeting(1, at(1, 9), QStringLiteral("Plan"));
    const QDateTime due(QDate(2020, 1, 1), QTime(8, 0), Qt::UTC);
    m.summary = MeetingSummary{QStringLiteral("o"),
                               {},
                               {{uuid(10), QStringLiteral("Call Bo"), std::nullopt, std::nullopt, std::nullopt},
                                {uuid(11), QStringLiteral("Pay"), std::nullopt, due, std::nullopt}},
                               {}};
    storeMeetings({m});
    MeetingCenter center;
    std::vector<ReminderDraft> drafts;
    center.onCreateReminder = [&](const ReminderDraft& draft) -> std::optional<QUuid> {
        drafts.push_back(draft);
        return uuid(100 + int(drafts.size()));
    };
    center.createReminder(uuid(1), uuid(10));
    center.createReminder(uuid(1), uuid(10));
    center.createReminder(uuid(1), uuid(11));
    center.createReminder(uuid(1), uuid(12));
    center.createReminder(uuid(2), uuid(10));
    ASSERT_EQ(drafts.size(), 2u);
    EXPECT_EQ(drafts[0].title, QStringLiteral("Call Bo"));
    EXPECT_EQ(drafts[0].fireDate, QDateTime(QDate(2026, 3, 29), QTime(7, 0), Qt::UTC));
    EXPECT_EQ(drafts[0].note, QStringLiteral("From the meeting \u201cPlan\u201d"));
    EXPECT_EQ(drafts[0].repeatRule.rawValue(), QStringLiteral("none"));
    EXPECT_FALSE(drafts[0].taskPrompt);
    EXPECT_EQ(drafts[1].fireDate, due);
    EXPECT_EQ(center.store().meeting(uuid(1))->summary->actionItems[0].reminderID, uuid(101));
    EXPECT_EQ(center.store().meeting(uuid(1))->summary->actionItems[1].reminderID, uuid(102));
    EXPECT_FALSE(center.lastErrorMessage());

    Meeting again = m;
    again.id = uuid(2);
    center.store().insert(again);
    center.onCreateReminder = [](const ReminderDraft&) { return std::nullopt; };
    center.createReminder(uuid(2), uuid(10));
    EXPECT_EQ(center.lastErrorMessage(), QStringLiteral("The reminder could not be created."));
    EXPECT_FALSE(center.store().meeting(uuid(2))->summary->actionItems[0].reminderID);
}

TEST_F(MeetingCenterTest, AStoreThatCannotBeReadShowsAndRetentionCountsNegativeAsNone)
{
    QDir().mkpath(MeetingStore::filePath());
    SettingsStore::shared().set(QStringLiteral("meetingAudioRetentionDays"), JSONValue(-3));
    MeetingCenter center;
    EXPECT_EQ(center.lastErrorMessageText(),
              QStringLiteral("The saved meetings could not be read. They are left untouched, and new changes are not "
                             "saved until the app restarts."));
    SettingsStore::shared().remove(QStringLiteral("meetingAudioRetentionDays"));
}
