#include "foundation/Clock.h"
#include "foundation/Paths.h"
#include "meetings/MeetingExport.h"
#include "meetings/views/MeetingActionItemsModel.h"
#include "meetings/views/MeetingDetailModel.h"
#include "meetings/views/MeetingTranscriptModel.h"
#include "platform/clipboard/Clipboard.h"
#include "support/ManualClock.h"
#include "support/ScopedTimeZone.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QUrl>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

using namespace vorlex;

namespace {

const QDateTime start(QDate(2025, 3, 5), QTime(14, 7), Qt::UTC);

Meeting summarized()
{
    Meeting m;
    m.id = QUuid::createUuid();
    m.title = QStringLiteral("Planning");
    m.startedAt = start;
    m.endedAt = start.addSecs(600);
    m.state = MeetingState::ready;
    m.summary = MeetingSummary{QStringLiteral("All fine"), {}, {{QUuid::createUuid(), QStringLiteral("Ship"), {}, {}, {}}}, {}};
    return m;
}

// The file manager of the test's own on the private session bus.
class FileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QList<QStringList> calls;

public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString&) { calls.append(uris); }
};

class MeetingDetailModelTest : public testing::Test {
protected:
    void SetUp() override
    {
        clock.setNow(start.addSecs(900));
        Clock::setShared(&clock);
    }
    void TearDown() override { Clock::setShared(nullptr); }
    test::ScopedTimeZone zone{"UTC"};
    test::ManualClock clock;
};

} // namespace

TEST_F(MeetingDetailModelTest, CopyConfirmationEndsOnePointSixSecondsAfterTheFirstCopy)
{
    MeetingDetailModel page{NotchActions{}};
    const Meeting m = summarized();
    page.setMeeting(m);
    page.copySummary();
    EXPECT_EQ(Clipboard::shared().text(), MeetingExport::markdown(m));
    EXPECT_TRUE(page.copied());
    EXPECT_EQ(page.copySymbol(), QStringLiteral("checkmark"));
    clock.advance(std::chrono::milliseconds(1000));
    page.copySummary();
    clock.advance(std::chrono::milliseconds(599));
    EXPECT_TRUE(page.copied());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(page.copied());
    clock.advance(std::chrono::milliseconds(1000));
    EXPECT_FALSE(page.copied());
}

TEST_F(MeetingDetailModelTest, ExportShowsItsRowAndAFailureReplacesItWithTheBanner)
{
    MeetingDetailModel page{NotchActions{}};
    Meeting m = summarized();
    m.state = MeetingState::failed;
    page.setMeeting(m);
    page.exportMeeting(false);
    ASSERT_TRUE(page.exportDoneRow());
    EXPECT_TRUE(page.exportedPath().startsWith(Paths::documentsDir() + QStringLiteral("/Vorlex Meetings/")));
    EXPECT_TRUE(QFile::exists(page.exportedPath()));
    EXPECT_EQ(page.exportDoneText(), QStringLiteral("Saved ") + MeetingExport::fileName(m, false));

    ASSERT_TRUE(QDir(MeetingExport::folder()).removeRecursively());
    QFile blocker(MeetingExport::folder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    page.exportMeeting(true);
    EXPECT_FALSE(page.exportDoneRow());
    EXPECT_TRUE(page.exportBanner());
    EXPECT_TRUE(page.exportError().startsWith(QStringLiteral("The export failed: ")));
    // The export banner of a failed meeting with its audio carries retry too.
    EXPECT_TRUE(page.retry());

    QFile::remove(MeetingExport::folder());
    page.exportMeeting(true);
    EXPECT_TRUE(page.exportDoneRow());
    EXPECT_FALSE(page.exportBanner());

    // Opening another meeting starts the page afresh; a newer value of the same one does not.
    page.setMeeting(m);
    EXPECT_TRUE(page.exportDoneRow());
    page.setMeeting(summarized());
    EXPECT_FALSE(page.exportDoneRow());
}

TEST_F(MeetingDetailModelTest, ActionsGoThroughNotchActionsOnlyWhenOffered)
{
    std::vector<QString> calls;
    NotchActions actions;
    actions.retryMeeting = [&](const QUuid&) { calls.push_back(QStringLiteral("retry")); };
    actions.summarizeMeeting = [&](const QUuid&) { calls.push_back(QStringLiteral("summarize")); };
    actions.createMeetingReminder = [&](const QUuid&, const QUuid&) { calls.push_back(QStringLiteral("reminder")); };
    MeetingDetailModel page{actions};
    Meeting m = summarized();
    page.setMeeting(m);
    page.retryMeeting();
    page.summarize();
    const QString item = m.summary->actionItems[0].id.toString();
    page.createReminder(item);
    EXPECT_EQ(calls, (std::vector<QString>{QStringLiteral("reminder")}));

    m.summary->actionItems[0].reminderID = QUuid::createUuid();
    page.setMeeting(m);
    page.createReminder(item);
    m.summary.reset();
    page.setMeeting(m);
    page.summarize();
    m.state = MeetingState::failed;
    page.setMeeting(m);
    page.retryMeeting();
    EXPECT_EQ(calls, (std::vector<QString>{QStringLiteral("reminder"), QStringLiteral("summarize"), QStringLiteral("retry")}));
}

TEST_F(MeetingDetailModelTest, RevealAsksTheFileManagerForTheFile)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    FileManager manager;
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    MeetingDetailModel page{NotchActions{}};
    page.setMeeting(summarized());
    page.exportMeeting(true);
    page.revealExport();
    for (int i = 0; i < 200 && manager.calls.isEmpty(); ++i)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    ASSERT_EQ(manager.calls.size(), 1);
    EXPECT_EQ(manager.calls[0], QStringList{QUrl::fromLocalFile(page.exportedPath()).toString(QUrl::FullyEncoded)});
}

