#pragma once

#include "guides/CoachFinders.h"
#include "platform/accessibility/AtspiBus.h"
#include "platform/accessibility/AtspiReader.h"
#include "platform/x11/X11Connection.h"
#include "support/DesktopFixture.h"
#include "support/RunTask.h"

#include <xcb/xtest.h>

#include <optional>

namespace vorlex::test {

// The box of the Qt fixture's button named name, on the screen, as its accessible object tells.
inline std::optional<QRectF> buttonBox(const DesktopFixture& fixture, const QString& name)
{
    using namespace std::chrono_literals;
    const auto bus = runTask(AtspiBus::connection(2s));
    if (!bus)
        return std::nullopt;
    AtspiReader reader(*bus, 2s);
    for (const AccessibleRef& app : runTask(reader.applications())) {
        if (runTask(reader.processId(app.service)) != fixture.pid())
            continue;
        CoachFinders finders(reader, app);
        const auto root = runTask(reader.basics(app));
        if (!root)
            return std::nullopt;
        const auto button = runTask(finders.firstDescendant(*root, [name](const AtspiNode& node) -> QCoro::Task<bool> {
            co_return node.name == name;
        }));
        if (!button)
            return std::nullopt;
        const auto box = runTask(reader.extents(button->ref));
        if (box)
            return QRectF(*box);
    }
    return std::nullopt;
}

// A left click at a point of the screen, through XTest, as the user's would come.
inline void clickAt(QPointF at)
{
    X11Connection& x = *X11Connection::shared();
    xcb_test_fake_input(x.connection(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, x.root(), int16_t(at.x()), int16_t(at.y()), 0);
    xcb_test_fake_input(x.connection(), XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(x.connection(), XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    x.sync();
}

} // namespace vorlex::test
