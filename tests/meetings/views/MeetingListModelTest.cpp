#include "foundation/Clock.h"
#include "meetings/MeetingStore.h"
#include "meetings/MeetingCenter.h"
#include "meetings/views/MeetingListModel.h"
#include "meetings/views/MeetingsPageModel.h"
#include "state/AppState.h"
#include "meetings/views/MeetingRowLook.h"
#include "support/ManualClock.h"

#include <QtTest/QAbstractItemModelTester>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

using namespace vorlex;

namespace {

const QDateTime t0(QDate(2025, 3, 5), QTime(9, 0), Qt::UTC);

Meeting listed(int n, int startHour)
{
    Meeting m;
    m.id = QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0')));
    m.title = QStringLiteral("M%1").arg(n);
    m.startedAt = t0.addSecs(startHour * 3600);
    m.endedAt = m.startedAt.addSecs(60);
    m.state = MeetingState::ready;
    return m;
}

Meeting pagedIn(MeetingState state)
{
    Meeting m = listed(0, 0);
    m.id = QUuid::createUuid();
    m.state = state;
    return m;
}

QStringList titles(const MeetingListModel& model)
{
    QStringList out;
    for (const Meeting& m : model.rows())
        out << m.title;
    return out;
}

// The list model, and the meetings page model over a real center, on the manual clock.
class MeetingListModelTest : public testing::Test {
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

} // namespace

TEST_F(MeetingListModelTest, NewestFirstEqualStartsInStoredOrderAndChangesTouchOnlyTheirRow)
{
    MeetingStore store;
    // insert puts each new meeting first: stored order M3, M2, M1.
    store.insert(listed(1, 1));
    store.insert(listed(2, 2));
    store.insert(listed(3, 2));
    MeetingListModel model(store);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(titles(model), (QStringList{"M3", "M2", "M1"}));
    EXPECT_EQ(model.data(model.index(2), MeetingListModel::DurationRole).toString(), QStringLiteral("01:00"));

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    store.modify(listed(2, 0).id, [](Meeting& m) { m.state = MeetingState::failed; });
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.first().at(0).toModelIndex().row(), 1);
    EXPECT_EQ(model.data(model.index(1), MeetingListModel::StatusRole).toInt(), int(MeetingRowLook::Status::failed));

    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    store.insert(listed(4, 5));
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted.first().at(1).toInt(), 0);

    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy count(&model, &MeetingListModel::countChanged);
    store.deleteMeeting(listed(2, 0).id);
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed.first().at(1).toInt(), 2);
    EXPECT_EQ(count.size(), 1);
    EXPECT_EQ(titles(model), (QStringList{"M4", "M3", "M1"}));
    EXPECT_EQ(reset.size(), 0);

    // A start moved past another reorders the rows.
    store.modify(listed(1, 0).id, [](Meeting& m) { m.startedAt = t0.addDays(-1).addSecs(24 * 3600 * 2); });
    EXPECT_EQ(titles(model), (QStringList{"M1", "M4", "M3"}));
}

TEST_F(MeetingListModelTest, RunningLengthFollowsTheClock)
{
    MeetingStore store;
    Meeting running = listed(1, 0);
    running.endedAt.reset();
    running.state = MeetingState::recording;
    store.insert(running);
    MeetingListModel model(store);
    clock.setNow(t0.addSecs(90));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.refreshRunning();
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(model.data(model.index(0), MeetingListModel::DurationRole).toString(), QStringLiteral("01:30"));
    EXPECT_FALSE(model.data(model.index(0), MeetingListModel::DeletableRole).toBool());
}

TEST_F(MeetingListModelTest, PageContentFollowsSelectionAndStoreAndADeletedSelectionStaysSet)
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
    EXPECT_EQ(page.content(), int(MeetingsPageModel::Content::empty));

    const Meeting ready = pagedIn(MeetingState::ready);
    const Meeting recording = pagedIn(MeetingState::recording);
    center.store().insert(ready);
    center.store().insert(recording);
    EXPECT_EQ(page.content(), int(MeetingsPageModel::Content::list));

    page.openMeeting(ready.id.toString());
    EXPECT_EQ(page.content(), int(MeetingsPageModel::Content::detail));
    EXPECT_EQ(page.detail()->title(), ready.title);
    // The open page follows the stored meeting as it changes.
    center.store().modify(ready.id, [](Meeting& m) { m.state = MeetingState::summarizing; });
    EXPECT_TRUE(page.detail()->processing());

    page.deleteMeeting(recording.id.toString());
    EXPECT_TRUE(deleted.empty());
    page.deleteMeeting(ready.id.toString());
    EXPECT_EQ(deleted, std::vector<QUuid>{ready.id});
    EXPECT_EQ(page.content(), int(MeetingsPageModel::Content::list));
    EXPECT_EQ(state.meetingDetailID(), ready.id);
    EXPECT_FALSE(page.detail()->meeting().has_value());

    page.openMeeting(recording.id.toString());
    EXPECT_EQ(page.content(), int(MeetingsPageModel::Content::detail));
    page.back();
    EXPECT_TRUE(state.meetingDetailID().isNull());
    EXPECT_EQ(page.content(), int(MeetingsPageModel::Content::list));
}

TEST_F(MeetingListModelTest, PageRecordAndGrantWaitForThePermissions)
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
