/*
 * Drives the island's real window on an X server: geometry and input shape are read back from the
 * server, pointer and clicks are faked through XTEST, and drops are sent to the panel as Qt
 * events. SetUp() subscribes to the server's events before it shows the panel, so each test starts
 * with a mapped window. What the server does is awaited with processEventsBlockingUntil(), while
 * the collapse delay passes when a test advances the manual clock.
 */
#include "notch/NotchController.h"
#include "notch/NotchView.h"

#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/SettingsStore.h"
#include "guides/ChecklistCenter.h"
#include "meetings/MeetingCenter.h"
#include "platform/x11/WindowShape.h"
#include "platform/x11/X11Connection.h"
#include "recall/clipboard/ClipboardStore.h"
#include "reminders/ReminderStore.h"
#include "state/AppState.h"
#include "support/ManualClock.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/TestEnvironment.h"
#include "tasks/TaskStore.h"
#include "voice/Speaker.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QMimeData>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtGui/QDropEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtQuick/QQuickWindow>

#include <xcb/xtest.h>

using namespace vorlex;
using namespace std::chrono_literals;

namespace {

class IslandDesktopTest : public testing::Test {
protected:
    void SetUp() override
    {
        x = X11Connection::shared();
        ASSERT_TRUE(x);
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        // Asks the server to report changes to the root's child windows; without it no map event
        // would arrive for the island or for a test's own window.
        xcb_change_window_attributes(x->connection(), x->root(), XCB_CW_EVENT_MASK, &mask);
        events = x->subscribe([this](const xcb_generic_event_t& event) {
            // The top bit marks events sent by another client and is masked off, so that both
            // kinds compare equal to the type.
            const uint8_t type = event.response_type & 0x7f;
            if (type == XCB_MAP_NOTIFY)
                mapped.push_back(reinterpret_cast<const xcb_map_notify_event_t&>(event).window);
            else if (type == XCB_BUTTON_PRESS)
                pressed.push_back(reinterpret_cast<const xcb_button_press_event_t&>(event).event);
        });
        x->flush();
        NotchActions actions;
        actions.openChat = [this] {
            ++chatsOpened;
            state.openChat();
        };
        controller = std::make_unique<NotchController>(state, tasks, reminders, meetings, clipboard, checklist,
                                                       actions, speaker);
        controller->showPanel();
        ASSERT_TRUE(controller->panel());
        window = xcb_window_t(controller->panel()->winId());
        // The subscription fills the list, so a map event that came before the ID was read is
        // still found.
        const bool shown = test::processEventsBlockingUntil([this] { return std::ranges::count(mapped, window) > 0; });
        ASSERT_TRUE(shown) << "the island never mapped";
    }

    QRect panelGeometry() const
    {
        // Asks the server rather than Qt, so it tells where the window really is. The reply is
        // allocated by xcb and must be freed; without one the result is an empty rectangle.
        xcb_get_geometry_reply_t* reply =
            xcb_get_geometry_reply(x->connection(), xcb_get_geometry(x->connection(), window), nullptr);
        const QRect r = reply ? QRect(reply->x, reply->y, reply->width, reply->height) : QRect();
        std::free(reply);
        return r;
    }

    static QRect bounds(const std::vector<QRect>& rects)
    {
        // An empty rectangle adds nothing to a union, so an empty list gives an empty result.
        QRect all;
        for (const QRect& r : rects)
            all |= r;
        return all;
    }

