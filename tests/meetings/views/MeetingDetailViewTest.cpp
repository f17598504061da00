#include "foundation/Localization.h"
#include "foundation/Paths.h"
#include "meetings/MeetingCenter.h"
#include "meetings/MeetingExport.h"
#include "meetings/MeetingStore.h"
#include "meetings/views/MeetingsLook.h"
#include "meetings/views/MeetingsPageModel.h"
#include "platform/clipboard/Clipboard.h"
#include "state/AppState.h"
#include "support/ManualClock.h"
#include "support/ScopedTimeZone.h"
#include "support/ViewHarness.h"
#include "MeetingsPageHost.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

#include <gtest/gtest.h>

namespace vorlex {
namespace {

using std::chrono::milliseconds;

const QDateTime start(QDate(2026, 1, 31), QTime(8, 30), Qt::UTC);

TranscriptSegment line(int i)
{
    TranscriptSegment s;
    s.id = QUuid::createUuid();
    s.speaker = i % 3 == 0 ? TranscriptSegment::Speaker::me : TranscriptSegment::Speaker::others;
    if (s.speaker == TranscriptSegment::Speaker::others) {
        s.speakerName = i % 2 ? QStringLiteral("Dana") : QStringLiteral("Ravi");
        s.speakerIndex = i % 2;
    }
    s.start = 17.5 * i;
    s.end = s.start + 15;
    s.text = QStringLiteral("Point %1: we go through the figures of the quarter and what they mean for the launch.").arg(i);
    return s;
}

Meeting summarized(int segments)
{
    Meeting m;
    m.id = QUuid::createUuid();
    m.title = QStringLiteral("Launch review");
    m.startedAt = start;
    m.endedAt = start.addSecs(1900);
    m.state = MeetingState::ready;
    for (int i = 0; i < segments; ++i)
        m.segments.push_back(line(i));
    MeetingSummary summary;
    summary.overview = QStringLiteral("The launch moves to March; the figures hold.");
    summary.decisions = {QStringLiteral("Launch on 3 March"), QStringLiteral("Keep the price")};
    summary.actionItems = {
        {QUuid::createUuid(), QStringLiteral("Send the figures to finance"), QStringLiteral("Dana"),
         QDateTime(QDate(2026, 2, 4), QTime(9, 0), Qt::UTC), {}},
        {QUuid::createUuid(), QStringLiteral("Book the venue"), {}, QDateTime(QDate(2026, 2, 9), QTime(9, 0), Qt::UTC), {}},
        {QUuid::createUuid(), QStringLiteral("Ask legal about the terms"), QStringLiteral("Ravi"), {}, {}},
    };
    summary.openQuestions = {QStringLiteral("Who presents?")};
    m.summary = summary;
    return m;
}

// The meetings page with one meeting's page open, as the island shows it.
class MeetingDetailView : public testing::Test {
protected:
    void SetUp() override
    {
        actions.createMeetingReminder = [this](const QUuid& meetingID, const QUuid& itemID) {
            reminders.push_back(itemID);
            center.store().modify(meetingID, [&](Meeting& m) { m.setReminderID(itemID, QUuid::createUuid()); });
        };
        PermissionStatus granted;
        granted.screenRecording = true;
        granted.microphone = true;
        state.setPermissions(granted);
        center.store().insert(meeting);
        state.setMeetingDetailID(meeting.id);
        page = std::make_unique<MeetingsPageModel>(state, center, actions);
        test::showMeetingsPage(views, *page);
    }
    void TearDown() override
    {
        page->detail()->exportMenu().close();
        MeetingStore::drain();
    }

