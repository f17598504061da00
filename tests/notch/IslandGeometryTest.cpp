/*
 * Pins the numbers behind the island: its size, panel, hover and drop zones, outline, page
 * priority, spring, resize dragging, and the colours and waves of each phase. Most tests walk a
 * table of named cases and compare a directly called function with a fixed value. The same input
 * struct feeds the geometry and the choice of page, so one scenario can be written the same way
 * for both. One test is stateful instead: it drives a drag through a live AppState, where the
 * order of the moves matters.
 */
#include "notch/IslandGeometry.h"
#include "notch/NotchView.h"
#include "notch/PhaseLook.h"
#include "notch/ResizeDrag.h"

#include "foundation/SettingsStore.h"
#include "state/AppState.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <cmath>

using namespace vorlex;

namespace {

using Inputs = IslandGeometry::Inputs;

// Starts from default Inputs, the closed island, and lets the callback switch on what a row needs.
// Fields a row leaves alone keep their defaults, so changing a default in Inputs can shift rows
// that never mention it.
Inputs with(const std::function<void(Inputs&)>& set)
{
    Inputs in;
    set(in);
    return in;
}

// Widths follow the notch, with 190 standing in when there is none. The status line adds 190 (200
// + 190 = 390) but stays at least 360, which a 150 notch would miss with 340. Cards and most pages
// add 225 (200 + 225 = 425) with a floor of 410, and settings are 96 wider than that: 425 + 96 =
// 521, or 410 + 96 = 506 on the floor.
TEST(IslandGeometryTest, SizeRuleTable)
{
    struct Case {
        const char* name;
        qreal notch;
        Inputs in;
        QSizeF size;
    };
    // The top inset. It is passed to islandSize and is part of each expected height, so t + 96
    // means 96 of content below a strip of 37.
    const qreal t = 37;
    // The chat rows fix the order of the limits. A measured 500 is first cut to 370, then the
    // delta is added: 370 - 360 = 10, raised to 24. Adding the delta first would give 500 - 360 =
    // 140 and miss the floor. A chat with no measured height gets no body at all, not the floor of
    // 24, so only the 48 of the input bar remains, plus 34 with an attachment.
    const std::vector<Case> cases{
        {"closed without a notch", 0, {}, {190, t}},
        {"closed on a 200 notch", 200, {}, {200, t}},
        {"status line without a notch", 0, with([](Inputs& i) { i.visible = true; }), {380, t + 8}},
        {"status line with detail, 200 notch", 200, with([](Inputs& i) { i.visible = true; i.detailEmpty = false; }),
         {390, t + 28}},
        {"status line floor, 150 notch", 150, with([](Inputs& i) { i.visible = true; }), {360, t + 8}},
        {"status line ignores the delta", 0,
         with([](Inputs& i) { i.visible = true; i.dockSizeDelta = {100, 100}; }), {380, t + 8}},
        {"unmeasured card is 96 tall", 0, with([](Inputs& i) { i.approvalRequest = true; }), {415, t + 96}},
        {"card on a 200 notch", 200,
         with([](Inputs& i) { i.approvalRequest = true; i.approvalContentHeight = 150; }), {425, t + 150}},
        {"card floor on a 150 notch", 150, with([](Inputs& i) { i.meetingPrompt = true; }), {410, t + 96}},
        {"update blocked wins over approval", 0,
         with([](Inputs& i) {
             // Both cards get a different measured height, since their widths are equal: 140
             // rather than 200 in the result shows which one won.
             i.updateBlocked = true;
             i.updateBlockedContentHeight = 140;
             i.approvalRequest = true;
             i.approvalContentHeight = 200;
         }),
         {415, t + 140}},
        {"meeting prompt wins over mcp prompt", 0,
         with([](Inputs& i) {
             // Again only the height tells the two prompts apart, 130 against 180.
             i.meetingPrompt = true;
             i.meetingPromptContentHeight = 130;
             i.mcpPrompt = true;
             i.mcpPromptContentHeight = 180;
         }),
         {415, t + 130}},
        {"tour card at most 520", 0,
         with([](Inputs& i) { i.onboarding = true; i.onboardingContentHeight = 900; }), {415, t + 520}},
        {"settings without a notch", 0, with([](Inputs& i) { i.settingsOpen = true; }), {511, t + 520}},
        {"settings on a 200 notch", 200, with([](Inputs& i) { i.settingsOpen = true; }), {521, t + 520}},
        {"settings on a 150 notch", 150, with([](Inputs& i) { i.settingsOpen = true; }), {506, t + 520}},
        {"negative delta narrows and shortens pages", 0,
         with([](Inputs& i) { i.tasksOpen = true; i.dockSizeDelta = {-50, -100}; }), {365, t + 280}},
        {"meetings page", 0, with([](Inputs& i) { i.meetingsOpen = true; }), {415, t + 430}},
        {"shortcuts ignore the delta height", 0,
         with([](Inputs& i) { i.shortcutsOpen = true; i.dockSizeDelta = {20, 100}; }), {435, t + 210}},
        {"clipboard", 0, with([](Inputs& i) { i.clipboardOpen = true; i.dockSizeDelta = {0, 10}; }), {415, t + 350}},
        {"chat body at most 370", 0,
         with([](Inputs& i) { i.chatOpen = true; i.chatContentHeight = 500; }), {415, t + 48 + 370}},
        {"chat body at least 24", 0,
         with([](Inputs& i) { i.chatOpen = true; i.chatContentHeight = 500; i.dockSizeDelta = {0, -360}; }),
         {415, t + 48 + 24}},
        {"unmeasured chat with an attachment", 0,
         with([](Inputs& i) { i.chatOpen = true; i.showsPendingAttachments = true; }), {415, t + 48 + 34}},
        {"chat history has no input bar", 0,
         with([](Inputs& i) { i.chatOpen = true; i.chatHistoryOpen = true; i.chatContentHeight = 200; }),
         {415, t + 200}},
        {"drop zone ignores the delta", 0,
         with([](Inputs& i) { i.dropTargeted = true; i.dockSizeDelta = {0, 80}; }), {415, t + 90}},
        {"menu with both notices", 0,
         with([](Inputs& i) {
             // The notices add 93 to the menu's own 152. The offline one is measured text, so its
             // share depends on the 20 set here.
             i.menuOpen = true;
             i.updateNotice = true;
             i.offlineNotice = true;
             i.offlineNoticeContentHeight = 20;
         }),
         {415, t + 152 + 43 + 50}},
        {"menu never shrinks", 0,
         with([](Inputs& i) { i.menuOpen = true; i.dockSizeDelta = {0, -100}; }), {415, t + 152}},
        {"menu grows", 0, with([](Inputs& i) { i.menuOpen = true; i.dockSizeDelta = {0, 60}; }), {415, t + 212}},
        {"a page wins over the drop zone", 0,
         with([](Inputs& i) { i.chatOpen = true; i.dropTargeted = true; }), {415, t + 48}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // QSizeF compares with a small tolerance, so rounding noise in the sums does not fail a
        // row. The trace adds the row's name to the failure message.
        EXPECT_EQ(IslandGeometry::islandSize(c.in, c.notch, t), c.size);
    }
}

// The panel is centred on its screen and sized for the largest page plus room around it: 511 + 80
// = 591 wide without a notch, 520 + 40 = 560 tall below the inset. Only a positive delta enlarges
// it.
TEST(IslandGeometryTest, PanelAndIslandOnTheScreen)
{
    struct Case {
        const char* name;
        // In desktop coordinates, so a second screen brings its own left edge: 1920 + 640 - 295.5
        // = 2264.5, rounded to 2265.
        QRectF screen;
        qreal notch;
        QSizeF delta;
        QRectF panel;
    };
    for (const Case& c : std::vector<Case>{
             // A half pixel is rounded away from zero.
             {"no notch, 1512 wide", {0, 0, 1512, 982}, 0, {0, 0}, {461, 0, 591, 24 + 560}},
             {"200 notch", {0, 0, 1512, 982}, 200, {0, 0}, {456, 0, 601, 24 + 560}},
             {"150 notch", {0, 0, 1512, 982}, 150, {0, 0}, {463, 0, 586, 24 + 560}},
             {"a negative delta never shrinks it", {0, 0, 1512, 982}, 0, {-70, -120}, {461, 0, 591, 24 + 560}},
             {"a positive delta grows it", {0, 0, 1512, 982}, 0, {100, 60}, {411, 0, 691, 24 + 620}},
             {"second screen to the right", {1920, 0, 1280, 800}, 0, {0, 0}, {2265, 0, 591, 24 + 560}},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IslandGeometry::panelFrame(c.screen, c.notch, 24, c.delta), c.panel);
    }
    EXPECT_EQ(IslandGeometry::roundHalfAway(-295.5), -296);
    // Centred on the screen and flush with its top: 756 - 95 = 661.
    EXPECT_EQ(IslandGeometry::islandRect({0, 0, 1512, 982}, {190, 24}), QRectF(661, 0, 190, 24));

    // The top inset is what the top bar reserves, else 24.
    EXPECT_EQ(IslandGeometry::topInset({0, 0, 1920, 1080}, {0, 32, 1920, 1048}), 32);
    // Nothing is reserved at the top here, so the fallback of 24 applies instead of an inset of 0.
    EXPECT_EQ(IslandGeometry::topInset({0, 0, 1920, 1080}, {0, 0, 1920, 1080}), 24);
    EXPECT_EQ(IslandGeometry::topInset({0, 0, 1920, 1080}, {64, 0, 1856, 1080}), 24) << "a side panel is no top bar";

    // Closed on a 200 notch with a 37 inset: the hover zone is the notch and 20 above; a page
    // open widens it 8 a side and 8 below.
    const QRectF notch = IslandGeometry::islandRect({0, 0, 1512, 982}, {200, 37});
    EXPECT_EQ(IslandGeometry::hoverZone(notch, false), QRectF(656, -20, 200, 57));
    // One pixel left of the notch is already outside while no page is open; the wider zone below
    // would include it.
    EXPECT_FALSE(IslandGeometry::hoverZone(notch, false).contains(QPointF(655, 10)));
    EXPECT_EQ(IslandGeometry::hoverZone(notch, true), QRectF(648, -20, 216, 65));
    // The drop zone reaches 60 above the island and 8 to each side, but adds nothing below: 60 +
    // 37 = 97.
    EXPECT_EQ(IslandGeometry::dropZone(notch), QRectF(648, -60, 216, 97));
}

TEST(IslandGeometryTest, CornerRadiusVisibilityAndShape)
{
    struct Case {
        const char* name;
        Inputs in;
        qreal corner;
        // Expanded covers the status line, cards and pages. showsPage is narrower: a card is not a
        // page, and one lying over an open chat turns it false.
        bool expanded, showsPage;
    };
    for (const Case& c : std::vector<Case>{
             {"closed", {}, 11, false, false},
             {"status line", with([](Inputs& i) { i.visible = true; }), 16, true, false},
             {"settings", with([](Inputs& i) { i.settingsOpen = true; }), 26, true, true},
             {"connections without status", with([](Inputs& i) { i.connectionsOpen = true; }), 11, true, true},
             {"update card takes the status rule", with([](Inputs& i) { i.updateBlocked = true; i.visible = true; }), 16,
              true, false},
             {"approval over chat", with([](Inputs& i) { i.approvalRequest = true; i.chatOpen = true; }), 26, true,
              false},
             {"tour", with([](Inputs& i) { i.onboarding = true; }), 26, true, false},
             {"drop highlight alone", with([](Inputs& i) { i.dropTargeted = true; }), 11, false, false},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IslandGeometry::cornerRadius(c.in), c.corner);
        EXPECT_EQ(IslandGeometry::isExpanded(c.in), c.expanded);
        EXPECT_EQ(IslandGeometry::showsPage(c.in), c.showsPage);
        // The flare depends on expansion alone, so a drop highlight on the closed island gets
        // none, and connections get one although their corner radius stays 11.
        EXPECT_EQ(IslandGeometry::flareRadius(c.in), c.expanded ? 11 : 0);
    }

    // A radius past half the height gives a fully round bottom; no flare gives square tops.
    const QRectF r(0, 0, 200, 30);
    EXPECT_EQ(IslandGeometry::limitedCorner(r.size(), 26), 15);
    // The shorter side sets the limit: half of the width 20 here, half of the height 30 above.
    EXPECT_EQ(IslandGeometry::limitedCorner(QSizeF(20, 100), 26), 10);
    EXPECT_EQ(IslandGeometry::limitedFlare(r.size(), 40), 15);
    const QPainterPath square = IslandGeometry::shapePath(r, 26, 0);
    EXPECT_TRUE(square.contains(QPointF(0.5, 0.5)));
    // The requested 26 is cut to 15, which puts the arc's centre at (15, 15). The point (1, 29) is
    // 14 away on both axes, about 19.8 in all, and so outside.
    EXPECT_FALSE(square.contains(QPointF(1, 29))) << "the bottom corner is cut round";
    EXPECT_EQ(square.boundingRect(), r);
    const QPainterPath flared = IslandGeometry::shapePath(r, 11, 11);
    // The rectangle given is the body only. Each ear adds 11, so the width is 200 + 22 = 222 and a
    // caller must leave that room at both sides.
    EXPECT_EQ(flared.boundingRect(), QRectF(-11, 0, 222, 30)) << "the ears reach beyond both sides";
    EXPECT_TRUE(flared.contains(QPointF(-1, 0.5)));
    // The ear narrows downwards: one pixel beyond the side it is filled at the very top, but no
    // longer 8 below.
    EXPECT_FALSE(flared.contains(QPointF(-1, 8)));
}

// Each row with two flags sets a pair of rivals and names the winner, so together they fix a
// priority order link by link: shortcuts, clipboard, chat, drop zone, menu, status. Pairs without
// a row, such as settings against shortcuts, are not pinned here.
TEST(IslandGeometryTest, PageSwitchOrder)
{
    using Page = NotchView::Page;
    struct Case {
        const char* name;
        Inputs in;
        Page page;
    };
    for (const Case& c : std::vector<Case>{
             {"nothing", {}, Page::none},
             {"status", with([](Inputs& i) { i.visible = true; }), Page::status},
             {"menu over status", with([](Inputs& i) { i.menuOpen = true; i.visible = true; }), Page::menu},
             {"drop zone over menu", with([](Inputs& i) { i.menuOpen = true; i.dropTargeted = true; }), Page::dropZone},
             {"chat over drop zone", with([](Inputs& i) { i.chatOpen = true; i.dropTargeted = true; }), Page::chat},
             {"clipboard over chat", with([](Inputs& i) { i.chatOpen = true; i.clipboardOpen = true; }), Page::clipboard},
             {"shortcuts over clipboard", with([](Inputs& i) { i.shortcutsOpen = true; i.clipboardOpen = true; }),
              Page::shortcuts},
             {"settings over tasks", with([](Inputs& i) { i.settingsOpen = true; i.tasksOpen = true; }), Page::settings},
             {"approval over settings", with([](Inputs& i) { i.settingsOpen = true; i.approvalRequest = true; }),
              Page::approval},
             {"update over approval", with([](Inputs& i) { i.updateBlocked = true; i.approvalRequest = true; }),
              Page::updateRequired},
             {"tour over reminder", with([](Inputs& i) { i.onboarding = true; i.reminderAlert = true; }),
              Page::onboarding},
             {"meeting over mcp", with([](Inputs& i) { i.meetingPrompt = true; i.mcpPrompt = true; }),
              Page::meetingPrompt},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NotchView::pageOf(c.in), c.page);
    }
}

TEST(IslandGeometryTest, SpringSettlesWithALittleOvershoot)
{
    EXPECT_EQ(NotchView::springAt(0), 0);
    // Compared exactly: the curve has to land on 1 at the end, not merely near it, or the island
    // would rest slightly off its target size.
    EXPECT_EQ(NotchView::springAt(1), 1);
    qreal peak = 0;
    for (int i = 0; i <= 100; ++i)
        peak = std::max(peak, NotchView::springAt(i / 100.0));
    // A damping fraction of 0.78 overshoots by about 2 %.
    EXPECT_GT(peak, 1.01);
    // The upper bound keeps the bounce subtle, the lower one above proves there is a bounce at
    // all.
    EXPECT_LT(peak, 1.03);
    EXPECT_NEAR(NotchView::springAt(0.5), 1, 0.03);
}

// A step is the starting delta plus pointer travel times a factor, then snapped and clamped. Width
// stays within -70 and 360, height within -120 and 360. Near zero a dimension snaps to 0: 8 to the
// right gives 16 and snaps, 9 gives 18 and does not.
TEST(ResizeDragTest, StepsSnapAndClamp)
{
    struct Case {
        const char* name;
        QPointF to;
        // Factors per axis. The width factor is 2 because the centred island grows on both sides,
        // so the edge keeps up with the pointer; it is negative for the left side. Zero leaves
        // that dimension alone, even a width of 5 that would otherwise snap.
        qreal wf, hf;
        QSizeF from, delta;
        bool snapW, snapH;
    };
    const QPointF p0(500, 100);
    for (const Case& c : std::vector<Case>{
             {"right side 10 right", {510, 100}, 2, 0, {0, 0}, {20, 0}, false, false},
             {"right side 8 right snaps", {508, 100}, 2, 0, {0, 0}, {0, 0}, true, false},
             {"right side 9 right does not", {509, 100}, 2, 0, {0, 0}, {18, 0}, false, false},
             {"lower edge never snaps the width", {505, 150}, 0, 1, {5, 0}, {5, 50}, false, false},
             {"lower edge up snaps the height", {500, 90}, 0, 1, {0, 0}, {0, 0}, false, true},
             {"left side far right stops at -70", {900, 100}, -2, 0, {0, 0}, {-70, 0}, false, false},
             {"left side far left stops at 360", {0, 100}, -2, 0, {0, 0}, {360, 0}, false, false},
             {"corner far down stops at 360", {700, 900}, 2, 1, {0, 0}, {360, 360}, false, false},
             {"corner far up stops at -120", {500, -400}, 2, 1, {40, 0}, {40, -120}, false, false},
             {"back at the start restores the delta", {500, 100}, 2, 1, {40, 60}, {40, 60}, false, false},
         }) {
        SCOPED_TRACE(c.name);
        // Each step is computed from the drag's start, not from the previous step, so returning to
        // p0 gives back exactly the starting delta and clamped travel leaves no residue.
        const ResizeDrag::Step s = ResizeDrag::step(p0, c.from, c.to, c.wf, c.hf);
        EXPECT_EQ(s.delta, c.delta);
        EXPECT_EQ(s.snappedWidth, c.snapW);
        EXPECT_EQ(s.snappedHeight, c.snapH);
    }
}

TEST(ResizeDragTest, ADragResizesTheStateAndAGoneGripEndsIt)
{
    SettingsStore settings{test::TemporaryHome::path() + QStringLiteral("/settings.json")};
    AppState state{settings};
    state.openSettings();
    // Held by pointer so that it can be destroyed in the middle of the drag, and declared after
    // the state it points to, so it also goes first at scope end.
    auto drag = std::make_unique<ResizeDrag>();
    drag->setState(&state);
    drag->setProperty("widthFactor", 2);
    // The first move only marks the starting point and begins the resize. Later ones are measured
    // from here: 40 to the right gives a delta of 80.
    drag->move({100, 100});
    EXPECT_TRUE(state.dockResizing());
    drag->move({140, 100});
    EXPECT_EQ(state.dockSizeDelta(), QSizeF(80, 0));
    drag->move({104, 100});
    EXPECT_TRUE(state.dockSnapWidth());
    drag->move({150, 100});
    EXPECT_FALSE(state.dockSnapWidth());
    // The page closes mid-drag: the resize ends and the delta is kept.
    drag.reset();
    // No release was sent: destroying the drag is what clears the flag. Without that the state
    // would stay in resizing mode after its grip is gone.
    EXPECT_FALSE(state.dockResizing());
    EXPECT_EQ(state.dockSizeDelta(), QSizeF(100, 0));
}

TEST(PhaseLookTest, PaletteBarsAndCloud)
{
    using P = AppState::Phase;
    EXPECT_EQ(PhaseLook::base(P::idle), QColor::fromRgbF(1, 1, 1, 0.8f));
    EXPECT_EQ(PhaseLook::glow(P::idle), QColor::fromRgbF(1, 1, 1, 0.8f));
    EXPECT_EQ(PhaseLook::base(P::confirming), QColor::fromRgbF(1.0f, 0.78f, 0.30f));
    EXPECT_EQ(PhaseLook::glow(P::failure), QColor::fromRgbF(1.0f, 0.42f, 0.38f));
    EXPECT_EQ(PhaseLook::base(P::task), QColor::fromRgbF(0.60f, 0.58f, 1.0f));

    // Range of the wave over a long stretch of time, per phase and level.
    struct Case {
        const char* name;
        P phase;
        // Bounds of the bar height. The wave runs from 3 up to 3 plus an amplitude, which for
        // listening grows with the level, from 3 at level 0 to 16 at level 1.
        qreal level, low, high;
    };
    for (const Case& c : std::vector<Case>{{"listening at 0", P::listening, 0, 3, 6},
                                           {"listening at 1", P::listening, 1, 3, 19},
                                           {"speaking", P::speaking, 0, 3, 12},
                                           {"thinking", P::thinking, 0, 3, 8},
                                           {"acting", P::acting, 0.7, 3, 8},
                                           {"confirming stands", P::confirming, 1, 3, 3},
                                           {"idle stands", P::idle, 1, 3, 3}}) {
        SCOPED_TRACE(c.name);
        // Starting values beyond the range of the table, so the first sample replaces both.
        qreal low = 100, high = 0;
        // About 6.2 seconds in steps of 1/97. At a speed of 8 a step turns the wave by roughly
        // 0.08 radians, fine enough to meet crest and trough within the 0.05 allowed.
        for (int step = 0; step < 600; ++step) {
            const qreal h = PhaseLook::barHeight(c.phase, c.level, 0, step / 97.0);
            low = std::min(low, h);
            high = std::max(high, h);
        }
        EXPECT_NEAR(low, c.low, 0.05);
        EXPECT_NEAR(high, c.high, 0.05);
        // Phases whose bars stand still hide them altogether.
        EXPECT_EQ(PhaseLook::barsOpacity(c.phase), c.low == c.high ? 0 : 1);
    }
    // At a fixed time: 3 + A (sin(0.7 i + s t) + 1) / 2.
    EXPECT_DOUBLE_EQ(PhaseLook::barHeight(P::thinking, 0, 2, 0.25), 3 + 5 * (std::sin(1.4 + 5.5 * 0.25) + 1) / 2);
    // Bar 1 at 2 seconds with speed 8: 0.7 + 8 * 2 = 16.7 radians, amplitude 9.
    EXPECT_DOUBLE_EQ(PhaseLook::barHeight(P::speaking, 0, 1, 2), 3 + 9 * (std::sin(0.7 + 16) + 1) / 2);
    // The crest runs from bar 3 towards bar 0: bar i at t equals bar i + 1 a moment earlier.
    EXPECT_NEAR(PhaseLook::barHeight(P::acting, 0, 2, 1.0), PhaseLook::barHeight(P::acting, 0, 3, 1.0 - 0.7 / 8), 1e-9);

    EXPECT_EQ(PhaseLook::cloudOpacity(0), 0.5);
    EXPECT_EQ(PhaseLook::cloudOpacity(1), 0.75);
    EXPECT_EQ(PhaseLook::cloudLevel(P::listening, 0.6), 0.6);
    // The level reaches the cloud while listening; in speaking the same 0.6 is dropped to 0.
    EXPECT_EQ(PhaseLook::cloudLevel(P::speaking, 0.6), 0);
    EXPECT_FALSE(PhaseLook::showsCloud(P::idle));
    EXPECT_TRUE(PhaseLook::showsCloud(P::notice));
}

} // namespace
