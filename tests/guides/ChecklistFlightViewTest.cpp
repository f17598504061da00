#include "guides/ChecklistFlight.h"
#include "guides/ChecklistLook.h"

#include "support/ViewHarness.h"

#include <QtQuick/QQuickItem>

#include <gtest/gtest.h>

using namespace vorlex;

namespace {

// The tick flight over a dark backdrop of its own, frame by frame at the times a reader checks
// against the timeline: the hop's start, its top, mid-flight and the fade.
TEST(ChecklistFlightViewTest, TheSealHopsGrowsTurnsGoldAndFadesWhereItLands)
{
    const QPointF start(90, 250);
    const QPointF end(330, 70);
    ChecklistFlight flight(start, end, ChecklistFlight::tickLandingSize, ChecklistLook::doneGreen(),
                           ChecklistLook::sealAmber());
    test::ViewHarness views;
    views.loadSource(QStringLiteral("import QtQuick\nimport Vorlex.Guides\n"
                                    "Rectangle {\n"
                                    "  required property ChecklistFlight flight\n"
                                    "  color: \"#262626\"; implicitHeight: 320\n"
                                    "  ChecklistFlightView { anchors.fill: parent; flight: parent.flight }\n"
                                    "}\n"),
                     {{QStringLiteral("flight"), QVariant::fromValue(&flight)}}, 420);
    ASSERT_NE(views.root(), nullptr);
    QQuickItem* seal = views.find(QStringLiteral("checklistFlightSeal"));
    ASSERT_NE(seal, nullptr);
    for (const double t : {0.06, 0.12, 0.4, 0.7}) {
        flight.setSeconds(t);
        views.settle();
        const QPointF centre = seal->mapToScene(QPointF(seal->width() / 2, seal->height() / 2));
        EXPECT_NEAR(centre.x(), flight.x(), 0.01) << t;
        EXPECT_NEAR(centre.y(), flight.y(), 0.01) << t;
        // Drawn at its largest and scaled down to the flight's scale of the landing size.
        EXPECT_NEAR(seal->width() * seal->scale(), ChecklistFlight::tickLandingSize * flight.scale(), 0.01) << t;
        EXPECT_DOUBLE_EQ(seal->opacity(), flight.opacity()) << t;
        EXPECT_DOUBLE_EQ(views.find(QStringLiteral("checklistFlightSealEnd"))->opacity(), flight.blend()) << t;
        views.savePng(QStringLiteral("checklist-flight-t%1").arg(int(t * 100), 2, 10, QLatin1Char('0')));
    }
    flight.setSeconds(0.12);
    EXPECT_DOUBLE_EQ(flight.x(), start.x());
    EXPECT_DOUBLE_EQ(flight.y(), start.y() - 22);
    EXPECT_EQ(flight.colour(), ChecklistLook::doneGreen()) << "the tint starts at 0.14 s";
    flight.setSeconds(0.7);
    EXPECT_EQ(flight.colour(), ChecklistLook::sealAmber());
    EXPECT_EQ(flight.blend(), 1);
    EXPECT_NEAR(flight.toGlow().alphaF(), ChecklistFlight::kGlowOpacity, 1e-3);
}

} // namespace
