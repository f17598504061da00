#include "guides/CoachView.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vorlex {
namespace {

using namespace std::chrono_literals;

TEST(CoachView, RingGrowsWithThePulse)
{
    const QRectF target(110, 110, 100, 20);
    EXPECT_DOUBLE_EQ(CoachView::pulse(0), 0.5);
    EXPECT_EQ(CoachView::ring(target, 0.5), QRectF(102, 103.5, 116, 33));
    EXPECT_DOUBLE_EQ(CoachView::fillAlpha(0.5), 0.21);
    EXPECT_EQ(CoachView::ring(target, 1), QRectF(100, 102, 120, 36));
    EXPECT_DOUBLE_EQ(CoachView::fillAlpha(1), 0.26);
}

TEST(CoachView, BubbleAboveWhenThereIsRoomElseBelowClampedToTheView)
{
    const QSizeF view(320, 240);
    const QRectF ring = CoachView::ring(QRectF(110, 110, 100, 20), 0.5); // (102, 103.5, 116, 33)
    const CoachView::Bubble above = CoachView::bubbleFor(ring, QSizeF(150, 16), view);
    EXPECT_TRUE(above.above);
    EXPECT_EQ(above.rect, QRectF(75, 103.5 - 14 - 28, 170, 28));
    EXPECT_EQ(above.arrowLeft, QPointF(155, 89.5));
    EXPECT_EQ(above.arrowRight, QPointF(165, 89.5));
    EXPECT_EQ(above.arrowTip, QPointF(160, 100.5));

    // 104 high: 103.5 - 14 - 104 is not above the top.
    const CoachView::Bubble below = CoachView::bubbleFor(ring, QSizeF(150, 92), view);
    EXPECT_FALSE(below.above);
    EXPECT_EQ(below.rect, QRectF(75, 136.5 + 14, 170, 104));
    EXPECT_EQ(below.arrowLeft, QPointF(155, 150.5));
    EXPECT_EQ(below.arrowTip, QPointF(160, 139.5));

    // Wider than the view: the right bound wins, the bubble starts left of the view.
    EXPECT_EQ(CoachView::bubbleFor(ring, QSizeF(400, 16), view).rect.x(), 320 - 420 - 4);
    // Near the left edge: at least 4.
    EXPECT_EQ(CoachView::bubbleFor(QRectF(0, 103.5, 20, 33), QSizeF(150, 16), view).rect.x(), 4);
}

TEST(CoachView, PulsesOnTheClockUntilItGoes)
{
    test::ManualClock clock;
    auto view = std::make_unique<CoachView>(QRectF(110, 110, 100, 20), QStringLiteral("Here"), QSizeF(40, 16), true);
    EXPECT_EQ(view->viewSize(), QSizeF(320, 240));
    view->startPulse();
    clock.advance(33ms * 3);
    EXPECT_NEAR(view->phase(), 3 * CoachView::kPhaseStep, 1e-9);
    view->startPulse(); // a restart keeps one timer
    clock.advance(33ms);
    EXPECT_NEAR(view->phase(), 4 * CoachView::kPhaseStep, 1e-9);
    view.reset();
    clock.advance(1s);
}

} // namespace
} // namespace vorlex
