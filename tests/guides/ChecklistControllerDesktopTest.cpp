// The checklist's window and flights on the desktop harness (Xvfb, openbox), first without a
// compositing manager, then with xcompmgr on the same display. Waits are on the manual clock.
#include "guides/ChecklistCenter.h"
#include "guides/ChecklistController.h"
#include "guides/ChecklistFlight.h"
#include "guides/ChecklistFrame.h"
#include "guides/ChecklistLook.h"
#include "guides/FixtureButton.h"
#include "guides/OnboardingView.h"
#include "notch/actions/NotchActions.h"

#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/SettingsStore.h"
#include "platform/quick/ViewEngine.h"
#include "platform/windows/WindowList.h"
#include "platform/x11/WindowShape.h"
#include "platform/x11/X11Connection.h"
#include "state/AppState.h"
#include "support/DesktopFixture.h"
#include "support/DesktopHarness.h"
#include "support/ManualClock.h"
#include "support/PrivateSoundServer.h"
#include "support/SourceRecorder.h"
#include "support/TestEnvironment.h"

#include <QtCore/QFile>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <xcb/shape.h>

namespace vorlex {
namespace {

using namespace std::chrono_literals;
using test::DesktopFixture;

// Registered during static initialisation, so the server is set up before the first test runs.
// GoogleTest owns the object and deletes it; this pointer is just for access, cast back from the
// base type that the registration returns.
auto* const sound = static_cast<test::PrivateSoundServer*>(testing::AddGlobalTestEnvironment(new test::PrivateSoundServer));

QScreen* screen()
{
    return QGuiApplication::primaryScreen();
}

QString logText()
{
    // Lines may still wait in the logger's buffer, so they are written out before the file is
    // read.
    flushLog();
    QFile file(Paths::logFile());
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

// Where the server has a window of ours: its place on the root and its size.
QRect onServer(QWindow& window)
{
    // Asks the X server instead of QWindow::geometry(), which can already hold a requested frame
    // that the window manager has not applied yet.
    X11Connection& x = *X11Connection::shared();
    const auto id = xcb_window_t(window.winId());
    xcb_get_geometry_reply_t* size = xcb_get_geometry_reply(x.connection(), xcb_get_geometry(x.connection(), id), nullptr);
    // The geometry reply gives a position relative to the parent, which may be a frame of the
    // window manager. Translating the window's own origin to the root gives the real place on
    // screen.
    xcb_translate_coordinates_reply_t* place = xcb_translate_coordinates_reply(
        x.connection(), xcb_translate_coordinates(x.connection(), id, x.root(), 0, 0), nullptr);
    QRect rect;
    if (size && place)
        rect = QRect(place->dst_x, place->dst_y, size->width, size->height);
    // xcb replies belong to the caller and are released with free(), which accepts null. If either
    // request failed, the rectangle stays null and equals no real frame.
    std::free(size);
    std::free(place);
    return rect;
}

bool hasState(QWindow& window, const char* state)
{
    X11Connection& x = *X11Connection::shared();
    // The property is a list of atoms, so the wanted state may stand anywhere in it.
    const std::vector<uint32_t> states = x.cardinals(xcb_window_t(window.winId()), x.atom("_NET_WM_STATE"), XCB_ATOM_ATOM);
    return std::find(states.begin(), states.end(), x.atom(state)) != states.end();
}

QRegion boundingShape(QWindow& window)
{
    // Collects the rectangles of the window's bounding shape into one region. A window that was
    // never shaped reports its full rectangle, and a failed request gives an empty region.
    X11Connection& x = *X11Connection::shared();
    xcb_shape_get_rectangles_reply_t* reply = xcb_shape_get_rectangles_reply(
        x.connection(), xcb_shape_get_rectangles(x.connection(), xcb_window_t(window.winId()), XCB_SHAPE_SK_BOUNDING),
        nullptr);
    QRegion region;
    if (!reply)
        return region;
    const xcb_rectangle_t* rectangles = xcb_shape_get_rectangles_rectangles(reply);
    for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i)
        region += QRect(rectangles[i].x, rectangles[i].y, rectangles[i].width, rectangles[i].height);
    // The rectangles lie inside the reply's own memory, so it is released after the last of them
    // was copied.
    std::free(reply);
    return region;
}

// A panel of the desktop's own along the bottom edge, which takes its height off the work area.
class Dock {
public:
    // Type and strut are set before the window is mapped, so that the window manager finds them
    // when it first takes the window in.
    explicit Dock(int height)
    {
        X11Connection& x = *X11Connection::shared();
        const QRect full = screen()->geometry();
        m_window = xcb_generate_id(x.connection());
        xcb_create_window(x.connection(), XCB_COPY_FROM_PARENT, m_window, x.root(), 0, int16_t(full.height() - height),
                          uint16_t(full.width()), uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          x.screen()->root_visual, 0, nullptr);
        const xcb_atom_t dock = x.atom("_NET_WM_WINDOW_TYPE_DOCK");
        xcb_change_property(x.connection(), XCB_PROP_MODE_REPLACE, m_window, x.atom("_NET_WM_WINDOW_TYPE"),
                            XCB_ATOM_ATOM, 32, 1, &dock);
        // The fourth entry is the height reserved at the bottom edge, and the last two are the
        // first and last column it covers: 0 to 1919 on a screen 1920 wide.
        const uint32_t strut[12] = {0, 0, 0, uint32_t(height), 0, 0, 0, 0, 0, 0, 0, uint32_t(full.width() - 1)};
        xcb_change_property(x.connection(), XCB_PROP_MODE_REPLACE, m_window, x.atom("_NET_WM_STRUT_PARTIAL"),
                            XCB_ATOM_CARDINAL, 32, 12, strut);
        xcb_map_window(x.connection(), m_window);
        // xcb collects requests on the client's side; without a flush the dock might not appear
        // while the test waits for the work area.
        x.flush();
    }
    ~Dock()
    {
        X11Connection& x = *X11Connection::shared();
        // Gives the reserved strip back, which is a second change of the work area.
        xcb_destroy_window(x.connection(), m_window);
        x.flush();
    }

private:
    xcb_window_t m_window;
};

bool workAreaIs(int height)
{
    // The window manager works out the new area in its own process, so the height is awaited
    // instead of read once.
    return test::processEventsBlockingUntil([height] { return screen()->availableGeometry().height() == height; }, 20s);
}

// xcompmgr on the harness's display for as long as it lives.
class Compositor {
public:
    // A started process is not enough: running() turns true once the compositor is also seen on
    // the display, because flights and window shapes depend on that.
    Compositor()
    {
        test::endWithParent(m_process);
        m_process.start(QStringLiteral("xcompmgr"), {});
        m_running = m_process.waitForStarted(10000)
            && test::processEventsUntil([] { return WindowShape::compositorRunning(); }, 20s);
    }
    // Waits until the display has no compositor again, so that a later test which needs its
    // absence does not start too early.
    ~Compositor()
    {
        m_process.terminate();
        m_process.waitForFinished(10000);
        test::processEventsUntil([] { return !WindowShape::compositorRunning(); }, 20s);
    }
    bool running() const { return m_running; }

private:
    QProcess m_process;
    bool m_running = false;
};

// The application in front of which the list appears, kept between tests so that it need not be
// started for each of them. It stays null if it could not be prepared, hence the assertions after
// prepareShared().
std::unique_ptr<DesktopFixture> g_fixture;

// Joins a real center and controller on a manual clock. Time inside the checklist moves when a
// test advances the clock, while the work of the X server and the window manager is awaited by
// processing events.
class ChecklistWindowDesktop : public testing::Test {
protected:
    void TearDown() override
    {
        // The controller refers to the center, so it goes first.
        controller.reset();
        center.reset();
        // Cancelled waits end on the next turn of the loop.
        QCoreApplication::sendPostedEvents();
    }

