#include "foundation/Localization.h"
#include "meetings/views/MeetingDetailContent.h"
#include "meetings/views/MeetingNotice.h"
#include "meetings/views/MeetingRecordControl.h"
#include "meetings/views/MeetingRowLook.h"
#include "meetings/views/MeetingsLook.h"
#include "support/ScopedTimeZone.h"

#include <gtest/gtest.h>

using namespace vorlex;

namespace {

QString text(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

const QDateTime start(QDate(2025, 3, 5), QTime(14, 7), Qt::UTC);

Meeting meetingIn(MeetingState state)
{
    Meeting m;
    m.id = QUuid::createUuid();
    m.title = QStringLiteral("Weekly");
    m.startedAt = start;
    m.endedAt = start.addSecs(75);
    m.state = state;
    return m;
}

TranscriptSegment segment(TranscriptSegment::Speaker speaker, std::optional<int64_t> index)
{
    TranscriptSegment s;
    s.id = QUuid::createUuid();
    s.speaker = speaker;
    s.speakerIndex = index;
    return s;
}

PermissionStatus permissions(bool screen, bool microphone)
{
    PermissionStatus p;
    p.screenRecording = screen;
    p.microphone = microphone;
    return p;
}

} // namespace

TEST(MeetingRecordControl, FollowsRecordingAndPermissions)
{
    struct Case {
        bool recording, screen, microphone;
        bool enabled;
        const char* symbol;
        const char* title;
        const char* tooltip;
        QColor fill;
    };
    const Case cases[] = {
        {false, true, true, true, "record.circle", "meetings.record", "meetings.help.record", MeetingsLook::white(0.07)},
        {false, false, true, false, "record.circle", "meetings.record", "meetings.help.noPermission", MeetingsLook::white(0.04)},
        {true, true, true, true, "stop.fill", "meetings.stop", "meetings.help.record", MeetingsLook::recordingRed()},
        // A permission taken away mid-recording disables the stop control too.
        {true, true, false, false, "stop.fill", "meetings.stop", "meetings.help.noPermission", MeetingsLook::recordingRed()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.recording << c.screen << c.microphone);
        const auto control = MeetingRecordControl::of(c.recording, permissions(c.screen, c.microphone), 65, 0.5);
        EXPECT_EQ(control.enabled, c.enabled);
        EXPECT_EQ(control.symbol, QString::fromLatin1(c.symbol));
        EXPECT_EQ(control.title, text(c.title));
        EXPECT_EQ(control.tooltip, text(c.tooltip));
        EXPECT_EQ(control.fill, c.fill);
        // While recording the running time replaces any percentage.
        EXPECT_EQ(control.trailing, c.recording ? QStringLiteral("01:05") : QStringLiteral("Transcribing 50%"));
        EXPECT_EQ(control.trailingIsTime, c.recording);
    }
    EXPECT_EQ(MeetingRecordControl::of(true, permissions(true, true), 0, 0).foreground, QColor(Qt::black));
    EXPECT_EQ(MeetingRecordControl::of(true, permissions(true, true), 0, 0).border.alpha(), 0);
}

TEST(MeetingRecordControl, PercentageIsTruncatedAndAbsentAtZero)
{
    EXPECT_EQ(MeetingRecordControl::percentageText(0.004), QStringLiteral("Transcribing 0%"));
    EXPECT_EQ(MeetingRecordControl::percentageText(0.999), QStringLiteral("Transcribing 99%"));
    EXPECT_EQ(MeetingRecordControl::percentageText(1.0), QStringLiteral("Transcribing 100%"));
    EXPECT_EQ(MeetingRecordControl::percentageText(0), QString());
    EXPECT_EQ(MeetingRecordControl::percentageText(std::nan("")), QString());
    EXPECT_EQ(MeetingRecordControl::of(false, permissions(true, true), 0, 0).trailing, QString());
}

TEST(MeetingNotice, FirstMatchOfTheTable)
{
    using Kind = MeetingNotice::Kind;
    using Pane = Permissions::SettingsPane;
    const std::optional<QString> error = QStringLiteral("The recorder stopped.");
    struct Case {
        bool recording, screen, microphone;
        std::optional<QString> error;
        Kind kind;
        QString text;
    };
    const Case cases[] = {
        {false, false, false, error, Kind::permission, text("meetings.permission.screen")},
        {false, true, false, error, Kind::permission, text("meetings.permission.microphone")},
        {true, false, false, error, Kind::consent, text("meetings.consentBanner")},
        {true, true, true, error, Kind::consent, text("meetings.consentBanner")},
        {false, true, true, error, Kind::error, *error},
        {false, true, true, std::nullopt, Kind::none, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.recording << c.screen << c.microphone << c.error.has_value());
        const auto notice = MeetingNotice::of(c.recording, permissions(c.screen, c.microphone), c.error);
        EXPECT_EQ(notice.kind, c.kind);
        EXPECT_EQ(notice.text, c.text);
    }
    EXPECT_EQ(MeetingNotice::of(false, permissions(false, false), {}).pane, Pane::screenRecording);
    EXPECT_EQ(MeetingNotice::of(false, permissions(true, false), {}).pane, Pane::microphone);
    EXPECT_EQ(MeetingNotice::of(false, permissions(true, true), error).colour, MeetingsLook::warningAmber());
    EXPECT_EQ(MeetingNotice::of(true, permissions(true, true), {}).symbol, QStringLiteral("person.2.wave.2"));
}

TEST(MeetingRowLook, ByState)
{
    using Status = MeetingRowLook::Status;
    struct Case {
        MeetingState state;
        const char* symbol;
        QColor colour;
        Status status;
        bool segmentsShown;
    };
    const Case cases[] = {
        {MeetingState::recording, "record.circle", MeetingsLook::recordingRed(), Status::none, false},
        {MeetingState::transcribing, "waveform", MeetingsLook::white(0.55), Status::spinner, false},
        {MeetingState::summarizing, "waveform", MeetingsLook::white(0.55), Status::spinner, false},
        {MeetingState::ready, "text.alignleft", MeetingsLook::white(0.55), Status::none, true},
        // A failed meeting keeps its segments but counts none of them.
        {MeetingState::failed, "exclamationmark.triangle", MeetingsLook::warningAmber(), Status::failed, false},
    };
    const QDateTime now = start.addSecs(3600);
    for (const Case& c : cases) {
        SCOPED_TRACE(meetingStateText(c.state));
        Meeting m = meetingIn(c.state);
        m.segments = {segment(TranscriptSegment::Speaker::me, {}), segment(TranscriptSegment::Speaker::others, 1)};
        const auto row = MeetingRowLook::of(m, now);
        EXPECT_EQ(row.badgeSymbol, QString::fromLatin1(c.symbol));
        EXPECT_EQ(row.badgeColour, c.colour);
        EXPECT_NEAR(row.badgeFill.alphaF(), c.colour.alphaF() * 0.14, 0.01);
        EXPECT_EQ(row.status, c.status);
        EXPECT_EQ(row.segments, c.segmentsShown ? QStringLiteral("2 segments") : QString());
        EXPECT_EQ(row.statusText, c.state == MeetingState::failed ? text("meetings.error") : QString());
        EXPECT_EQ(row.trashShown(true), c.state != MeetingState::recording);
        EXPECT_FALSE(row.trashShown(false));
        EXPECT_EQ(row.duration, QStringLiteral("01:15"));
    }
}

TEST(MeetingRowLook, LengthRunsToNowWithoutAnEndAndReadyWithoutSegmentsCountsNone)
{
    Meeting running = meetingIn(MeetingState::recording);
    running.endedAt.reset();
    EXPECT_EQ(MeetingRowLook::of(running, start.addSecs(3725)).duration, QStringLiteral("1:02:05"));
    EXPECT_EQ(MeetingRowLook::of(running, start.addSecs(9)).duration, QStringLiteral("00:09"));
    EXPECT_EQ(MeetingRowLook::of(meetingIn(MeetingState::ready), start).segments, QString());
    Meeting one = meetingIn(MeetingState::ready);
    one.segments = {segment(TranscriptSegment::Speaker::me, {})};
    EXPECT_EQ(MeetingRowLook::of(one, start).segments, QStringLiteral("1 segment"));
}

TEST(MeetingDetailContent, StateTable)
{
    using Main = MeetingDetailContent::Main;
    struct Case {
        MeetingState state;
        bool summary;
        const char* processing;
        Main main;
    };
    const Case cases[] = {
        {MeetingState::recording, false, nullptr, Main::none},
        {MeetingState::transcribing, false, "meetings.state.transcribing", Main::none},
        {MeetingState::transcribing, true, "meetings.state.transcribing", Main::summary},
        {MeetingState::summarizing, false, "meetings.state.summarizing", Main::none},
        {MeetingState::summarizing, true, "meetings.state.summarizing", Main::summary},
        {MeetingState::ready, false, nullptr, Main::noSummary},
        {MeetingState::ready, true, nullptr, Main::summary},
        {MeetingState::failed, false, nullptr, Main::none},
        {MeetingState::failed, true, nullptr, Main::summary},
    };
    for (const Case& c : cases) {
        for (const bool showTranscript : {false, true}) {
            SCOPED_TRACE(testing::Message() << meetingStateText(c.state) << c.summary << showTranscript);
            Meeting m = meetingIn(c.state);
            if (c.summary)
                m.summary = MeetingSummary{};
            m.segments = {segment(TranscriptSegment::Speaker::me, {})};
            const auto content = MeetingDetailContent::of(m, showTranscript, false, false);
            EXPECT_EQ(content.processing, c.processing != nullptr);
            EXPECT_EQ(content.processingText, c.processing ? text(c.processing) : QString());
            EXPECT_EQ(content.main, showTranscript ? Main::transcript : c.main);
            EXPECT_EQ(content.copyAndExport, c.summary);
            EXPECT_TRUE(content.transcriptToggle);
            EXPECT_EQ(content.toggleTitle, text(showTranscript ? "meetings.tab.summary" : "meetings.tab.transcript"));
        }
    }
    EXPECT_FALSE(MeetingDetailContent::of(meetingIn(MeetingState::ready), false, false, false).transcriptToggle);
}

TEST(MeetingDetailContent, BannersRetryAndExportRow)
{
    Meeting failed = meetingIn(MeetingState::failed);
    failed.errorMessage = QStringLiteral("Transcription failed.");
    auto content = MeetingDetailContent::of(failed, false, false, true);
    EXPECT_TRUE(content.meetingBanner);
    EXPECT_TRUE(content.exportBanner);
    EXPECT_TRUE(content.retry);
    EXPECT_FALSE(content.exportDoneRow);

    failed.audioRetained = false;
    EXPECT_FALSE(MeetingDetailContent::of(failed, false, false, false).retry);

    // Retry belongs to the failed state only, whatever the audio and the message.
    Meeting ready = meetingIn(MeetingState::ready);
    ready.errorMessage = QStringLiteral("Summary failed.");
    content = MeetingDetailContent::of(ready, false, true, false);
    EXPECT_TRUE(content.meetingBanner);
    EXPECT_FALSE(content.retry);
    EXPECT_TRUE(content.exportDoneRow);
    EXPECT_FALSE(content.exportBanner);
    EXPECT_FALSE(MeetingDetailContent::of(meetingIn(MeetingState::failed), false, false, false).meetingBanner);
}

TEST(MeetingsLook, SpeakerColoursAndTimeLabels)
{
    EXPECT_EQ(MeetingsLook::speakerColor(segment(TranscriptSegment::Speaker::me, 3)), MeetingsLook::ownVoiceBlue());
    const auto& palette = MeetingsLook::speakerPalette();
    EXPECT_EQ(MeetingsLook::speakerColor(segment(TranscriptSegment::Speaker::others, {})), palette[0]);
    EXPECT_EQ(MeetingsLook::speakerColor(segment(TranscriptSegment::Speaker::others, 5)), palette[0]);
    EXPECT_EQ(MeetingsLook::speakerColor(segment(TranscriptSegment::Speaker::others, 7)), palette[2]);
    EXPECT_EQ(MeetingsLook::speakerColor(segment(TranscriptSegment::Speaker::others, -1)), palette[4]);

    const std::pair<double, const char*> labels[] = {{0, "00:00"}, {59.9, "00:59"}, {75, "01:15"}, {3725, "62:05"}, {-3, "00:00"}};
    for (const auto& [seconds, label] : labels)
        EXPECT_EQ(MeetingsLook::timeLabel(seconds), QString::fromLatin1(label)) << seconds;
}

TEST(MeetingsLook, DueDateIsDayAndShortMonth)
{
    test::ScopedTimeZone zone{"UTC"};
    EXPECT_EQ(MeetingsLook::dueDateLabel(QDateTime(QDate(2025, 3, 14), QTime(9, 0), Qt::UTC)), QStringLiteral("Mar 14"));
}