    void change(const std::function<void(Meeting&)>& edit)
    {
        center.store().modify(meeting.id, edit);
        views.settle();
    }
    bool shown(const char* name) const
    {
        QQuickItem* item = views.find(QString::fromLatin1(name));
        return item && item->isVisible();
    }
    QList<QQuickItem*> shownAll(const char* name) const
    {
        QList<QQuickItem*> all = views.findAll(QString::fromLatin1(name));
        all.removeIf([](QQuickItem* item) { return !item->isVisible(); });
        return all;
    }
    void click(const char* name)
    {
        QQuickItem* item = views.find(QString::fromLatin1(name));
        ASSERT_TRUE(item) << name;
        views.click(item);
        views.settle();
    }
    // Chooses the export menu's item with a real click, after opening it with one.
    void exportWith(int item)
    {
        click("exportButton");
        QMenu* menu = page->detail()->exportMenu().menu();
        ASSERT_TRUE(menu && menu->isVisible());
        ASSERT_EQ(QApplication::activePopupWidget(), menu);
        // Under its button, from its leading edge.
        QQuickItem* button = views.find(QStringLiteral("exportButton"));
        EXPECT_EQ(menu->pos(), button->mapToGlobal(QPointF(0, button->height())).toPoint());
        QAction* action = menu->actions().value(item);
        ASSERT_TRUE(action);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        views.settle();
    }

    test::ScopedTimeZone zone{"UTC"};
    test::ManualClock clock{start.addSecs(7200)};
    AppState state;
    MeetingCenter center;
    NotchActions actions;
    std::vector<QUuid> reminders;
    const Meeting meeting = summarized(200);
    std::unique_ptr<MeetingsPageModel> page;
    test::ViewHarness views{&clock};
};

} // namespace

TEST_F(MeetingDetailView, TheBellCreatesOneReminderAndGivesWayToTheOrangeBell)
{
    ASSERT_TRUE(shown("actionsCard"));
    EXPECT_TRUE(shown("decisionsCard") && shown("openCard") && shown("overviewCard"));
    QList<QQuickItem*> rows = shownAll("actionItemRow");
    ASSERT_EQ(rows.size(), 3);
    // The header's pills and the cards as the page draws them.
    for (const char* name : {"copyButton", "exportButton"}) {
        EXPECT_EQ(views.find(QString::fromLatin1(name))->size(), QSizeF(24, 22)) << name;
        EXPECT_EQ(views.find(QString::fromLatin1(name))->property("radius").toDouble(), 11) << name;
    }
    EXPECT_EQ(views.find(QStringLiteral("transcriptToggle"))->height(), 22);
    QQuickItem* overview = views.find(QStringLiteral("overviewCard"));
    QQuickItem* decisions = views.find(QStringLiteral("decisionsCard"));
    EXPECT_EQ(overview->property("radius").toDouble(), 12);
    EXPECT_EQ(overview->mapToScene({0, 0}).x(), 14);
    EXPECT_EQ(overview->width(), 380 - 28);
    EXPECT_EQ(decisions->y() - (overview->y() + overview->height()), 12);
    EXPECT_EQ(rows[0]->mapToItem(views.find(QStringLiteral("actionsCard")), {0, 0}).x(), 11);
    views.savePng(QStringLiteral("meeting-detail-summary"));

    QQuickItem* bell = views.findAll(QStringLiteral("bellButton")).value(0);
    views.click(bell);
    views.settle();
    EXPECT_EQ(reminders, std::vector<QUuid>{meeting.summary->actionItems[0].id});
    // The same row, redrawn with the reminder the store now holds.
    ASSERT_EQ(views.findAll(QStringLiteral("actionItemRow")).value(0), rows[0]);
    EXPECT_EQ(rows[0]->property("bellSymbol").toString(), QStringLiteral("bell.fill"));
    EXPECT_EQ(rows[0]->property("bellColour").value<QColor>(), MeetingsLook::reminderOrange());
    EXPECT_EQ(rows[1]->property("bellSymbol").toString(), QStringLiteral("bell.badge"));
    views.click(bell);
    views.settle();
    EXPECT_EQ(reminders.size(), 1u);
    views.savePng(QStringLiteral("meeting-detail-reminder-set"));
}

TEST_F(MeetingDetailView, CopyPutsTheMarkdownOnTheClipboardAndTheCheckMarkGoesWithTheFirstCopy)
{
    QQuickItem* copy = views.find(QStringLiteral("copyButton"));
    ASSERT_TRUE(copy);
    views.click(copy);
    views.settle();
    EXPECT_EQ(Clipboard::shared().text(), MeetingExport::markdown(meeting));
    EXPECT_TRUE(page->detail()->copied());
    views.savePng(QStringLiteral("meeting-detail-copied"));
    views.advance(milliseconds(1000));
    views.click(copy);
    views.advance(milliseconds(592));
    EXPECT_TRUE(page->detail()->copied());
    views.advance(milliseconds(16));
    EXPECT_FALSE(page->detail()->copied());
}

TEST_F(MeetingDetailView, TheExportMenuWritesTheFileAndAFolderInTheWayShowsTheBanner)
{
    exportWith(0);
    const QMenu* menu = page->detail()->exportMenu().menu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->actions().value(0)->text(), QStringLiteral("Export as Markdown"));
    EXPECT_EQ(menu->actions().value(1)->text(), QStringLiteral("Export as HTML"));
    EXPECT_FALSE(menu->isVisible());
    ASSERT_TRUE(shown("exportDoneRow"));
    const QString written = page->detail()->exportedPath();
    EXPECT_TRUE(written.startsWith(Paths::documentsDir() + QLatin1Char('/'))) << written.toStdString();
    EXPECT_TRUE(written.endsWith(QStringLiteral(".md")));
    EXPECT_TRUE(QFile::exists(written));
    views.savePng(QStringLiteral("meeting-detail-exported"));

