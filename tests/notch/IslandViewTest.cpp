/*
 * Drives the notch island's QML through AppState and a hand-moved clock, then checks the size,
 * opacity, page and frame requests that follow. Apart from the activity bar test, which loads the
 * bars alone, each test starts with show(): it builds a NotchView over the fixture's state and
 * hands it to the QML as its view property. State setters then change what is shown, and rest(),
 * advance() or settle() must run before an item is read, since sizes and fades are animated. Cases
 * within one test share the same state, so their order matters.
 */
#include "notch/NotchView.h"

#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "state/AppState.h"
#include "records/ApprovalRequest.h"
#include "notch/IslandHost.h"
#include "support/ManualClock.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "support/ViewHarness.h"

#include <QtGui/QGuiApplication>
#include <QtQuick/QQuickItem>

using namespace vorlex;
using namespace std::chrono_literals;

namespace {

using Phase = AppState::Phase;

// Counts the frames the window asks for.
class FrameCounter : public QObject {
public:
    explicit FrameCounter(QWindow& window) { window.installEventFilter(this); }
    int frames = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Qt delivers UpdateRequest for QWindow::requestUpdate(), so this counts requested frames,
        // whether or not their pixels would differ from the last.
        if (event->type() == QEvent::UpdateRequest)
            ++frames;
        // Returning true would swallow the event, and the window would never draw the frame being
        // counted.
        return false;
    }
};

// Members are destroyed in reverse order, so the harness goes first, while the view its QML reads
// and the clock it points to still exist. Keep views last, and settings ahead of the state built
// from it.
class IslandViewTest : public testing::Test {
protected:
    // The island over a desktop-grey strip a little taller than itself, as wide as its panel.
    QQuickItem* show(qreal notchWidth = 0, qreal topInset = 32)
    {
        // A second show() in one test replaces the view, and the assignment below destroys the old
        // one. The QML bound to it has to be unloaded before that.
        if (view)
            views.unload();
        view = std::make_unique<NotchView>(state, notchWidth, topInset, NotchActions{});
        return views.loadSource(test::islandHostQml(),
                                {{QStringLiteral("view"), QVariant::fromValue(view.get())}}, 600);
    }

    QQuickItem* island() const { return views.find(QStringLiteral("island")); }

    // Lets the spring and the fades finish.
    void rest() { views.advance(900ms); }

    QString png(const QString& name) { return test::saveIslandPng(views, name); }

    test::ManualClock clock;
    SettingsStore settings{test::TemporaryHome::path() + QStringLiteral("/settings.json")};
    AppState state{settings};
    std::unique_ptr<NotchView> view;
    test::ViewHarness views{&clock};
};

