#include "foundation/Clock.h"
#include "meetings/MeetingCenter.h"
#include "meetings/MeetingStore.h"
#include "meetings/views/MeetingsLook.h"
#include "meetings/views/MeetingsPageModel.h"
#include "state/AppState.h"
#include "support/ViewHarness.h"
#include "MeetingsPageHost.h"

#include <QtTest/QTest>

#include <thread>

#include <gtest/gtest.h>

namespace vorlex {
namespace {

Meeting shown(MeetingState state, const QString& title, int minutesAgo)
{
    Meeting m;
    m.id = QUuid::createUuid();
    m.title = title;
    m.startedAt = QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo);
    if (state != MeetingState::recording)
        m.endedAt = m.startedAt.addSecs(1500);
    m.state = state;
    return m;
}

class MeetingsView : public testing::Test {
protected:
    void SetUp() override
    {
        actions.deleteMeeting = [this](const QUuid& id) {
            deleted.push_back(id);
            center.store().deleteMeeting(id);
        };
        PermissionStatus granted;
        granted.screenRecording = true;
        granted.microphone = true;
        state.setPermissions(granted);
        center.store().insert(ready);
        center.store().insert(recording);
        page = std::make_unique<MeetingsPageModel>(state, center, actions);
        test::showMeetingsPage(views, *page);
    }
    void TearDown() override { MeetingStore::drain(); }

    // The row of the meeting with the title, as drawn.
    QQuickItem* row(const QString& title)
    {
        for (QQuickItem* item : views.findAll(QStringLiteral("meetingRow")))
            if (item->property("title").toString() == title)
                return item;
        ADD_FAILURE() << title.toStdString();
        return nullptr;
    }
    QPointF centre(QQuickItem* item) { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)); }
    QQuickItem* trashOf(QQuickItem* rowItem)
    {
        for (QQuickItem* trash : views.findAll(QStringLiteral("trashButton")))
            if (rowItem->isAncestorOf(trash))
                return trash;
        return nullptr;
    }

    AppState state;
    MeetingCenter center;
    NotchActions actions;
    std::vector<QUuid> deleted;
    const Meeting ready = shown(MeetingState::ready, QStringLiteral("Planning"), 120);
    const Meeting recording = shown(MeetingState::recording, QStringLiteral("Live call"), 5);
    std::unique_ptr<MeetingsPageModel> page;
    test::ViewHarness views;
};

} // namespace

TEST_F(MeetingsView, TrashOfAHoveredRowDeletesWithoutOpeningAndNeverOnTheRecordingRow)
{
    QQuickItem* live = row(QStringLiteral("Live call"));
    QQuickItem* planning = row(QStringLiteral("Planning"));
    ASSERT_TRUE(live && planning);
    QTest::mouseMove(&views.window(), centre(live).toPoint());
    views.settle();
    EXPECT_EQ(trashOf(live)->opacity(), 0);
    QTest::mouseClick(&views.window(), Qt::LeftButton, {}, centre(trashOf(live)).toPoint());
    views.settle();
    EXPECT_TRUE(deleted.empty());
    // The hidden trash let the click through: the recording's page opened.
    EXPECT_EQ(state.meetingDetailID(), recording.id);
    page->back();
    views.settle();

    planning = row(QStringLiteral("Planning"));
    QTest::mouseMove(&views.window(), centre(planning).toPoint());
    views.settle();
    QQuickItem* trash = trashOf(planning);
    EXPECT_EQ(trash->opacity(), 1);
    views.savePng(QStringLiteral("meetings-list-hovered"));
    QTest::mouseClick(&views.window(), Qt::LeftButton, {}, centre(trash).toPoint());
    views.settle();
    EXPECT_EQ(deleted, std::vector<QUuid>{ready.id});
    EXPECT_TRUE(state.meetingDetailID().isNull());
}

TEST_F(MeetingsView, ARowClickOpensItsPage)
{
    QTest::mouseClick(&views.window(), Qt::LeftButton, {}, centre(row(QStringLiteral("Planning"))).toPoint());
    views.settle();
    EXPECT_EQ(state.meetingDetailID(), ready.id);
    EXPECT_TRUE(page->showsDetail());
    ASSERT_NE(views.find(QStringLiteral("meetingDetailPage")), nullptr);
    EXPECT_TRUE(views.find(QStringLiteral("meetingDetailPage"))->isVisible());
    EXPECT_FALSE(views.find(QStringLiteral("meetingList"))->isVisible());
    views.savePng(QStringLiteral("meeting-detail-no-summary"));
}

} // namespace vorlex

