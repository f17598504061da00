/*
 * Feeds made-up mouse events to the selector's overlays on two offscreen screens and checks the
 * region, the fading trail and the painted marks. Display ids and the screen permission come from
 * functions passed to the selector, so no real desktop is asked. Mouse points and marks are local
 * to an overlay with y downward, while a finished region is in desktop coordinates with y upward
 * from the bottom of the 600 high primary screen. The manual clock decides when the trail fades.
 */
#include "agent/region/RegionSelector.h"

#include "support/ManualClock.h"
#include "support/QtPrinters.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QScreen>

#include <gtest/gtest.h>

using namespace vorlex;

namespace {

// A coroutine because the selector awaits its permission check; this one answers without
// suspending.
QCoro::Task<bool> screenAllowed()
{
    co_return true;
}

QCoro::Task<bool> screenRefused()
{
    co_return false;
}

// The screens get ids 7, 8, …, in the system's order.
std::optional<uint32_t> screenIndexID(QScreen* screen)
{
    return uint32_t(7 + QGuiApplication::screens().indexOf(screen));
}

// Here button is the one that changes and held is what is down after the event: a press has the
// left button in both, a move only in held, a release only in button. Delivery is synchronous, so
// the overlay has handled the event on return and the event can live on the stack.
void sendMouse(LaserOverlay& overlay, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, at, overlay.mapToGlobal(at), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(&overlay, &event);
}

// Needs at least one point. A single point makes a click, and release = false leaves the drag
// open, as when the hotkey goes up first.
void dragAlong(LaserOverlay& overlay, const std::vector<QPointF>& points, bool release = true)
{
    sendMouse(overlay, QEvent::MouseButtonPress, points.front(), Qt::LeftButton, Qt::LeftButton);
    for (size_t i = 1; i < points.size(); ++i)
        sendMouse(overlay, QEvent::MouseMove, points[i], Qt::NoButton, Qt::LeftButton);
    if (release)
        sendMouse(overlay, QEvent::MouseButtonRelease, points.back(), Qt::LeftButton, Qt::NoButton);
}

class RegionSelectorTest : public ::testing::Test {
protected:
    test::ManualClock clock;
};

TEST_F(RegionSelectorTest, AnOverlayForEveryScreenAndASecondBeginOpensNoMore)
{
    // The geometries and ids below depend on this configuration, so the test stops here with any
    // other.
    ASSERT_EQ(QGuiApplication::screens().size(), 2) << "the two-screen offscreen configuration";
    RegionSelector selector(screenIndexID, screenAllowed);
    selector.begin();
    ASSERT_EQ(selector.panels().size(), 2u);
    const LaserOverlay* first = selector.panels()[0].get();
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->geometry(), QRect(0, 0, 1000, 600));
    EXPECT_EQ(selector.panels()[1]->geometry(), QRect(1000, 0, 800, 500));
    EXPECT_TRUE(first->flags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(first->flags() & Qt::X11BypassWindowManagerHint);
    selector.begin();
    EXPECT_EQ(selector.panels().size(), 2u);
    // The same pointer as before shows that the second begin kept the open overlay instead of
    // replacing it with an equal one.
    EXPECT_EQ(selector.panels()[0].get(), first);
    selector.cancel();
    EXPECT_TRUE(selector.panels().empty());
    // A screen without a display id gets no overlay; without any, nothing opens.
    RegionSelector none([](QScreen*) { return std::optional<uint32_t>(); }, screenAllowed);
    none.begin();
    EXPECT_FALSE(none.isActive());
    EXPECT_FALSE(none.finish());
}

TEST_F(RegionSelectorTest, StrokesMakeTheRegionOfTheDisplayMarkedLast)
{
    RegionSelector selector(screenIndexID, screenAllowed);
    selector.begin();
    LaserOverlay& left = *selector.panels()[0];
    LaserOverlay& right = *selector.panels()[1];
    // A click and an 11.9 drag leave nothing.
    dragAlong(left, {{100, 100}});
    dragAlong(left, {{100, 100}, {111.9, 100}});
    EXPECT_FALSE(selector.selection());
    // 12 long: kept; the box grows by 28 and, near the bottom edge, is cut to the screen.
    dragAlong(left, {{100, 580}, {106, 580}, {112, 580}});
    // The stroke runs from x 100 to 112 at y 580. Grown by 28 it covers x 72 to 140 and y 552 to
    // 608; the cut at 600 leaves 68 × 48, resting on the bottom edge.
    ASSERT_TRUE(selector.selection());
    // y upward from the primary screen's bottom-left corner: local y 580 is 20 up.
    EXPECT_EQ(selector.selection()->screenRect, QRectF(72, 0, 68, 48));
    EXPECT_EQ(selector.selection()->displayID, 7u);
    EXPECT_EQ(selector.selection()->strokes.front().front(), QPointF(100, 20));
    // The first kept stroke on the other display wipes the first one's marks.
    dragAlong(right, {{50, 50}, {50, 90}});
    EXPECT_TRUE(left.marks().strokes().empty());
    ASSERT_TRUE(selector.selection());
    EXPECT_EQ(selector.selection()->displayID, 8u);
    EXPECT_EQ(selector.selection()->scaleFactor, 2);
    // The second screen is 500 high and shares its top edge with the 600 high primary one, so
    // counted upward its bottom lies at 100.
    EXPECT_EQ(selector.selection()->screenFrame, QRectF(1000, 100, 800, 500));
    // Local x 50 and y 50 to 90 grow to x 22 to 78 and y 22 to 118. The screen's offset of 1000
    // gives x 1022, and the lower edge at 118 becomes 600 - 118 upward.
    EXPECT_EQ(selector.selection()->screenRect, QRectF(1022, 600 - 118, 56, 96));
    // The hotkey goes up mid-drag: the drag counts.
    dragAlong(right, {{300, 300}, {300, 340}}, false);
    // The open drag is added to the stroke already kept on this display. Together they span x 50
    // to 300 and y 50 to 340, which grows to 306 × 346.
    const std::optional<ScreenRegion> region = selector.finish();
    ASSERT_TRUE(region);
    EXPECT_EQ(region->strokes.size(), 2u);
    EXPECT_EQ(region->screenRect, QRectF(1022, 600 - 368, 306, 346));
    EXPECT_FALSE(selector.isActive());
    EXPECT_FALSE(selector.selection());
}

TEST_F(RegionSelectorTest, TheTrailFadesOnTheClockAndItsTimerStops)
{
    RegionSelector selector(screenIndexID, screenAllowed);
    selector.begin();
    LaserOverlay& left = *selector.panels()[0];
    sendMouse(left, QEvent::MouseMove, {10, 10}, Qt::NoButton, Qt::NoButton);
    // Only about 1.4 away from the first point, so it is skipped.
    sendMouse(left, QEvent::MouseMove, {11, 11}, Qt::NoButton, Qt::NoButton);
    sendMouse(left, QEvent::MouseMove, {40, 10}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(left.marks().trail().size(), 2u) << "a move of under 2 adds no sample";
    // Two samples share one timer.
    EXPECT_EQ(clock.pendingTimers(), 1);
    // A sample lives 1.2 s: at 1150 ms both are still there, and at 1250 ms both have gone.
    clock.advance(std::chrono::milliseconds(1150));
    EXPECT_EQ(left.marks().trail().size(), 2u);
    clock.advance(std::chrono::milliseconds(100));
    EXPECT_TRUE(left.marks().trail().empty());
    EXPECT_EQ(clock.pendingTimers(), 0) << "no redraws once the trail is gone";
    selector.cancel();
}

TEST_F(RegionSelectorTest, WithoutScreenRecordingTheLabelSitsBesideTheMarks)
{
    RegionSelector selector(screenIndexID, screenRefused);
    selector.begin();
    // Gives the refused permission check a chance to reach the selector and its overlays.
    QCoreApplication::processEvents();
    EXPECT_FALSE(selector.permissionGranted());
    EXPECT_FALSE(selector.panels()[0]->permissionGranted());
    selector.cancel();
    // y downward: 6 above the marks; near the top, 6 inside their top edge; never past a side.
    const QRectF bounds(0, 0, 1000, 600);
    const QSizeF size(120, 24);
    // 200 less the gap of 6 and the height of 24 gives 170. In the next case that would be -20, so
    // the label goes to 10 + 6 = 16 instead; in the last one 950 + 120 passes the right side, so x
    // moves back to 880.
    EXPECT_EQ(LaserOverlay::labelRect(QRectF(100, 200, 50, 50), size, bounds), QRectF(100, 170, 120, 24));
    EXPECT_EQ(LaserOverlay::labelRect(QRectF(100, 10, 50, 50), size, bounds), QRectF(100, 16, 120, 24));
    EXPECT_EQ(LaserOverlay::labelRect(QRectF(950, 200, 40, 40), size, bounds), QRectF(880, 170, 120, 24));

    // The marks drawn: red strokes and the label over a clear backdrop.
    LaserMarks marks(bounds);
    marks.press({100, 300});
    marks.drag({300, 300});
    ASSERT_TRUE(marks.release());
    QImage image(1000, 600, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The block ends the painter before the pixels are read.
        QPainter painter(&image);
        LaserOverlay::paintMarks(painter, marks, 0, false, QStringLiteral("Screen recording is not allowed"));
    }
    const QColor core = image.pixelColor(200, 300);
    EXPECT_GT(core.alpha(), 230);
    EXPECT_GT(core.red(), 240);
    // 5 below the stroke's middle the bright core is over but the red glow still shows; 20 below,
    // nothing is painted.
    const QColor glow = image.pixelColor(200, 305);
    EXPECT_GT(glow.alpha(), 0);
    EXPECT_GT(glow.red(), glow.green());
    EXPECT_EQ(image.pixelColor(200, 320).alpha(), 0);
    // This pixel is 20 above the stroke, where the glow no longer reaches, so what covers it is
    // the label.
    EXPECT_GT(image.pixelColor(103, 280).alpha(), 100) << "the label box above the marks";
}

} // namespace