TEST_F(IslandViewTest, EachSizeStateTakesTheRuleSizeAfterTheSpring)
{
    show(0, 32);
    struct Case {
        const char* name;
        std::function<void()> set;
        // Left empty when the size depends on measured content; the loop then takes the view's own
        // size.
        QSizeF size;
    };
    // Each case builds on the state the ones before it left, so they can't be reordered or run
    // alone. Pages are the 32 inset plus their own height, and a resize adds its delta: the tasks
    // width is 415 + 60 = 475. A drop over the open chat keeps the chat's size.
    const std::vector<Case> cases{
        {"status", [&] { state.setVisible(true); state.setTitle(QStringLiteral("Listening")); }, {380, 40}},
        {"status-detail", [&] { state.setDetail(QStringLiteral("Reading the screen")); }, {380, 60}},
        {"menu", [&] { state.setMenuOpen(true); }, {415, 32 + 152}},
        {"chat", [&] { state.openChat(); }, {415, 32 + 48}},
        {"drop-over-chat", [&] { state.setDropTargeted(true); }, {415, 32 + 48}},
        {"approval", [&] {
             state.setDropTargeted(false);
             state.setApprovalRequest(ApprovalRequest{QUuid::createUuid(), QStringLiteral("Clean the downloads"),
                                                      QStringLiteral("rm -rf ~/Downloads/*.tmp")});
         }, {}},
        {"settings", [&] { state.setApprovalRequest(std::nullopt); state.openSettings(); }, {511, 32 + 520}},
        {"tasks-resized", [&] { state.openTasks(); state.setDockSizeDelta({60, -80}); }, {475, 32 + 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set();
        rest();
        // For the approval case this makes the item check below the one that counts: the QML
        // island has to reach the size the view worked out from the measured card.
        const QSizeF expected = c.size.isEmpty() ? view->islandSize() : c.size;
        EXPECT_EQ(view->islandSize(), expected);
        EXPECT_EQ(QSizeF(island()->width(), island()->height()), expected);
        EXPECT_DOUBLE_EQ(island()->opacity(), 1);
        png(QString::fromLatin1(c.name));
    }
    // The approval card measured itself: taller than the floor, and the island followed.
    state.setDockSizeDelta({});
    state.setApprovalRequest(ApprovalRequest{QUuid::createUuid(), QStringLiteral("Build"), QStringLiteral("make -j4")});
    rest();
    EXPECT_GT(state.approvalContentHeight(), 96);
    // The delta is back at zero, so nothing but the inset is added to the measured height.
    EXPECT_EQ(island()->height(), 32 + state.approvalContentHeight());
}

TEST_F(IslandViewTest, ClosedIslandIsInvisibleWithoutANotchAndTheNotchWithOne)
{
    show(0, 32);
    EXPECT_DOUBLE_EQ(island()->opacity(), 0);
    // The closed island keeps a size of its own even while it is invisible.
    EXPECT_EQ(QSizeF(island()->width(), island()->height()), QSizeF(190, 32));
    png(QStringLiteral("closed-no-notch"));
    state.setVisible(true);
    // settle() rather than rest(): the opacity has to be there without 900 ms of animation time
    // passing.
    views.settle();
    EXPECT_DOUBLE_EQ(island()->opacity(), 1) << "shows as soon as the status line does";

    show(200, 37);
    // The second show() keeps the state, so the visibility set above would still hold the island
    // open.
    state.setVisible(false);
    rest();
    EXPECT_DOUBLE_EQ(island()->opacity(), 1);
    EXPECT_EQ(QSizeF(island()->width(), island()->height()), QSizeF(200, 37));
    png(QStringLiteral("closed-notch"));
}

TEST_F(IslandViewTest, AResizeFollowsThePointerWithoutTheSpring)
{
    show(0, 32);
    state.setMenuOpen(false);
    state.openSettings();
    rest();
    // Set before the delta, so that the size change already counts as a drag and isn't sprung.
    state.setDockResizing(true);
    state.setDockSizeDelta({40, 20});
    views.settle();
    // The settings page's 511 by 520 plus the delta gives 551 by 540. With a spring still under
    // way, the size would lie somewhere between the two.
    EXPECT_EQ(island()->width(), 551) << "no spring while the grip is dragged";
    EXPECT_EQ(island()->height(), 32 + 540);
}

TEST_F(IslandViewTest, PhasesShowTheirCloud)
{
    show(0, 32);
    state.setVisible(true);
    state.setTitle(QStringLiteral("Working"));
    rest();
    QQuickItem* cloud = views.find(QStringLiteral("phaseCloud"));
    ASSERT_TRUE(cloud);
    EXPECT_FALSE(cloud->isVisible()) << "no cloud while idle";
    FrameCounter counter(views.window());
    for (Phase phase : {Phase::listening, Phase::thinking, Phase::acting, Phase::confirming, Phase::speaking,
                        Phase::success, Phase::failure, Phase::notice, Phase::task}) {
        state.setPhase(phase);
        state.setLevel(phase == Phase::listening ? 0.8 : 0);
        views.advance(600ms);
        EXPECT_TRUE(cloud->isVisible());
        if (phase == Phase::thinking) {
            // Drops the frames that the phase change itself asked for; those counted next come 600
            // ms later, from the cloud's own motion.
            counter.frames = 0;
            views.advance(200ms);
            EXPECT_GT(counter.frames, 0) << "the cloud breathes";
        }
        png(QStringLiteral("phase-") + QString::fromLatin1(QMetaEnum::fromType<Phase>().valueToKey(int(phase))));
    }
    state.setPhase(Phase::idle);
    views.advance(600ms);
    EXPECT_FALSE(cloud->isVisible()) << "the cloud fades out when idle";
}

// An open island in a still phase asks for no frame at all, however long it stays.
TEST_F(IslandViewTest, StillIslandRendersNothing)
{
    show(0, 32);
    // The menu (a focused text field's caret blinks by design, so not the chat).
    state.setVisible(true);
    state.openMenu();
    // Going through a moving phase first shows that its animation really stops, not just that none
    // was started.
    state.setPhase(Phase::thinking);
    rest();
    state.setPhase(Phase::idle);
    rest();
    FrameCounter counter(views.window());
    // A frame the last change asked for may still be on its way.
    views.advance(1s);
    counter.frames = 0;
    views.advance(10s);
    EXPECT_EQ(counter.frames, 0);
}

TEST_F(IslandViewTest, ActivityBarsWaveOnlyInMovingPhases)
{
    // The aliases on the root let the test set phase and level from outside.
    views.loadSource(QStringLiteral(R"(
import QtQuick
import Vorlex.State
import Vorlex.Notch

Rectangle {
    color: "black"
    implicitHeight: 24
    property alias phase: bars.phase
    property alias level: bars.level
    ActivityBars { id: bars; objectName: "bars"; anchors.centerIn: parent; width: 30; height: 16 }
}
)"),
                     {}, 60);
    QQuickItem* root = views.root();
    const QList<QQuickItem*> bars = views.findAll(QStringLiteral("activityBar"));
    ASSERT_EQ(bars.size(), 4);
    FrameCounter counter(views.window());
    QQuickItem* barsItem = views.find(QStringLiteral("bars"));
    ASSERT_TRUE(barsItem);
    root->setProperty("phase", int(Phase::confirming));
    views.advance(200ms);
    // Read after the phase change has had 200 ms, so the clock has to be standing by now; 500 ms
    // later it must be exactly the same.
    const double stood = barsItem->property("clock").toDouble();
    views.advance(500ms);
    EXPECT_EQ(barsItem->property("clock").toDouble(), stood) << "a still phase's clock stands";
    for (QQuickItem* bar : bars)
        EXPECT_EQ(bar->height(), 3);
    root->setProperty("phase", int(Phase::listening));
    root->setProperty("level", 1.0);
    views.advance(300ms);
    EXPECT_GT(counter.frames, 0);
    // A set drops duplicates: if two of the four bars had equal heights, its size would be 3.
    std::set<qreal> heights;
    for (QQuickItem* bar : bars)
        heights.insert(bar->height());
    EXPECT_EQ(heights.size(), 4u) << "neighbours are out of step";
    views.savePng(QStringLiteral("island-activity-bars"));
}

TEST_F(IslandViewTest, SnapGuidesAndDropHighlight)
{
    show(0, 32);
    state.openSettings();
    rest();
    EXPECT_TRUE(views.find(QStringLiteral("gripRight"))->isVisible()) << "pages can be resized";
    state.setDockResizing(true);
    state.setDockSnapWidth(true);
    views.advance(200ms);
    // Snapping in width alone shows the ticks; once the height snaps too, the outline takes their
    // place.
    EXPECT_DOUBLE_EQ(views.find(QStringLiteral("snapWidthTicks"))->opacity(), 1);
    EXPECT_DOUBLE_EQ(views.find(QStringLiteral("snapOutline"))->opacity(), 0);
    png(QStringLiteral("snap-width"));
    state.setDockSnapHeight(true);
    views.advance(200ms);
    EXPECT_DOUBLE_EQ(views.find(QStringLiteral("snapWidthTicks"))->opacity(), 0);
    EXPECT_DOUBLE_EQ(views.find(QStringLiteral("snapOutline"))->opacity(), 1);
    png(QStringLiteral("snap-both"));
    state.setDockResizing(false);
    state.setDockSnapWidth(false);
    state.setDockSnapHeight(false);
    views.advance(200ms);
    EXPECT_DOUBLE_EQ(views.find(QStringLiteral("snapOutline"))->opacity(), 0);

    // With settings closed no page is left open, so the drop gets the drop zone page.
    state.setSettingsOpen(false);
    state.setDropTargeted(true);
    rest();
    QQuickItem* highlight = views.find(QStringLiteral("dropHighlight"));
    EXPECT_DOUBLE_EQ(highlight->opacity(), 0.85);
    EXPECT_EQ(view->page(), NotchView::Page::dropZone);
    EXPECT_FALSE(views.find(QStringLiteral("gripRight"))->isVisible()) << "the drop zone is no page";
    png(QStringLiteral("drop-zone"));
}

TEST_F(IslandViewTest, ArabicMirrorsTheIsland)
{
    // The language is shared by the whole process, so it is put back below. The checks in between
    // are EXPECTs, which carry on after a failure, so the reset is still reached.
    Localization::shared().setLanguage(AppLanguage::arabic);
    show(0, 32);
    state.setVisible(true);
    state.setPhase(Phase::thinking);
    state.openChat();
    rest();
    EXPECT_TRUE(view->mirrored());
    png(QStringLiteral("chat-arabic"));
    Localization::shared().setLanguage(AppLanguage::english);
    // The same view has to follow the change back, without being built again.
    views.settle();
    EXPECT_FALSE(view->mirrored());
}

} // namespace
