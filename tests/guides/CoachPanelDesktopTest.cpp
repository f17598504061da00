#include "guides/CoachPanel.h"
#include "guides/FixtureButton.h"
#include "platform/quick/ViewEngine.h"
#include "platform/windows/WindowList.h"
#include "platform/x11/X11Connection.h"
#include "support/DesktopFixture.h"
#include "support/DesktopHarness.h"
#include "support/RunTask.h"
#include "support/TestEnvironment.h"
#include "support/ViewHarness.h"

#include <QtGui/QGuiApplication>
#include <QtQml/QQmlEngine>

#include <gtest/gtest.h>

#include <cmath>

namespace vorlex {
namespace {

using namespace std::chrono_literals;
using test::DesktopFixture;

TEST(CoachPanelDesktop, ClicksGoThroughTheHighlightWhichNeverTakesTheFocus)
{
    std::unique_ptr<DesktopFixture> qt = DesktopFixture::start(DesktopFixture::Toolkit::qt);
    ASSERT_NE(qt, nullptr);
    const std::optional<QRectF> send = test::buttonBox(*qt, QStringLiteral("Send"));
    ASSERT_TRUE(send);
    QQmlEngine engine;
    ViewEngine::prepare(engine);
    CoachPanel panel(engine, *send, QStringLiteral("Click here"));
    ASSERT_TRUE(panel.loaded());
    EXPECT_EQ(QRectF(panel.geometry()), send->adjusted(-110, -110, 110, 110));
    EXPECT_EQ(panel.view().targetInView(), QRectF(QPointF(110, 110), send->size()));
    panel.orderFront();
    ASSERT_TRUE(test::processEventsUntil([&] { return panel.isExposed(); }));
    qt->clearReports();
    test::clickAt(send->center());
    EXPECT_TRUE(qt->waitForReport(QStringLiteral("click"), QStringLiteral("Send")));
    EXPECT_NE(QGuiApplication::focusWindow(), &panel);
    const auto active = WindowList::active();
    ASSERT_TRUE(active);
    EXPECT_EQ(active->pid, qt->pid());

    // Pictures of the two ends of the pulse as the X server shows them, to be looked at.
    for (const qreal phase : {0.0, M_PI / 2}) {
        panel.view().setPhase(phase);
        const QImage image = panel.grabWindow();
        ASSERT_FALSE(image.isNull());
        test::ViewHarness::saveImage(image, QStringLiteral("coach-panel-k%1").arg(CoachView::pulse(phase)));
    }
}

} // namespace
} // namespace vorlex
