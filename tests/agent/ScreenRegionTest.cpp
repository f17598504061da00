#include "agent/region/ScreenRegion.h"
#include "support/QtPrinters.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

using namespace vorlex;

namespace {

// A 1440 × 900 primary screen with a 1920 × 1080 display above it (y upward).
constexpr double kPrimaryMaxY = 900;
const QRectF kPrimary(0, 0, 1440, 900);
const QRectF kAbove(0, 900, 1920, 1080);

TEST(ScreenRegion, TopLeftRectFlipsAroundThePrimaryScreen)
{
    ScreenRegion corner{QRectF(0, 700, 300, 200), kPrimary, 1, 2, {}};
    EXPECT_EQ(corner.topLeftRect(kPrimaryMaxY), QRectF(0, 0, 300, 200));
    ScreenRegion above{QRectF(100, 1500, 400, 300), kAbove, 2, 2, {}};
    EXPECT_EQ(above.topLeftRect(kPrimaryMaxY), QRectF(100, -900, 400, 300));
    // Without a screen list, the region's own screen stands in.
    EXPECT_EQ(above.topLeftRect(std::nullopt), QRectF(100, 180, 400, 300));

    // The running desktop's primary screen (offscreen here) gives its height as P.
    const double height = QGuiApplication::primaryScreen()->geometry().height();
    EXPECT_EQ(corner.topLeftRect(), corner.topLeftRect(height));
}

TEST(ScreenRegion, LocalStrokesAreRelativeToTheTopLeftOfTheirScreen)
{
    const ScreenRegion region{QRectF(), kAbove, 2, 2, {{QPointF(10, 1980), QPointF(20, 1970)}, {QPointF(1920, 900)}}};
    const std::vector<ScreenRegion::Stroke> expected{{QPointF(10, 0), QPointF(20, 10)}, {QPointF(1920, 1080)}};
    EXPECT_EQ(region.localStrokes(), expected);
}

TEST(ScreenRegion, SizeTextRoundsHalvesAwayFromZero)
{
    EXPECT_EQ((ScreenRegion{QRectF(5, 5, 639.5, 360.4), kPrimary, 1, 1, {}}.sizeText()), QStringLiteral("640×360"));
    EXPECT_EQ((ScreenRegion{QRectF(0, 0, 1280, 720), kPrimary, 1, 1, {}}.sizeText()), QStringLiteral("1280×720"));
    EXPECT_EQ((ScreenRegion{QRectF(0, 0, 0.49, 2.5), kPrimary, 1, 1, {}}.sizeText()), QStringLiteral("0×3"));
}

} // namespace
