#include "agent/region/RegionSelector.h"

#include "platform/x11/X11Connection.h"
#include "support/QtPrinters.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

#include "support/RunTask.h"

#include <gtest/gtest.h>
#include <xcb/xtest.h>

#include <chrono>
#include <functional>

using namespace vorlex;
using namespace std::chrono_literals;

namespace {

// Alt_L in the X server's default keymap; openbox moves its windows on Alt and a drag.
constexpr uint8_t kAltKeycode = 64;

class RegionSelectorOnDesktop : public ::testing::Test {
protected:
    void fake(uint8_t type, uint8_t detail, int px = 0, int py = 0)
    {
        xcb_test_fake_input(x->connection(), type, detail, XCB_CURRENT_TIME, x->root(), int16_t(px), int16_t(py), 0);
        x->flush();
    }

    // A drag with the left button, Alt held, in root pixels.
    void altDrag(QPoint from, QPoint to)
    {
        fake(XCB_KEY_PRESS, kAltKeycode);
        fake(XCB_MOTION_NOTIFY, 0, from.x(), from.y());
        fake(XCB_BUTTON_PRESS, 1);
        const QPoint middle = (from + to) / 2;
        fake(XCB_MOTION_NOTIFY, 0, middle.x(), middle.y());
        fake(XCB_MOTION_NOTIFY, 0, to.x(), to.y());
        fake(XCB_BUTTON_RELEASE, 1);
        fake(XCB_KEY_RELEASE, kAltKeycode);
    }

    X11Connection* x = X11Connection::shared();
};

TEST_F(RegionSelectorOnDesktop, AltDragsUnderTheWindowManagerDrawStrokes)
{
    ASSERT_TRUE(x);
    RegionSelector selector;
    selector.begin();
    ASSERT_EQ(selector.panels().size(), size_t(QGuiApplication::screens().size()));
    LaserOverlay& overlay = *selector.panels().front();
    ASSERT_TRUE(test::processEventsBlockingUntil([&] { return overlay.isExposed(); })) << "the overlay never mapped";
    EXPECT_TRUE(overlay.hasBackdrop()) << "no compositing manager here: the screen stands in behind the marks";
    EXPECT_NE(overlay.displayID(), 0u);

    // 11 pixels: dropped; 12: kept. The second drag's stroke shows the first one was seen.
    altDrag({100, 100}, {111, 100});
    altDrag({200, 300}, {212, 300});
    ASSERT_TRUE(test::processEventsBlockingUntil([&] { return selector.selection().has_value(); }));
    EXPECT_EQ(overlay.marks().strokes().size(), 1u);
    const double height = overlay.screen()->geometry().height();
    const uint32_t displayID = overlay.displayID();
    const std::optional<ScreenRegion> region = selector.finish();
    ASSERT_TRUE(region);
    EXPECT_EQ(region->screenRect, QRectF(172, height - 328, 68, 56));
    // The overlay has gone with finish.
    EXPECT_EQ(region->displayID, displayID);
    EXPECT_FALSE(selector.isActive());
    // The screen check answered while the overlay was open.
    EXPECT_TRUE(selector.permissionGranted());
}

} // namespace