    void movePointer(int px, int py)
    {
        // A detail of 0 makes the coordinates absolute on the root window, not relative to the
        // pointer.
        xcb_test_fake_input(x->connection(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, x->root(), int16_t(px),
                            int16_t(py), 0);
        x->flush();
    }

    // Moves the pointer and waits until the controller evaluated where it is.
    bool hoverTo(int px, int py, bool hovering)
    {
        movePointer(px, py);
        return test::processEventsBlockingUntil([&] { return controller->isHovering() == hovering; });
    }

    QStringList logLines()
    {
        // Lines may still be waiting to be written, so the log is flushed before it is read.
        flushLog();
        QFile file(Paths::logFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QUrl file(const QString& name) const
    {
        const QString path = test::TemporaryHome::path() + QLatin1Char('/') + name;
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("some text\n");
        return QUrl::fromLocalFile(path);
    }

    test::ManualClock clock;
    SettingsStore settings{test::TemporaryHome::path() + QStringLiteral("/settings.json")};
    AppState state{settings};
    TaskStore tasks;
    ReminderStore reminders;
    MeetingCenter meetings;
    ClipboardStore clipboard;
    ChecklistCenter checklist{state, settings};
    Speaker speaker;
    int chatsOpened = 0;
    X11Connection* x = nullptr;
    std::shared_ptr<void> events;
    std::vector<xcb_window_t> mapped;
    std::vector<xcb_window_t> pressed;
    // Declared after the state, stores and speaker it is built on, so it is destroyed before them.
    std::unique_ptr<NotchController> controller;
    xcb_window_t window = 0;
};

TEST_F(IslandDesktopTest, TheWindowHangsAboveEverythingAndTakesThePointerOnlyWhereTheIslandShows)
{
    xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
        x->connection(), xcb_get_window_attributes(x->connection(), window), nullptr);
    ASSERT_TRUE(attributes);
    EXPECT_TRUE(attributes->override_redirect) << "above full-screen windows on every workspace";
    EXPECT_EQ(attributes->map_state, XCB_MAP_STATE_VIEWABLE);
    std::free(attributes);

    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const qreal inset = NotchController::topInset(QGuiApplication::primaryScreen());
    const QRect panel = panelGeometry();
    EXPECT_EQ(panel.size(), QSize(591, int(inset) + 560)) << "no notch here";
    // The panel is centred by its full width and rounded: on a screen 1920 wide at 0 that is 960 −
    // 295.5 = 664.5, so x is 665.
    EXPECT_EQ(panel.topLeft(), QPoint(int(std::round(QRectF(screen).center().x() - 591 / 2.0)), 0));
    EXPECT_TRUE(WindowShape::inputRegion(window).empty()) << "the closed island is invisible and takes nothing";

    state.setVisible(true);
    QCoreApplication::processEvents();
    // The status line, 380 wide, with its 11-point ears along the top edge.
    const int left = int(std::round((591 - 380) / 2.0));
    const std::vector<QRect> shape = WindowShape::inputRegion(window);
    // The line starts at (591 − 380) / 2 = 105.5, rounded to 106. An ear of 11 on either side
    // makes the shape run from 95 with a width of 402.
    EXPECT_EQ(bounds(shape), QRect(left - 11, 0, 380 + 22, int(inset) + 8));
    // The bounds say nothing about gaps, so the rectangles are joined into a region in which
    // single points can be tested.
    QRegion region;
    for (const QRect& r : shape)
        region += r;
    // Three points inside the bounds: the middle belongs to the shape, while the corner in its
    // last row and the spot beside the line under an ear do not.
    EXPECT_TRUE(region.contains(QPoint(left + 190, int(inset))));
    EXPECT_FALSE(region.contains(QPoint(left + 1, int(inset) + 7))) << "the lower corners are round";
    EXPECT_FALSE(region.contains(QPoint(left - 5, 8))) << "below the ears";

    state.setVisible(false);
    QCoreApplication::processEvents();
    // Hiding must empty the input shape again, since the window itself stays mapped over the
    // screen.
    EXPECT_TRUE(WindowShape::inputRegion(window).empty());
    EXPECT_EQ(controller->visibleIslandPanel(), controller->panel());
}

TEST_F(IslandDesktopTest, AClickWhereTheClosedIslandIsInvisibleReachesTheWindowBelow)
{
    const QRect panel = panelGeometry();
    // A window of its own under the whole panel, lowest in the stack.
    xcb_connection_t* c = x->connection();
    const xcb_window_t below = xcb_generate_id(c);
    // The values follow the order of the mask bits: override-redirect first, then the event mask.
    // Override-redirect keeps a window manager from placing or restacking the window.
    const uint32_t values[] = {1, XCB_EVENT_MASK_BUTTON_PRESS};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, below, x->root(), int16_t(panel.x()), 0, uint16_t(panel.width()),
                      uint16_t(panel.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    const uint32_t lowest = XCB_STACK_MODE_BELOW;
    xcb_configure_window(c, below, XCB_CONFIG_WINDOW_STACK_MODE, &lowest);
    xcb_map_window(c, below);
    x->flush();
    // The click must wait until the window is mapped, or there would be nothing below the island
    // to receive it.
    ASSERT_TRUE(test::processEventsBlockingUntil([&] { return std::ranges::count(mapped, below) > 0; }));

    movePointer(panel.center().x(), 6);
    // A faked button acts where the pointer is, so the position comes from the move above and the
    // coordinates here are 0.
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, x->root(), 0, 0, 0);
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, x->root(), 0, 0, 0);
    x->flush();
    // The list holds the window to which each press was reported, so finding this ID shows that
    // the click passed through the panel.
    EXPECT_TRUE(test::processEventsBlockingUntil([&] { return std::ranges::count(pressed, below) > 0; }))
        << "the click went to the island's invisible window";
    xcb_destroy_window(c, below);
    x->flush();
}

TEST_F(IslandDesktopTest, HoveringOpensTheIslandAndLeavingCollapsesItOnTheClock)
{
    const QRect panel = panelGeometry();
    const int centre = panel.center().x();
    // Parks the pointer below the panel and waits for a first evaluation, so that not hovering is
    // a result and not just the initial value.
    movePointer(centre, 600);
    ASSERT_TRUE(test::processEventsBlockingUntil([&] { return controller->hoverEvaluations() > 0; }));
    EXPECT_FALSE(controller->isHovering());

    // The topmost row of pixels counts; the open menu widens the zone 8 below the island.
    state.openMenu();
    // Read after the menu has opened, because the island's rectangle depends on what it shows.
    const int bottom = int(controller->islandRect(QGuiApplication::primaryScreen()).bottom());
    ASSERT_TRUE(hoverTo(centre, 0, true));
    ASSERT_TRUE(hoverTo(centre, bottom + 7, true));
    // 7 below the edge is still within the zone of 8, 12 is outside and starts the collapse delay.
    ASSERT_TRUE(hoverTo(centre, bottom + 12, false));
    // Stops one millisecond short of the 250 to show that the menu does not close early.
    clock.advance(249ms);
    EXPECT_TRUE(state.menuOpen());
    clock.advance(1ms);
    EXPECT_FALSE(state.menuOpen()) << "the menu collapses 0.25 s after the pointer left";
    ASSERT_TRUE(hoverTo(centre, 3, true));
    EXPECT_TRUE(state.menuOpen()) << "coming back reopens it";

    // Dragging the resize grip out of the island keeps it open.
    state.setDockResizing(true);
    movePointer(centre, 500);
    // Four times the collapse delay, so the menu would be gone if the resize did not hold it.
    clock.advance(1s);
    EXPECT_TRUE(controller->isHovering());
    EXPECT_TRUE(state.menuOpen());
    state.setDockResizing(false);
    // The pointer does not move again, so the leave must be noticed by an evaluation on the clock.
    clock.advance(1s);
    EXPECT_FALSE(controller->isHovering()) << "released outside, the next evaluation leaves";
    // Covers the whole delay even if the leave was noticed only at the end of that second.
    clock.advance(250ms);
    EXPECT_FALSE(state.menuOpen());
}

TEST_F(IslandDesktopTest, DroppedFilesOpenTheChatAndAttachInOrderButNotDuringTheTour)
{
    QMimeData data;
    const QList<QUrl> files{file(QStringLiteral("a.txt")), file(QStringLiteral("b.txt")), file(QStringLiteral("c.txt"))};
    QList<QUrl> dragged = files;
    // The folder goes between the first and second file, so dropping it must not disturb the order
    // of the others.
    dragged.insert(1, QUrl::fromLocalFile(test::TemporaryHome::path()));
    data.setUrls(dragged);
    QQuickWindow* panel = controller->panel();
    const QPointF onIsland(panel->width() / 2.0, 10);

    // The drag events go straight to the panel with sendEvent(), so no drag between X clients is
    // needed.
    QDragEnterEvent enter(onIsland.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(panel, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(state.dropTargeted());
    EXPECT_EQ(controller->view()->page(), NotchView::Page::dropZone);
    QDropEvent drop(onIsland, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(panel, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_FALSE(state.dropTargeted());
    // The logged number counts the three files, not the four dropped URLs.
    EXPECT_TRUE(logLines().contains(QRegularExpression(QStringLiteral(".*Adaya 3 dosya bırakıldı\\.$"))));
    EXPECT_EQ(chatsOpened, 1);
    QList<QUrl> attached;
    for (const ChatAttachment& attachment : state.chatPendingAttachments())
        attached.append(QUrl::fromLocalFile(attachment.path));
    EXPECT_EQ(attached, files) << "the folder is left out, the files keep their order";

    // Only a folder: refused, with its log line.
    QMimeData folder;
    folder.setUrls({QUrl::fromLocalFile(test::TemporaryHome::path())});
    QDropEvent refused(onIsland, Qt::CopyAction, &folder, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(panel, &refused);
    EXPECT_FALSE(refused.isAccepted());
    EXPECT_TRUE(logLines().contains(QRegularExpression(QStringLiteral(".*Bırakma ada bölgesinin dışında kaldı\\.$"))));

    // A copy of the list, because the loop removes entries from the state while it walks through
    // them. Emptying it lets the last check show that the tour's drop attached nothing.
    const std::vector<ChatAttachment> pending = state.chatPendingAttachments();
    for (const ChatAttachment& attachment : pending)
        state.removeAttachment(attachment.id);
    state.startOnboarding(0);
    QDropEvent duringTour(onIsland, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(panel, &duringTour);
    EXPECT_TRUE(logLines().contains(QRegularExpression(QStringLiteral(".*Tur açıkken bırakılan 3 dosya yok sayıldı\\.$"))));
    // Still the one chat from the first drop: neither the refused folder nor the drop during the
    // tour opened another.
    EXPECT_EQ(chatsOpened, 1);
    EXPECT_TRUE(state.chatPendingAttachments().empty());
}

} // namespace
