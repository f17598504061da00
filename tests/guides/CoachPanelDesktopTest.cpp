#include "guides/CoachFinders.h"
#include "guides/CoachPanel.h"
#include "platform/accessibility/AtspiBus.h"
#include "platform/accessibility/AtspiReader.h"
#include "platform/quick/ViewEngine.h"
#include "platform/windows/WindowList.h"
#include "platform/x11/X11Connection.h"
#include "support/DesktopFixture.h"
#include "support/DesktopHarness.h"
#include "support/RunTask.h"
#include "support/TestEnvironment.h"

#include <QtGui/QGuiApplication>
#include <QtQml/QQmlEngine>

#include <gtest/gtest.h>
#include <xcb/xtest.h>

#include <cmath>

namespace vorlex {
namespace {

using namespace std::chrono_literals;
using test::DesktopFixture;

// The box of the Qt fixture's button named name, on the screen.
std::optional<QRectF> buttonBox(const DesktopFixture& fixture, const QString& name)
{
    const auto bus = test::runTask(AtspiBus::connection(2s));
    if (!bus)
        return std::nullopt;
    AtspiReader reader(*bus, 2s);
    for (const AccessibleRef& app : test::runTask(reader.applications())) {
        if (test::runTask(reader.processId(app.service)) != fixture.pid())
            continue;
        CoachFinders finders(reader, app);
        const auto root = test::runTask(reader.basics(app));
        if (!root)
            return std::nullopt;
        const auto button = test::runTask(finders.firstDescendant(*root, [name](const AtspiNode& node) -> QCoro::Task<bool> {
            co_return node.name == name;
        }));
        if (!button)
            return std::nullopt;
        const auto box = test::runTask(reader.extents(button->ref));
        if (box)
            return QRectF(*box);
    }
    return std::nullopt;
}

void click(QPointF at)
{
    X11Connection& x = *X11Connection::shared();
    xcb_test_fake_input(x.connection(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, x.root(), int16_t(at.x()), int16_t(at.y()), 0);
    xcb_test_fake_input(x.connection(), XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(x.connection(), XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    x.sync();
}

TEST(CoachPanelDesktop, ClicksGoThroughTheHighlightWhichNeverTakesTheFocus)
{
    std::unique_ptr<DesktopFixture> qt = DesktopFixture::start(DesktopFixture::Toolkit::qt);
    ASSERT_NE(qt, nullptr);
    const std::optional<QRectF> send = buttonBox(*qt, QStringLiteral("Send"));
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
    click(send->center());
    EXPECT_TRUE(qt->waitForReport(QStringLiteral("click"), QStringLiteral("Send")));
    EXPECT_NE(QGuiApplication::focusWindow(), &panel);
    const auto active = WindowList::active();
    ASSERT_TRUE(active);
    EXPECT_EQ(active->pid, qt->pid());

    // Pictures of the two ends of the pulse, to be looked at.
    for (const qreal phase : {0.0, M_PI / 2}) {
        panel.view().setPhase(phase);
        const QImage image = panel.grabWindow();
        ASSERT_FALSE(image.isNull());
        image.save(QStringLiteral("coach-panel-k%1.png").arg(CoachView::pulse(phase)));
    }
}

} // namespace
} // namespace vorlex