namespace vorlex {

TEST_F(MeetingsView, NoticesAndTheRecordControlAsDrawn)
{
    QQuickItem* control = views.find(QStringLiteral("recordControl"));
    QQuickItem* notice = views.find(QStringLiteral("notice"));
    ASSERT_TRUE(control && notice);
    EXPECT_EQ(control->height(), 34);
    EXPECT_FALSE(notice->isVisible());

    const std::pair<PermissionStatus, const char*> missing[] = {
        {PermissionStatus{}, "meetings-notice-screen"},
        {PermissionStatus{false, false, false, true}, "meetings-notice-microphone"},
    };
    for (const auto& [permissions, png] : missing) {
        state.setPermissions(permissions);
        views.settle();
        EXPECT_TRUE(notice->isVisible()) << png;
        EXPECT_TRUE(views.find(QStringLiteral("grantButton"))->isVisible()) << png;
        views.savePng(QString::fromLatin1(png));
    }
    center.setRecording(true);
    views.advance(std::chrono::milliseconds(200));
    EXPECT_TRUE(notice->isVisible());
    EXPECT_FALSE(views.find(QStringLiteral("grantButton"))->isVisible());
    EXPECT_EQ(page->noticeKind(), int(MeetingNotice::Kind::consent));
    EXPECT_EQ(views.grab().pixelColor(control->mapToScene(QPointF(control->width() / 2, 4)).toPoint()).rgb(),
              MeetingsLook::recordingRed().rgb());
    views.savePng(QStringLiteral("meetings-recording-consent"));
    // While recording the running time stands where a percentage would.
    center.reportProgress(0.5);
    views.settle();
    EXPECT_TRUE(page->recordTrailingIsTime());
    EXPECT_EQ(page->recordTrailing(), formatDuration(center.elapsed()));
    center.setRecording(false);
}

TEST_F(MeetingsView, TheRecordControlFollowsTheTranscribersProgress)
{
    QQuickItem* trailing = views.find(QStringLiteral("recordTrailing"));
    ASSERT_TRUE(trailing);
    EXPECT_TRUE(trailing->property("text").toString().isEmpty());
    // Reported from the transcriber's own thread, as a transcription does.
    std::thread([this] { center.reportProgress(0.4269); }).join();
    views.settle();
    EXPECT_EQ(trailing->property("text").toString(), QStringLiteral("Transcribing 42%"));
    EXPECT_TRUE(trailing->isVisible());
    EXPECT_EQ(trailing->property("size").toDouble(), 9.5);
    QQuickItem* control = views.find(QStringLiteral("recordControl"));
    const QRectF inControl = trailing->mapRectToItem(control, QRectF(0, 0, trailing->width(), trailing->height()));
    EXPECT_NEAR(inControl.right(), control->width() - 12, 0.5);
    EXPECT_NEAR(inControl.center().y(), 17, 1);
    views.savePng(QStringLiteral("meetings-record-transcribing"));

    center.reportProgress(0);
    views.settle();
    EXPECT_TRUE(trailing->property("text").toString().isEmpty());
}

} // namespace vorlex

namespace vorlex {

TEST_F(MeetingsView, EveryStateBadgeTheErrorNoticeAndTheEmptyState)
{
    Meeting failed = shown(MeetingState::failed, QStringLiteral("Budget sync"), 300);
    failed.summary = MeetingSummary{QStringLiteral("Cut travel."), {}, {{QUuid::createUuid(), QStringLiteral("Book"), {}, {}, {}}}, {}};
    Meeting withLines = shown(MeetingState::ready, QStringLiteral("Design review with the whole product team and guests"), 400);
    withLines.segments.resize(2);
    for (TranscriptSegment& s : withLines.segments)
        s.id = QUuid::createUuid();
    for (const Meeting& m : {shown(MeetingState::transcribing, QStringLiteral("Standup"), 60),
                             shown(MeetingState::summarizing, QStringLiteral("Customer call"), 90), failed, withLines})
        center.store().insert(m);
    views.settle();
    EXPECT_EQ(views.findAll(QStringLiteral("meetingRow")).size(), 6);
    QList<QQuickItem*> spinners = views.findAll(QStringLiteral("rowSpinner"));
    spinners.removeIf([](QQuickItem* spinner) { return !spinner->isVisible(); });
    EXPECT_EQ(spinners.size(), 2);
    QTest::mouseMove(&views.window(), centre(row(QStringLiteral("Customer call"))).toPoint());
    views.advance(std::chrono::milliseconds(200));
    views.checkGeometry(QStringLiteral("meetings-list-states"));
    views.savePng(QStringLiteral("meetings-list-states"));
    views.unhover();

    // A reminder the center could not make: its message is the notice, verbatim.
    center.onCreateReminder = [](const ReminderDraft&) { return std::nullopt; };
    center.createReminder(failed.id, failed.summary->actionItems[0].id);
    views.settle();
    ASSERT_EQ(page->noticeKind(), int(MeetingNotice::Kind::error));
    EXPECT_TRUE(views.find(QStringLiteral("notice"))->isVisible());
    EXPECT_EQ(page->noticeText(), center.lastErrorMessageText());
    views.savePng(QStringLiteral("meetings-notice-error"));

    const std::vector<Meeting> all = center.store().meetings();
    for (const Meeting& m : all)
        center.store().deleteMeeting(m.id);
    views.settle();
    EXPECT_TRUE(views.find(QStringLiteral("emptyState"))->isVisible());
    EXPECT_FALSE(views.find(QStringLiteral("meetingList"))->isVisible());
    views.savePng(QStringLiteral("meetings-empty"));
}

} // namespace vorlex
