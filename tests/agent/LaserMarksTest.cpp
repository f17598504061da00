#include "agent/region/LaserMarks.h"

#include "support/QtPrinters.h"

using namespace vorlex;

namespace {

TEST(LaserMarksTest, StrokesShorterThanTwelveAreDroppedAndTheBoxGrowsAndIsCut)
{
    LaserMarks marks(QRectF(0, 0, 1000, 600));
    // 11.9 long: a click or a twitch, dropped.
    marks.press({100, 100});
    marks.drag({111.9, 100});
    EXPECT_FALSE(marks.release());
    EXPECT_FALSE(marks.box());
    // Exactly 12, in two pieces: kept.
    marks.press({100, 100});
    marks.drag({106, 100});
    marks.drag({106, 106});
    EXPECT_TRUE(marks.release());
    EXPECT_EQ(marks.box(), QRectF(72, 72, 6 + 56, 6 + 56));
    // A drag with nothing pressed adds nothing; a release without a stroke keeps nothing.
    marks.drag({500, 500});
    EXPECT_FALSE(marks.release());
    // Near the corner the grown box is cut to the screen.
    marks.press({5, 590});
    marks.drag({40, 590});
    EXPECT_TRUE(marks.release());
    EXPECT_EQ(marks.box(), QRectF(0, 72, 134, 528));
    EXPECT_EQ(marks.strokes().size(), 2u);
    marks.clear();
    EXPECT_FALSE(marks.box());
}

TEST(LaserMarksTest, TheTrailSmoothsFadesAndIsGoneAfterItsLife)
{
    LaserMarks marks(QRectF(0, 0, 1000, 600));
    EXPECT_TRUE(marks.hover({10, 10}, 0));
    EXPECT_FALSE(marks.hover({11, 11}, 0.01)) << "closer than 2 to the newest sample";
    EXPECT_TRUE(marks.hover({40, 10}, 0.25));
    EXPECT_TRUE(marks.hover({40, 40}, 0.5));
    const std::vector<LaserMarks::TrailSample> smooth = marks.smoothedTrail(0.5);
    // 30 apart: 10 steps a pair, and the newest sample itself at the end.
    ASSERT_EQ(smooth.size(), 21u);
    EXPECT_EQ(smooth.front().point, QPointF(10, 10));
    EXPECT_NEAR(smooth.front().life, 1 - 0.5 / 1.2, 1e-9);
    EXPECT_EQ(smooth[10].point, QPointF(40, 10)) << "the spline passes through every sample";
    EXPECT_EQ(smooth.back().point, QPointF(40, 40));
    EXPECT_DOUBLE_EQ(smooth.back().life, 1);
    // Runs of one band, each sharing its last sample with the next.
    const auto runs = LaserMarks::trailRuns(smooth);
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs.front().first, 0u);
    EXPECT_EQ(runs.back().second, smooth.size() - 1);
    for (size_t i = 1; i < runs.size(); ++i)
        EXPECT_EQ(runs[i].first, runs[i - 1].second);

    EXPECT_TRUE(marks.fade(1.2));
    EXPECT_EQ(marks.trail().size(), 3u) << "the first sample is exactly 1.2 s old";
    EXPECT_TRUE(marks.fade(1.5));
    EXPECT_EQ(marks.trail().size(), 1u);
    EXPECT_TRUE(marks.smoothedTrail(1.5).empty()) << "one live sample draws nothing";
    EXPECT_FALSE(marks.fade(1.75)) << "the trail is gone 1.2 s after its newest sample";
}

TEST(LaserMarksTest, StrokePathsCurveThroughMidpoints)
{
    EXPECT_TRUE(LaserMarks::strokePath({{1, 1}}).isEmpty());
    const QPainterPath line = LaserMarks::strokePath({{0, 0}, {10, 0}});
    EXPECT_EQ(line.elementCount(), 2);
    const QPainterPath curve = LaserMarks::strokePath({{0, 0}, {10, 0}, {10, 10}});
    // Move, one cubic (three elements) to the midpoint (10, 5), and the line to the end.
    ASSERT_EQ(curve.elementCount(), 5);
    EXPECT_EQ(QPointF(curve.elementAt(3)), QPointF(10, 5));
    EXPECT_EQ(QPointF(curve.elementAt(4)), QPointF(10, 10));
}

} // namespace