    // A center with the first done quests of the catalogue ticked, and its window.
    void make(int done = 0)
    {
        // The teardown steps are repeated here because a test may call make() again, and the old
        // pair must be gone before the settings change under it.
        controller.reset();
        center.reset();
        QCoreApplication::sendPostedEvents();
        // mid() takes the quests from the front of the catalogue: 10 leaves one of the eleven
        // open, and 11 completes the list.
        JSONValue::Array ids;
        for (const QString& id : ChecklistLook::questIds().mid(0, done))
            ids.emplace_back(id);
        settings.set(QStringLiteral("checklistCompleted"), JSONValue(std::move(ids)));
        // The settings outlive the center, so a dismissal made earlier in the same test would
        // otherwise carry over.
        settings.set(QStringLiteral("checklistDismissed"), JSONValue(false));
        center = std::make_unique<ChecklistCenter>(state, settings);
        controller = std::make_unique<ChecklistController>(*center, ChecklistActions{});
    }
    // Returns null when the controller made no window, which callers have to assert. Otherwise it
    // waits for exposure, since a shown window is not on screen at once.
    QQuickWindow* open()
    {
        center->setOpen(true);
        QQuickWindow* panel = controller->panel();
        if (panel)
            EXPECT_TRUE(test::processEventsUntil([panel] { return panel->isExposed(); }));
        return panel;
    }
    // One of our windows is shown over the whole screen.
    bool coversScreen()
    {
        // Hidden windows are left out, so a full-screen flight window that was drawn and put away
        // again does not count.
        const QList<QWindow*> windows = QGuiApplication::allWindows();
        return std::any_of(windows.begin(), windows.end(),
                           [&](QWindow* w) { return w->isVisible() && w->geometry() == screen()->geometry(); });
    }
    // Moves the clock by whole poll intervals, so a test can stop right before the poll that
    // should start a flight and then take that single step.
    void polls(int count)
    {
        for (int i = 0; i < count; ++i)
            clock.advance(ChecklistController::pollInterval);
    }
    bool landsOnServer(QQuickWindow& window, const QRect& frame)
    {
        return test::processEventsBlockingUntil([&] { return onServer(window) == frame; }, 20s);
    }

