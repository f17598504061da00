#include "foundation/Clock.h"
#include "meetings/MeetingStore.h"
#include "meetings/views/MeetingListModel.h"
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

QStringList titles(const MeetingListModel& model)
{
    QStringList out;
    for (const Meeting& m : model.rows())
        out << m.title;
    return out;
}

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
