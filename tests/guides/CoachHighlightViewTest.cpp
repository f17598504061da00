#include "guides/CoachView.h"

#include "support/ViewHarness.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vorlex;

namespace {

// The coach's highlight over a backdrop of a settings window with a button of 100 × 20 at the
// target, at both ends of the pulse, the bubble above the ring and, for a caption too tall to
// fit there, below it. Pixels at the ring's stroke and in the bubble show the view draws where
// its model says.
TEST(CoachHighlightViewTest, RingAndBubbleAtBothEndsOfThePulseAboveAndBelow)
{
    const QRectF target(110, 110, 100, 20);
    struct Case {
        const char* name;
        QSizeF textSize;
        bool above;
    };
    const QString caption = QStringLiteral("Click the information button");
    const QSizeF measured = CoachView::measure(caption);
    // 104 high with its padding, which leaves no room above the ring.
    const QSizeF tall(measured.width(), 92);
    for (const Case& c : {Case{"above", measured, true}, Case{"below", tall, false}}) {
        for (const qreal phase : {0.0, M_PI / 2}) {
            CoachView view(target, caption, c.textSize, true);
            view.setPhase(phase);
            const qreal k = CoachView::pulse(phase);
            test::ViewHarness views;
            views.loadSource(QStringLiteral("import QtQuick\nimport Vorlex.Guides\n"
                                            "Rectangle {\n"
                                            "  required property CoachView view\n"
                                            "  color: \"#ececec\"; implicitHeight: view.viewSize.height\n"
                                            "  Rectangle { x: 110; y: 110; width: 100; height: 20; radius: 5; color: \"#ffffff\";"
                                            " border.color: \"#b0b0b0\" }\n"
                                            "  CoachHighlight { anchors.fill: parent; view: parent.view }\n"
                                            "}\n"),
                             {{QStringLiteral("view"), QVariant::fromValue(&view)}}, view.viewSize().width());
            ASSERT_NE(views.root(), nullptr);
            const QString state = QStringLiteral("coach-highlight-k%1-%2").arg(k).arg(QLatin1String(c.name));
            const QImage image = views.grab();
            EXPECT_EQ(view.bubble().bottom() < view.highlight().top(), c.above) << state.toStdString();
            // The middle of the ring's left stroke: the stroke's blue over the backdrop.
            const QRectF ring = view.highlight();
            const QColor stroke = image.pixelColor(QPointF(ring.left() + 1, ring.center().y()).toPoint());
            EXPECT_GT(stroke.blue(), stroke.red() + 40) << state.toStdString();
            // Inside the bubble, left of its text: the bubble's colour.
            const QColor bubble = image.pixelColor(QPointF(view.bubble().left() + 4, view.bubble().center().y()).toPoint());
            EXPECT_NEAR(bubble.blue(), 0.85 * 255 * 0.96 + 0xec * 0.04, 8) << state.toStdString();
            EXPECT_LT(bubble.red(), 70) << state.toStdString();
            views.savePng(state);
        }
    }
}

} // namespace
