#include "guides/ChecklistFrame.h"

#include <gtest/gtest.h>

using namespace vorlex;

namespace {

TEST(ChecklistFrameTest, SitsInTheAvailableCornerAndIsCappedByItsHeight)
{
    // A work area below a 24 high panel on a 1920 × 924 screen.
    const QRectF area(0, 24, 1920, 900);
    EXPECT_EQ(ChecklistFrame::target(area, 2000), QRectF(1596, 42, 306, 864));
    EXPECT_EQ(ChecklistFrame::target(area, 300), QRectF(1596, 606, 306, 300));
    // Halves go away from zero; the height itself is kept as given.
    EXPECT_EQ(ChecklistFrame::target(QRectF(0.5, 0, 1000, 500), 100.5), QRectF(677, 382, 306, 100.5));
}

TEST(ChecklistFrameTest, TakesWholeHeightsOfAtLeast48ThatMoveByMoreThanHalfAPoint)
{
    struct Case {
        qreal current;
        qreal measured;
        std::optional<qreal> taken;
    };
    const Case cases[] = {
        {48, 10, std::nullopt},
        {48, 48.4, std::nullopt},
        {48, 48.6, 49},
        {120, 10, 48},
        {120, 120.5, 121},
        {120, 120.4, std::nullopt},
        {120, 119.4, 119},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChecklistFrame::acceptedHeight(c.current, c.measured), c.taken) << c.current << " " << c.measured;
}

TEST(ChecklistFrameTest, LogsPointsAsWholeNumbersCutTowardZero)
{
    EXPECT_EQ(ChecklistFrame::logPoint(QPointF(612.7, 1030.2)), QStringLiteral("612,1030"));
    EXPECT_EQ(ChecklistFrame::logPoint(QPointF(-3.9, 0.99)), QStringLiteral("-3,0"));
}

} // namespace
