#include "foundation/AppError.h"
#include "meetings/Meeting.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace vorlex;

namespace {

const QDateTime t0 = QDateTime(QDate(2025, 3, 4), QTime(9, 30), Qt::UTC);

QUuid uuid(int n) { return QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 16, QLatin1Char('0'))); }

Meeting fullMeeting()
{
    Meeting meeting;
    meeting.id = uuid(0xab);
    meeting.title = QStringLiteral("Plan \"Q3\"");
    meeting.source = MeetingSource::meet;
    meeting.startedAt = t0;
    meeting.endedAt = t0.addSecs(3725);
    meeting.state = MeetingState::ready;
    meeting.audioRetained = false;
    meeting.segments = {
        {uuid(1), TranscriptSegment::Speaker::others, QStringLiteral("Ada"), 2, 1.5, 3.25, QStringLiteral("hello")},
        {uuid(2), TranscriptSegment::Speaker::me, std::nullopt, std::nullopt, 4, 5, QStringLiteral("hi")},
    };
    meeting.summary = MeetingSummary{QStringLiteral("o"),
                                     {QStringLiteral("d")},
                                     {{uuid(3), QStringLiteral("t"), QStringLiteral("Bo"), t0.addDays(2), uuid(4)},
                                      {uuid(5), QStringLiteral("u"), std::nullopt, std::nullopt, std::nullopt}},
                                     {}};
    meeting.errorMessage = QStringLiteral("e");
    return meeting;
}

// A stored meeting with the given text put in place of "<extra>" after its fixed fields.
QByteArray storedMeeting(const char* extra)
{
    return QByteArray(R"([{"id":"00000000-0000-0000-0000-000000000001","title":"t","source":"zoom",)"
                      R"("startedAt":"2025-03-04T09:30:00Z","state":"ready",)")
        + extra + "}]";
}

} // namespace

TEST(MeetingRecords, WritesKeysInFieldOrderAndReadsBackTheSameMeeting)
{
    const QByteArray expected
        = R"([{"id":"00000000-0000-0000-0000-0000000000AB","title":"Plan \"Q3\"","source":"meet",)"
          R"("startedAt":"2025-03-04T09:30:00Z","endedAt":"2025-03-04T10:32:05Z","state":"ready","audioRetained":false,)"
          R"("segments":[{"id":"00000000-0000-0000-0000-000000000001","speaker":"others","speakerName":"Ada","speakerIndex":2,)"
          R"("start":1.5,"end":3.25,"text":"hello"},{"id":"00000000-0000-0000-0000-000000000002","speaker":"me","start":4,"end":5,"text":"hi"}],)"
          R"("summary":{"overview":"o","decisions":["d"],"actionItems":[{"id":"00000000-0000-0000-0000-000000000003","text":"t",)"
          R"("owner":"Bo","dueDate":"2025-03-06T09:30:00Z","reminderID":"00000000-0000-0000-0000-000000000004"},)"
          R"({"id":"00000000-0000-0000-0000-000000000005","text":"u"}],"openQuestions":[]},"errorMessage":"e"}])";
    EXPECT_EQ(encodeMeetings({fullMeeting()}), expected);
    EXPECT_EQ(decodeMeetings(expected), std::vector<Meeting>{fullMeeting()});

    Meeting other = fullMeeting();
    other.segments[1].end = 5.5;
    EXPECT_NE(other, fullMeeting());
}

TEST(MeetingRecords, AFractionOfASecondIsNotWritten)
{
    Meeting meeting = fullMeeting();
    meeting.startedAt = t0.addMSecs(750);
    meeting.endedAt.reset();
    meeting.summary.reset();
    meeting.segments.clear();
    const QByteArray bytes = encodeMeetings({meeting});
    EXPECT_TRUE(bytes.contains(R"("startedAt":"2025-03-04T09:30:00Z","state")")) << bytes.constData();
    EXPECT_TRUE(bytes.contains(R"("segments":[],"errorMessage")")) << bytes.constData();
    EXPECT_EQ(decodeMeetings(bytes)[0].startedAt, t0);
}