TEST_F(MeetingDetailModelTest, ActionItemMetaLinesAndBells)
{
    const QDateTime due(QDate(2025, 3, 9), QTime(9, 0), Qt::UTC);
    const std::optional<QString> owner = QStringLiteral("Dana");
    struct Case {
        std::optional<QString> owner;
        std::optional<QDateTime> due;
        bool reminder;
        bool metaShown, dot;
        const char* ownerText;
        const char* dueText;
    };
    const Case cases[] = {
        {owner, due, false, true, true, "Dana", "Mar 9"},
        {owner, {}, false, true, false, "Dana", ""},
        {{}, due, true, true, false, "", "Mar 9"},
        {{}, {}, true, false, false, "", ""},
    };
    MeetingActionItemsModel model;
    std::vector<ActionItem> items;
    for (const Case& c : cases)
        items.push_back({QUuid::createUuid(), QStringLiteral("Do it"), c.owner, c.due,
                         c.reminder ? std::optional<QUuid>(QUuid::createUuid()) : std::nullopt});
    model.setItems(items);
    for (int row = 0; row < model.rowCount(); ++row) {
        SCOPED_TRACE(row);
        const Case& c = cases[row];
        const QModelIndex at = model.index(row);
        EXPECT_EQ(model.data(at, MeetingActionItemsModel::MetaShownRole).toBool(), c.metaShown);
        EXPECT_EQ(model.data(at, MeetingActionItemsModel::MetaDotRole).toBool(), c.dot);
        EXPECT_EQ(model.data(at, MeetingActionItemsModel::OwnerRole).toString(), QString::fromLatin1(c.ownerText));
        EXPECT_EQ(model.data(at, MeetingActionItemsModel::DueRole).toString(), QString::fromLatin1(c.dueText));
        EXPECT_EQ(model.data(at, MeetingActionItemsModel::BellSymbolRole).toString(),
                  QString::fromLatin1(c.reminder ? "bell.fill" : "bell.badge"));
        EXPECT_EQ(model.data(at, MeetingActionItemsModel::BellColourRole).value<QColor>(),
                  c.reminder ? MeetingsLook::reminderOrange() : MeetingsLook::white(0.45));
    }
}

TEST_F(MeetingDetailModelTest, ANewerTranscriptRedrawsOnlyTheSegmentsThatChanged)
{
    MeetingTranscriptModel model;
    std::vector<TranscriptSegment> segments(3);
    for (TranscriptSegment& s : segments)
        s.id = QUuid::createUuid();
    model.setSegments(segments);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    segments[1].text = QStringLiteral("Edited");
    model.setSegments(segments);
    EXPECT_EQ(resets.size(), 0);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0][0].toModelIndex().row(), 1);
    EXPECT_EQ(model.data(model.index(1), MeetingTranscriptModel::TextRole).toString(), QStringLiteral("Edited"));
    // Other lines (a retried transcription) are a new list.
    segments.pop_back();
    segments[0].id = QUuid::createUuid();
    model.setSegments(segments);
    EXPECT_EQ(resets.size(), 1);
    EXPECT_EQ(model.rowCount(), 2);
}

#include "MeetingDetailModelTest.moc"
