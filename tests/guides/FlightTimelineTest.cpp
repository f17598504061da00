#include "guides/FlightTimeline.h"

#include <gtest/gtest.h>

using namespace vorlex;

namespace {

const QPointF start(400, 700);
const QPointF end(1620, 800);
const QColor green = QColor::fromRgbF(0.42f, 0.86f, 0.55f);
const QColor gold = QColor::fromRgbF(1.0f, 0.8f, 0.3f);

TEST(FlightTimelineTest, HopsThenLandsAndFadesAtTheEnd)
{
    const FlightTimeline flight(start, end);
    const FlightTimeline::Values hop = flight.at(0.12);
    EXPECT_DOUBLE_EQ(hop.x, 400);
    EXPECT_DOUBLE_EQ(hop.y, 678);
    EXPECT_DOUBLE_EQ(hop.scale, 2.2);
    EXPECT_DOUBLE_EQ(hop.opacity, 1);

    const FlightTimeline::Values landed = flight.at(0.78);
    EXPECT_DOUBLE_EQ(landed.x, 1620);
    EXPECT_DOUBLE_EQ(landed.y, 800);
    EXPECT_DOUBLE_EQ(landed.opacity, 0);
    EXPECT_NEAR(landed.scale, 1, 0.15) << "the spring has nearly settled at the landing size";
    EXPECT_DOUBLE_EQ(flight.at(0.56).scale, 2.0);
    // Past the end it stays where it landed, hidden.
    EXPECT_DOUBLE_EQ(flight.at(0.87).x, 1620);
    EXPECT_DOUBLE_EQ(flight.at(0.87).opacity, 0);

    // The path is smooth: no jump between neighbouring frames anywhere on it.
    for (double t = 0; t < 0.78; t += 0.004) {
        const auto a = flight.at(t);
        const auto b = flight.at(t + 0.004);
        EXPECT_LT(std::hypot(b.x - a.x, b.y - a.y), 40) << t;
    }
}

TEST(FlightTimelineTest, TintTurnsBetweenItsKeyframesAndNeverLeavesTheTwoColours)
{
    const FlightTimeline flight(start, end);
    bool outside = false;
    for (double t = 0; t <= 0.78; t += 0.01) {
        const QColor c = FlightTimeline::colour(green, gold, flight.at(t).tint);
        if (t < 0.14) {
            EXPECT_EQ(c, FlightTimeline::colour(green, gold, 0)) << t;
        }
        if (t > 0.44) {
            EXPECT_EQ(c, FlightTimeline::colour(green, gold, 1)) << t;
        }
        outside = outside || flight.at(t).tint < 0 || flight.at(t).tint > 1;
        EXPECT_GE(c.redF(), green.redF() - 1e-6);
        EXPECT_LE(c.redF(), gold.redF() + 1e-6);
        EXPECT_EQ(FlightTimeline::colour(gold, gold, flight.at(t).tint), FlightTimeline::colour(gold, gold, 0));
    }
    EXPECT_TRUE(outside) << "the curve does overshoot, so the clamp is what keeps the colour";
}

} // namespace