TEST(MeetingRecords, TheReaderIsStrictAndNamesTheFirstFault)
{
    struct Row {
        QByteArray bytes;
        const char* fault; // nullptr: reads
    };
    const Row rows[] = {
        {storedMeeting(R"("segments":[])"), "\"audioRetained\" is missing"},
        {storedMeeting(R"("audioRetained":true,"segments":[])"), nullptr},
        {storedMeeting(R"("audioRetained":true,"segments":[],"endedAt":null,"summary":null,"errorMessage":null,"later":1)"),
         nullptr},
        {storedMeeting(R"("audioRetained":1,"segments":[])"), "\"audioRetained\" is not true or false"},
        {QByteArray(storedMeeting(R"("audioRetained":true,"segments":[])")).replace("zoom", "skype"),
         "\"source\" is not a meeting source"},
        {QByteArray(storedMeeting(R"("audioRetained":true,"segments":[])")).replace("ready", "paused"),
         "\"state\" is not a meeting state"},
        {QByteArray(storedMeeting(R"("audioRetained":true,"segments":[])")).replace("00Z", "00.250Z"),
         "\"startedAt\" is not a date"},
        {QByteArray(storedMeeting(R"("audioRetained":true,"segments":[])")).replace("-000000000001", "-00000000000g"),
         "\"id\" is not a UUID"},
        {storedMeeting(R"("audioRetained":true,"segments":[{"id":"00000000-0000-0000-0000-000000000002","speaker":"others",)"
                       R"("speakerName":null,"speakerIndex":null,"start":0,"end":1,"text":"x"}])"),
         nullptr},
        {storedMeeting(R"("audioRetained":true,"segments":[{"id":"00000000-0000-0000-0000-000000000002","speaker":"them",)"
                       R"("start":0,"end":1,"text":"x"}])"),
         "\"speaker\" is not a speaker"},
        {"{}", "the file is not a JSON array"},
    };
    for (const Row& row : rows) {
        try {
            const std::vector<Meeting> meetings = decodeMeetings(row.bytes);
            EXPECT_EQ(row.fault, nullptr) << row.bytes.constData();
            ASSERT_EQ(meetings.size(), 1u);
            EXPECT_FALSE(meetings[0].endedAt || meetings[0].summary || meetings[0].errorMessage);
            for (const TranscriptSegment& segment : meetings[0].segments)
                EXPECT_FALSE(segment.speakerName || segment.speakerIndex);
        } catch (const AppError& error) {
            EXPECT_EQ(error.localizedDescription(), QString::fromLatin1(row.fault ? row.fault : "(reads)"))
                << row.bytes.constData();
        }
    }
}

TEST(MeetingRecords, DerivedValues)
{
    const std::pair<double, const char*> durations[] = {
        {0, "00:00"}, {59.9, "00:59"}, {3599, "59:59"}, {3600, "1:00:00"}, {90061, "25:01:01"}};
    for (const auto& [seconds, text] : durations)
        EXPECT_EQ(formatDuration(seconds), QString::fromLatin1(text)) << seconds;

    TranscriptSegment segment{uuid(1), TranscriptSegment::Speaker::me, QStringLiteral("Ada"), std::nullopt, 0, 1, {}};
    EXPECT_EQ(segment.displaySpeaker(), QStringLiteral("Me"));
    segment.speaker = TranscriptSegment::Speaker::others;
    EXPECT_EQ(segment.displaySpeaker(), QStringLiteral("Ada"));
    segment.speakerName = QString();
    EXPECT_EQ(segment.displaySpeaker(), QString());
    segment.speakerName.reset();
    EXPECT_EQ(segment.displaySpeaker(), QStringLiteral("Others"));

    Meeting meeting = fullMeeting();
    const std::pair<MeetingState, bool> processing[] = {{MeetingState::recording, false},
                                                        {MeetingState::transcribing, true},
                                                        {MeetingState::summarizing, true},
                                                        {MeetingState::ready, false},
                                                        {MeetingState::failed, false}};
    for (const auto& [state, expected] : processing) {
        meeting.state = state;
        EXPECT_EQ(meeting.isProcessing(), expected) << meetingStateText(state);
    }
    EXPECT_TRUE(meeting.summary->actionItems[0].hasReminder());
    EXPECT_FALSE(meeting.summary->actionItems[1].hasReminder());
}