    // Members are destroyed in reverse order, so the clock and the settings outlive the center and
    // controller that use them.
    test::ManualClock clock;
    SettingsStore settings{test::TemporaryHome::path() + QStringLiteral("/checklist-window.json")};
    AppState state{settings};
    std::unique_ptr<ChecklistCenter> center;
    std::unique_ptr<ChecklistController> controller;
};

TEST_F(ChecklistWindowDesktop, SitsInTheWorkAreasCornerOnEveryWorkspaceAndGlidesAfterItsFirstSize)
{
    test::prepareShared(g_fixture, DesktopFixture::Toolkit::qt);
    ASSERT_NE(g_fixture, nullptr);
    // Leaves 1080 - 180 = 900 points of height, the figure behind the frames below.
    const Dock dock(180);
    ASSERT_TRUE(workAreaIs(900));
    make();
    // Heights that stay within half a point of 48, or below it, move nothing.
    for (const qreal report : {10.0, 48.4})
        controller->contentHeightChanged(report);
    EXPECT_EQ(controller->contentHeight(), 48);
    // 48.6 is more than half a point above 48 and is rounded to a whole 49.
    controller->contentHeightChanged(48.6);
    EXPECT_EQ(controller->contentHeight(), 49);

    QQuickWindow* panel = open();
    ASSERT_NE(panel, nullptr);
    const QRect first = *controller->targetFrame();
    EXPECT_FALSE(controller->gliding()) << "the panel's first height is taken at once";
    EXPECT_EQ(first.width(), 306);
    // QRect::right() is the last column inside the rectangle, so one is added to get the edge.
    // With a margin of 18 the panel spans 1596 to 1902.
    EXPECT_EQ(first.right() + 1, 1920 - 18);
    EXPECT_EQ(first.bottom() + 1, 900 - 18);
    EXPECT_GT(first.height(), 300) << "the list's rows are measured";
    EXPECT_TRUE(landsOnServer(*panel, first));

    // It showed without taking the focus from the window in front.
    const auto active = WindowList::active();
    ASSERT_TRUE(active);
    EXPECT_EQ(active->pid, g_fixture->pid());
    EXPECT_NE(QGuiApplication::focusWindow(), panel);
    // On every workspace, in no task bar or pager.
    X11Connection& x = *X11Connection::shared();
    // The properties change once the window manager has handled the new window, so they are polled
    // together until all three agree.
    EXPECT_TRUE(test::processEventsBlockingUntil([&] {
        return x.cardinals(xcb_window_t(panel->winId()), x.atom("_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL)
                   == std::vector<uint32_t>{0xFFFFFFFF}
            && hasState(*panel, "_NET_WM_STATE_SKIP_TASKBAR") && hasState(*panel, "_NET_WM_STATE_SKIP_PAGER");
    }, 20s));

    // Later heights glide for 0.22 s; a content taller than the work area is cut to it less
    // two margins.
    controller->contentHeightChanged(2000);
    // The left edge is 1920 - 18 - 306 = 1596 and the height 900 - 2 × 18 = 864. The bottom stays
    // at 882, so the panel grows upwards and its top moves during the glide.
    const QRect capped(1596, 18, 306, 864);
    EXPECT_TRUE(controller->gliding());
    EXPECT_EQ(controller->targetOfGlide(), capped);
    clock.advance(110ms);
    const QRect midway = panel->geometry();
    EXPECT_LT(midway.top(), first.top());
    EXPECT_GT(midway.top(), capped.top());
    // Brings the glide to 222 ms, just past its 220 ms.
    clock.advance(112ms);
    EXPECT_FALSE(controller->gliding());
    EXPECT_EQ(panel->geometry(), capped);
    EXPECT_TRUE(landsOnServer(*panel, capped));
}

TEST_F(ChecklistWindowDesktop, AScreenChangeWithTheListClosedOnlyPicksTheScreen)
{
    make();
    EXPECT_EQ(controller->activeScreen(), nullptr);
    {
        // The block ends the dock's life, so the work area changes twice, to 960 and back to 1080,
        // with the list closed all the while.
        const Dock dock(120);
        ASSERT_TRUE(workAreaIs(960));
    }
    ASSERT_TRUE(workAreaIs(1080));
    EXPECT_EQ(controller->activeScreen(), screen());
    EXPECT_EQ(controller->panel(), nullptr);
}

TEST_F(ChecklistWindowDesktop, WithoutACompositorTheListIsCutToItsCardAndBothFlightsLandAtOnceUnheard)
{
    // The shared display must have no compositor here, which relies on Compositor's destructor
    // waiting for its end.
    ASSERT_FALSE(WindowShape::compositorRunning());
    make();
    QQuickWindow* panel = open();
    ASSERT_NE(panel, nullptr);
    // Its alpha would show black: the window is cut to the card's rounded outline.
    const QRegion shape = boundingShape(*panel);
    EXPECT_FALSE(shape.contains(QPoint(1, 1)));
    EXPECT_TRUE(shape.contains(QPoint(14, 1)));
    EXPECT_TRUE(shape.contains(QPoint(panel->width() / 2, panel->height() - 2)));
    EXPECT_FALSE(shape.contains(QPoint(panel->width() - 2, panel->height() - 2)));
    // Hides the badge as the end of the tour does, so that its return shows that the landing step
    // ran.
    center->setIconVisible(false);
    controller->requestFlight(QRectF(600, 500, 40, 40));
    // Checked without moving the clock: the landing step runs inside the request instead of being
    // left waiting.
    EXPECT_TRUE(center->iconVisible());
    EXPECT_FALSE(controller->flightPending());
    center->dismiss();
    EXPECT_FALSE(center->isOpen());
    EXPECT_EQ(controller->panel(), nullptr);
    EXPECT_TRUE(center->dotVisible()) << "the return flight landed";
    EXPECT_EQ(controller->flightPanel(), nullptr);
    EXPECT_FALSE(controller->soundStarted());
}

TEST_F(ChecklistWindowDesktop, TheTickFlightWaitsForASettledWindowThenFliesOverEverythingAndLands)
{
    const Compositor compositor;
    ASSERT_TRUE(compositor.running());
    test::prepareShared(g_fixture, DesktopFixture::Toolkit::qt);
    ASSERT_NE(g_fixture, nullptr);
    const std::optional<QRectF> send = test::buttonBox(*g_fixture, QStringLiteral("Send"));
    ASSERT_TRUE(send);
    ASSERT_TRUE(sound->failure().isEmpty()) << sound->failure().toStdString();
    // Recording starts before the flight is requested, so the beginning of the bell cannot be
    // missed.
    test::SourceRecorder monitor(QString::fromLatin1(test::PrivateSoundServer::monitorName), 48000);
    ASSERT_TRUE(monitor.failure().isEmpty()) << monitor.failure().toStdString();
    make();
    QQuickWindow* panel = open();
    ASSERT_NE(panel, nullptr);

    // A window that is settled from the start still waits for 11 polls.
    center->setIconVisible(false);
    // The flight starts from the middle of this rectangle: 607.7 + 5 = 612.7 and 1025.2 + 5 =
    // 1030.2.
    controller->requestFlight(QRectF(607.7, 1025.2, 10, 10));
    polls(10);
    EXPECT_EQ(controller->flightPanel(), nullptr);
    // The flight window draws once, hidden, while the flight waits; nothing of ours stays over
    // the screen.
    EXPECT_TRUE(test::processEventsUntil([&] { return !coversScreen(); }));
    polls(1);
    QWindow* flying = controller->flightPanel();
    ASSERT_NE(flying, nullptr);
    EXPECT_FALSE(controller->flightPending());
    // The middle of the list's badge, as an offset from the panel's top left corner; both flights
    // use this point, one as its end and the other as its start.
    const QPoint badge = panel->geometry().topLeft() + QPoint(25, 26);
    EXPECT_EQ(controller->flight()->start(), QPointF(612.7, 1030.2));
    EXPECT_EQ(controller->flight()->end(), QPointF(badge));
    EXPECT_EQ(controller->flight()->landingSize(), 12.5);
    // The log cuts coordinates to whole numbers instead of rounding them, so 612.7 appears as 612.
    EXPECT_TRUE(logText().contains(QStringLiteral("Tur tiki listeye uçuyor: 612,1030 → %1").arg(ChecklistFrame::logPoint(badge))));
    EXPECT_TRUE(test::processEventsUntil([&] { return flying->isExposed(); }));
    EXPECT_EQ(flying->geometry(), screen()->geometry());
    EXPECT_TRUE(WindowShape::inputRegion(xcb_window_t(flying->winId())).empty()) << "clicks go through";
    // Reports from before are dropped, so the one awaited below must come from the click that went
    // through the flight window.
    g_fixture->clearReports();
    test::clickAt(send->center());
    EXPECT_TRUE(g_fixture->waitForReport(QStringLiteral("click"), QStringLiteral("Send")));
    EXPECT_TRUE(test::processEventsUntil([&] { return monitor.energy() > 0; })) << "the bell is heard";

    // The seal draws in a surface of its glow's size inside the flight window, centred on it as
    // it moves.
    QQuickWindow* surface = controller->flightSurface();
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->parent(), flying);
    EXPECT_EQ(surface->size(), QSize(74, 74));
    // The server places windows on whole pixels while the flight moves in fractions, so one pixel
    // of difference is allowed.
    const auto centredOnSeal = [&] {
        const QPointF centre = QRectF(onServer(*surface)).center();
        return std::abs(centre.x() - controller->flight()->x()) <= 1 && std::abs(centre.y() - controller->flight()->y()) <= 1;
    };
    // The manual clock stands still during the wait, so the seal's target does not move while the
    // server catches up.
    EXPECT_TRUE(test::processEventsBlockingUntil(centredOnSeal, 20s));
    clock.advance(120ms);
    EXPECT_GT(controller->flight()->seconds(), 0.1);
    EXPECT_TRUE(test::processEventsBlockingUntil(centredOnSeal, 20s))
        << onServer(*surface).x() << "," << onServer(*surface).y();

    // Takes off the 120 ms already spent and stops one millisecond before the landing, so the next
    // step shows its exact moment.
    clock.advance(ChecklistController::landingDelay - 1ms - 120ms);
    EXPECT_FALSE(center->iconVisible());
    clock.advance(1ms);
    EXPECT_TRUE(center->iconVisible()) << "landed at 0.718 s";
    // Stops at 0.718 + 0.159 = 0.877 s, after the fade has ended and one millisecond before the
    // window is removed.
    clock.advance(ChecklistController::removalDelay - 1ms);
    ASSERT_NE(controller->flightPanel(), nullptr);
    EXPECT_EQ(controller->flight()->opacity(), 0) << "faded out at 0.78 s, and shown so until it goes";
    clock.advance(1ms);
    EXPECT_EQ(controller->flightPanel(), nullptr) << "gone 0.16 s after the landing";

    // A window still 48 high waits until it is taller and unchanged over 5 polls in a row.
    const QRect settled = panel->geometry();
    // bottom() is the last row inside, so starting 47 above it with a height of 48 keeps the lower
    // edge where it was.
    panel->setGeometry(QRect(settled.x(), settled.bottom() - 47, 306, 48));
    center->setIconVisible(false);
    controller->requestFlight(QRectF(600, 500, 40, 40));
    // Well over the 11 polls that sufficed before, so the low height is what holds the flight
    // back.
    polls(20);
    EXPECT_EQ(controller->flightPanel(), nullptr);
    controller->contentHeightChanged(controller->contentHeight() + 40);
    EXPECT_FALSE(controller->gliding()) << "taken at once while the flight waits";
    EXPECT_EQ(panel->geometry().height(), settled.height() + 40);
    // The first of these polls notices the new height and four more find it unchanged; the sixth
    // completes the five in a row.
    polls(5);
    EXPECT_EQ(controller->flightPanel(), nullptr);
    polls(1);
    EXPECT_EQ(controller->flightPanel(), flying) << "the flight window is kept for the next flight";

    // A new request cancels the flight on screen: its landing step never runs and its window
    // goes at once, while the new flight lands in its own time.
    controller->requestFlight(QRectF(600, 500, 40, 40));
    // The cancelled flight cleans up when its wait resumes, which takes a turn of the event loop
    // and no time on the clock.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(controller->flightPanel(), nullptr);
    // By now the cancelled flight would have landed. The badge is still hidden, so its landing
    // step did not run, and the new flight is still in the air.
    clock.advance(ChecklistController::landingDelay);
    EXPECT_FALSE(center->iconVisible());
    EXPECT_NE(controller->flightPanel(), nullptr) << "the new flight started after its 11 polls";
    clock.advance(ChecklistController::landingDelay + ChecklistController::removalDelay);
    EXPECT_TRUE(center->iconVisible());
    EXPECT_EQ(controller->flightPanel(), nullptr);
}

TEST_F(ChecklistWindowDesktop, TheReturnFlightWaitsForTheHomeDotAndEndsGreenOnlyWithAllElevenDone)
{
    const Compositor compositor;
    ASSERT_TRUE(compositor.running());

    // A home dot that never lays itself out: no flight, the dot shows after the 40th poll.
    make(10);
    ASSERT_NE(open(), nullptr);
    center->dismiss();
    EXPECT_EQ(controller->panel(), nullptr);
    polls(39);
    EXPECT_FALSE(center->dotVisible());
    polls(1);
    EXPECT_TRUE(center->dotVisible());
    EXPECT_EQ(controller->flightPanel(), nullptr);
    EXPECT_FALSE(coversScreen()) << "the window warmed for the flight went with it";

    struct Case {
        int done;
        QColor end;
    };
    // The two rounds differ by a single quest, which ties the final colour to the whole list being
    // done.
    for (const Case& c : {Case{11, ChecklistLook::doneGreen()}, Case{10, ChecklistLook::sealAmber()}}) {
        make(c.done);
        QQuickWindow* panel = open();
        ASSERT_NE(panel, nullptr);
        const QPoint badge = panel->geometry().topLeft() + QPoint(25, 26);
        // Its middle is (960, 8) and its side 8, which the flight must take as its end point and
        // landing size.
        center->setHomeDotRect(QRectF(956, 4, 8, 8));
        // The return flight is for an island that is free, as the menu that the last one
        // opened is not.
        state.closeMenu();
        center->dismiss();
        // The first poll sees the dot, the next five find it unchanged.
        polls(5);
        EXPECT_EQ(controller->flightPanel(), nullptr) << c.done;
        polls(1);
        ASSERT_NE(controller->flightPanel(), nullptr) << c.done;
        const ChecklistFlight& flight = *controller->flight();
        EXPECT_EQ(flight.start(), QPointF(badge));
        EXPECT_EQ(flight.end(), QPointF(960, 8));
        EXPECT_EQ(flight.landingSize(), 8);
        EXPECT_EQ(flight.to(), c.end) << c.done;
        EXPECT_TRUE(logText().contains(
            QStringLiteral("Liste rozeti adaya dönüyor: %1 → 960,8").arg(ChecklistFrame::logPoint(badge))));
        clock.advance(ChecklistController::landingDelay);
        EXPECT_TRUE(center->dotVisible());
        clock.advance(ChecklistController::removalDelay);
        EXPECT_EQ(controller->flightPanel(), nullptr);
    }
}

TEST_F(ChecklistWindowDesktop, FinishOnTheDonePageOpensTheListAndFliesItsSealIn)
{
    const Compositor compositor;
    ASSERT_TRUE(compositor.running());
    make();
    bool tourDone = false;
    NotchActions actions;
    // Carries the page's request to the center. A null rectangle means there is no seal to fly
    // from, and it becomes nullopt so that the tour finishes without a flight.
    actions.finishOnboarding = [&](const QRectF& rect) {
        center->completeTour(rect.isNull() ? std::nullopt : std::optional<QRectF>(rect), [&] { tourDone = true; });
    };
    state.startOnboarding(5);
    OnboardingView tour(state, actions);
    QQmlEngine engine;
    ViewEngine::prepare(engine);
    QQuickWindow window;
    window.setColor(Qt::black);
    window.setGeometry(300, 200, 415, 520);
    QQmlComponent component(&engine);
    component.setData("import Vorlex.Guides\nOnboardingPage {}\n", QUrl());
    // Initial properties are set before creation completes, so the page's bindings already find
    // the view on their first evaluation.
    std::unique_ptr<QObject> made(component.createWithInitialProperties({{QStringLiteral("view"), QVariant::fromValue(&tour)}}));
    auto* page = qobject_cast<QQuickItem*>(made.get());
    ASSERT_NE(page, nullptr) << component.errorString().toStdString();
    // Sets the visual parent alone; made still owns the page and, being declared later, releases
    // it before the window and the engine.
    page->setParentItem(window.contentItem());
    page->setWidth(415);
    window.show();
    // The page reports the seal's place after its layout. A click before that would hand over an
    // empty rectangle.
    ASSERT_TRUE(test::processEventsUntil([&] { return window.isExposed() && !tour.sealRect().isEmpty(); }));
    // Taken before the click, because the log line is later compared with where the seal stood on
    // the page.
    const QRectF seal = tour.sealRect();
    QQuickItem* next = nullptr;
    for (QQuickItem* child : page->findChildren<QQuickItem*>())
        if (child->objectName() == QLatin1String("tourNext"))
            next = child;
    ASSERT_NE(next, nullptr);
    // Clicks at the button's place on the screen, so the whole way from the pointer through the
    // page and the action to the center is covered.
    test::clickAt(next->mapToGlobal(QPointF(next->width() / 2, next->height() / 2)));
    ASSERT_TRUE(test::processEventsUntil([&] { return controller->panel() != nullptr; }));
    EXPECT_FALSE(center->iconVisible()) << "the badge waits for the seal";
    // The panel has just opened, so its settling has to be waited for here as well before the seal
    // takes off.
    polls(11);
    ASSERT_NE(controller->flightPanel(), nullptr);
    EXPECT_TRUE(logText().contains(QStringLiteral("Tur tiki listeye uçuyor: ") + ChecklistFrame::logPoint(seal.center())
                                   + QStringLiteral(" → ")));
    // Landing ends the tour: it shows the badge and runs the finish function handed to
    // completeTour().
    clock.advance(ChecklistController::landingDelay);
    EXPECT_TRUE(tourDone);
    EXPECT_TRUE(center->iconVisible());
    // Ends the tour's state while the view and the page that use it still exist.
    state.setOnboardingStep(std::nullopt);
}

} // namespace
} // namespace vorlex
