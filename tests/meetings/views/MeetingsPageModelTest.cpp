#include "foundation/Clock.h"
#include "meetings/MeetingCenter.h"
#include "meetings/MeetingStore.h"
#include "meetings/views/MeetingsPageModel.h"
#include "state/AppState.h"
#include "support/ManualClock.h"

#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

using namespace vorlex;

namespace {

const QDateTime t0(QDate(2025, 3, 5), QTime(9, 0), Qt::UTC);

Meeting paged(MeetingState state)
{
    Meeting m;
    m.id = QUuid::createUuid();
    m.title = QStringLiteral("Paged");
    m.startedAt = t0;
    m.endedAt = t0.addSecs(60);
    m.state = state;
    return m;
}

class MeetingsPageModelTest : public testing::Test {
protected:
    void SetUp() override
    {
        clock.setNow(t0.addDays(1));
        Clock::setShared(&clock);
    }
    void TearDown() override
    {
        MeetingStore::drain();
        Clock::setShared(nullptr);
    }
    test::ManualClock clock;
};

using Content = MeetingsPageModel::Content;

} // namespace

TEST_F(MeetingsPageModelTest, ContentFollowsSelectionAndStoreAndADeletedSelectionStaysSet)
{
    AppState state;
    MeetingCenter center;
    std::vector<QUuid> deleted;
    NotchActions actions;
    actions.deleteMeeting = [&](const QUuid& id) {
        deleted.push_back(id);
        center.store().deleteMeeting(id);
    };
    MeetingsPageModel page(state, center, actions);
    EXPECT_EQ(page.content(), int(Content::empty));

    const Meeting ready = paged(MeetingState::ready);
    const Meeting recording = paged(MeetingState::recording);
    center.store().insert(ready);
    center.store().insert(recording);
    EXPECT_EQ(page.content(), int(Content::list));

    page.openMeeting(ready.id.toString());
    EXPECT_EQ(page.content(), int(Content::detail));
    EXPECT_EQ(page.detail()->title(), ready.title);
    // The open page follows the stored meeting as it changes.
    center.store().modify(ready.id, [](Meeting& m) { m.state = MeetingState::summarizing; });
    EXPECT_TRUE(page.detail()->processing());

    page.deleteMeeting(recording.id.toString());
    EXPECT_TRUE(deleted.empty());
    page.deleteMeeting(ready.id.toString());
    EXPECT_EQ(deleted, std::vector<QUuid>{ready.id});
    EXPECT_EQ(page.content(), int(Content::list));
    EXPECT_EQ(state.meetingDetailID(), ready.id);
    EXPECT_FALSE(page.detail()->meeting().has_value());

    page.openMeeting(recording.id.toString());
    EXPECT_EQ(page.content(), int(Content::detail));
    page.back();
    EXPECT_TRUE(state.meetingDetailID().isNull());
    EXPECT_EQ(page.content(), int(Content::list));
}

TEST_F(MeetingsPageModelTest, RecordAndGrantWaitForThePermissions)
{
    AppState state;
    MeetingCenter center;
    int toggles = 0;
    std::vector<Permissions::SettingsPane> panes;
    NotchActions actions;
    actions.toggleMeetingRecording = [&] { ++toggles; };
    actions.openPermission = [&](Permissions::SettingsPane pane) { panes.push_back(pane); };
    MeetingsPageModel page(state, center, actions);
    QSignalSpy header(&page, &MeetingsPageModel::headerChanged);

    page.toggleRecording();
    page.grant();
    PermissionStatus granted;
    granted.screenRecording = true;
    state.setPermissions(granted);
    EXPECT_GE(header.size(), 1);
    page.grant();
    granted.microphone = true;
    state.setPermissions(granted);
    page.grant();
    page.toggleRecording();
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(panes, (std::vector<Permissions::SettingsPane>{Permissions::SettingsPane::screenRecording,
                                                             Permissions::SettingsPane::microphone}));
    EXPECT_EQ(page.noticeKind(), int(MeetingNotice::Kind::none));
}