    ASSERT_TRUE(QDir(MeetingExport::folder()).removeRecursively());
    QFile blocker(MeetingExport::folder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    exportWith(1);
    EXPECT_FALSE(shown("exportDoneRow"));
    EXPECT_EQ(shownAll("banner").size(), 1);
    EXPECT_FALSE(shown("retryButton"));
    views.savePng(QStringLiteral("meeting-detail-export-failed"));
}

TEST_F(MeetingDetailView, RightToLeftTheExportMenuOpensUnderItsMirroredPill)
{
    const auto onScreen = [](QQuickItem* item) {
        return QRectF(item->mapToGlobal(QPointF(0, 0)), QSizeF(item->width(), item->height()));
    };
    // Away from the screen's left edge, which would hold a menu wider than the room beside it.
    views.window().setPosition(600, 40);
    views.settle();
    QQuickItem* pageItem = views.find(QStringLiteral("meetingsPage"));
    QQuickItem* button = views.find(QStringLiteral("exportButton"));
    ASSERT_TRUE(pageItem && button);
    QQuickItem* toggle = views.find(QStringLiteral("transcriptToggle"));
    ASSERT_TRUE(toggle);
    const QRectF area = onScreen(pageItem);
    const double leftToRightGap = area.right() - onScreen(button).right();
    const double englishToggle = toggle->width();

    struct English {
        ~English() { Localization::shared().setLanguage(AppLanguage::english); }
    } restore;
    Localization::shared().setLanguage(AppLanguage::arabic);
    views.settle();
    // The pill takes the mirrored place: as far from the left edge as it stood from the right,
    // but for the transcript toggle beside it, whose label is now the Arabic one.
    const QRectF pill = onScreen(button);
    EXPECT_NEAR(pill.left() - area.left(), leftToRightGap - englishToggle + toggle->width(), 0.5);

    click("exportButton");
    QMenu* menu = page->detail()->exportMenu().menu();
    ASSERT_TRUE(menu && menu->isVisible());
    EXPECT_EQ(menu->layoutDirection(), Qt::RightToLeft);
    // Under the pill, from its leading edge, which is now its right: the menu grows leftward.
    const QRect placed = menu->geometry();
    EXPECT_EQ(placed.top(), qRound(pill.bottom()));
    EXPECT_EQ(placed.left() + placed.width(), qRound(pill.right()));
    EXPECT_GT(placed.width(), pill.width());
    // The items keep their order; a click on the first still exports the Markdown.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions().value(0)).center());
    views.settle();
    ASSERT_TRUE(shown("exportDoneRow"));
    EXPECT_TRUE(page->detail()->exportedPath().endsWith(QStringLiteral(".md")));
}

TEST_F(MeetingDetailView, TheTranscriptIsBuiltAsItComesIntoView)
{
    click("transcriptToggle");
    ASSERT_TRUE(shown("transcriptCard"));
    EXPECT_FALSE(shown("actionsCard"));
    const QList<QQuickItem*> built = views.findAll(QStringLiteral("segmentRow"));
    EXPECT_GT(built.size(), 3);
    EXPECT_LT(built.size(), 40);
    // The card runs from its head past the last row built.
    QQuickItem* card = views.find(QStringLiteral("transcriptCard"));
    const QRectF last = built.last()->mapRectToItem(card, QRectF(0, 0, built.last()->width(), built.last()->height()));
    EXPECT_GT(last.top(), 20);
    EXPECT_LE(last.bottom(), card->height());
    // It starts from its head, above the first segment.
    QQuickItem* list = views.find(QStringLiteral("detailList"));
    EXPECT_EQ(list->property("contentY").toDouble(), list->property("originY").toDouble());
    EXPECT_LT(list->property("originY").toDouble(), 0);
    views.savePng(QStringLiteral("meeting-detail-transcript"));
    EXPECT_EQ(views.find(QStringLiteral("transcriptToggle"))->property("visible"), true);
    click("transcriptToggle");
    EXPECT_TRUE(shown("actionsCard"));
    EXPECT_TRUE(views.findAll(QStringLiteral("segmentRow")).isEmpty());
}

// Each row of the page's state table, drawn while the page stays open: the page follows its
// meeting through recording, processing and the summary without being opened again.
TEST_F(MeetingDetailView, ThePageFollowsItsMeetingThroughEveryState)
{
    const std::optional<MeetingSummary> summary = meeting.summary;
    struct Row {
        MeetingState state;
        bool summary;
        const char* png;
        bool processing, overview, noSummary;
    };
    const Row rows[] = {
        {MeetingState::recording, false, "meeting-detail-recording", false, false, false},
        {MeetingState::transcribing, false, "meeting-detail-transcribing", true, false, false},
        {MeetingState::transcribing, true, "meeting-detail-transcribing-summary", true, true, false},
        {MeetingState::summarizing, false, "meeting-detail-summarizing", true, false, false},
        {MeetingState::summarizing, true, "meeting-detail-summarizing-summary", true, true, false},
        {MeetingState::ready, false, "meeting-detail-ready", false, false, true},
        {MeetingState::ready, true, "meeting-detail-ready-summary", false, true, false},
        {MeetingState::failed, false, "meeting-detail-failed", false, false, false},
        {MeetingState::failed, true, "meeting-detail-failed-summary", false, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.png);
        change([&](Meeting& m) {
            m.state = row.state;
            m.summary = row.summary ? summary : std::nullopt;
            m.segments = row.state == MeetingState::recording ? std::vector<TranscriptSegment>{} : meeting.segments;
            m.endedAt = row.state == MeetingState::recording ? std::nullopt : meeting.endedAt;
            m.errorMessage = row.state == MeetingState::failed
                                 ? std::optional<QString>(QStringLiteral("The summary could not be made: the model did not answer."))
                                 : std::nullopt;
        });
        EXPECT_TRUE(page->showsDetail());
        EXPECT_EQ(shown("processingRow"), row.processing);
        EXPECT_EQ(shown("overviewCard"), row.overview);
        EXPECT_EQ(shown("noSummaryCard"), row.noSummary);
        EXPECT_EQ(shown("copyButton"), row.summary);
        EXPECT_EQ(shown("exportButton"), row.summary);
        EXPECT_EQ(shown("transcriptToggle"), row.state != MeetingState::recording);
        EXPECT_EQ(shownAll("banner").size(), row.state == MeetingState::failed ? 1 : 0);
        EXPECT_EQ(shown("retryButton"), row.state == MeetingState::failed);
        views.checkGeometry(QString::fromLatin1(row.png));
        views.savePng(QString::fromLatin1(row.png));
    }
}

} // namespace vorlex
