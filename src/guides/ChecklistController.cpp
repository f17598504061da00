/*
 * Shows the checklist in its own window while the center's isOpen is true, and animates a seal
 * between the tour, that window and the island's dot. The constructor turns isOpen changes into
 * showPanel and closePanel, and installs two callbacks on the center that start the flights. A
 * flight first waits in a polling job for its target to hold still, while a warming frame is
 * drawn. It then opens the flight window, and land() reports the arrival to the center and hides
 * the window. Both waits and both landings share m_flightTask, so starting one cancels whichever
 * ran before. Paths that skip a flight still report to the center, so its sequence does not hang
 * on the animation.
 */
#include "guides/ChecklistController.h"

#include "guides/ChecklistCenter.h"
#include "guides/ChecklistFlight.h"
#include "guides/ChecklistFrame.h"
#include "guides/ChecklistLook.h"
#include "guides/ChecklistQuest.h"

#include "foundation/Log.h"
#include "foundation/Subscribe.h"
#include "foundation/SystemSounds.h"
#include "platform/quick/ViewEngine.h"
#include "platform/x11/WindowShape.h"
#include "platform/x11/X11Connection.h"
#include "voice/CuePlayer.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainterPath>
#include <QtGui/QRegion>
#include <QtGui/QTransform>
#include <QtGui/QScreen>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace vorlex {

namespace {

// The X11 helpers below dereference X11Connection::shared() unchecked, so call them only where
// this has returned true.
bool checklistOnX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb") && X11Connection::shared();
}

// Window managers listen on the root window for such requests, so the event goes to the root while
// event.window names the window it concerns. Nothing is flushed here; the caller does that after
// its last message.
void sendToRoot(X11Connection& x, xcb_window_t window, xcb_atom_t type, std::array<uint32_t, 5> data)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    std::copy(data.begin(), data.end(), event.data.data32);
    xcb_send_event(x.connection(), 0, x.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
}

// On every workspace and in no task bar or pager. The desktop goes in as a property before the
// window is mapped, which the window manager reads when it takes the window; Qt writes the
// window's states itself at mapping, so those are asked for afterwards, as a client asks a
// manager for a change.
void stickBeforeMapping(xcb_window_t window)
{
    X11Connection& x = *X11Connection::shared();
    // In the window manager hints standard this value means all desktops rather than the number of
    // one.
    const uint32_t everyDesktop = 0xFFFFFFFF;
    xcb_change_property(x.connection(), XCB_PROP_MODE_REPLACE, window, x.atom("_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL,
                        32, 1, &everyDesktop);
}

void stickAfterMapping(xcb_window_t window)
{
    X11Connection& x = *X11Connection::shared();
    constexpr uint32_t add = 1;
    constexpr uint32_t fromApplication = 1;
    // One state message has room for two atoms, so both states are added by a single request.
    sendToRoot(x, window, x.atom("_NET_WM_STATE"),
               {add, x.atom("_NET_WM_STATE_SKIP_TASKBAR"), x.atom("_NET_WM_STATE_SKIP_PAGER"), fromApplication, 0});
    sendToRoot(x, window, x.atom("_NET_WM_DESKTOP"), {0xFFFFFFFF, fromApplication, 0, 0, 0});
    // xcb only queues requests; without a flush they could sit in the buffer until something else
    // sends it.
    x.flush();
}

// Where the seal's surface was, the server clears the flight window to transparent by itself:
// Qt leaves its windows without a background, which would keep the surface's last pixels there.
void clearToTransparent(xcb_window_t window)
{
    X11Connection& x = *X11Connection::shared();
    const uint32_t transparent = 0;
    // Pixel value 0 is transparent only in a visual with an alpha channel, so the window's format
    // has to ask for alpha before its native window is created.
    xcb_change_window_attributes(x.connection(), window, XCB_CW_BACK_PIXEL, &transparent);
    x.flush();
}

// Compiles a one-line document made of the import and an empty object: "ChecklistView" becomes
// "ChecklistView {}". Errors are not examined here; makeChecklistView logs them when creation
// yields no item.
std::unique_ptr<QQmlComponent> checklistComponent(QQmlEngine& engine, const char* type)
{
    auto component = std::make_unique<QQmlComponent>(&engine);
    component->setData(QByteArrayLiteral("import Vorlex.Guides\n") + type + QByteArrayLiteral(" {}\n"), QUrl());
    return component;
}

// The model goes in as an initial property, so the view's bindings have it from their first
// evaluation. Returns null after logging when the view cannot be made, and callers must cope with
// that.
QQuickItem* makeChecklistView(QQmlComponent& component, QQuickWindow& window, const char* property, QObject* model)
{
    QObject* made = component.createWithInitialProperties({{QString::fromLatin1(property), QVariant::fromValue(model)}});
    auto* item = qobject_cast<QQuickItem*>(made);
    if (!item) {
        delete made;
        logError(QStringLiteral("Başlangıç listesi görünümü yüklenemedi: ") + component.errorString().trimmed());
        return nullptr;
    }
    // This sets the visual parent only. The QObject owner stays unset, so the controller deletes
    // its views itself.
    item->setParentItem(window.contentItem());
    return item;
}

// Interpolates position and size separately and rounds each to a whole pixel: a height going from
// 48 to 148 is 98 at p = 0.5.
QRect glideFrame(const QRect& from, const QRect& to, qreal p)
{
    const auto at = [p](int a, int b) { return int(std::lround(a + (b - a) * p)); };
    return {at(from.x(), to.x()), at(from.y(), to.y()), at(from.width(), to.width()), at(from.height(), to.height())};
}

} // namespace

ChecklistController::ChecklistController(ChecklistCenter& center, ChecklistActions actions)
    : m_center(&center), m_actions(std::move(actions))
{
    // The first value comes at once and is false at start-up; only changes act afterwards.
    auto lastOpen = std::make_shared<std::optional<bool>>();
    subscribe(&center, &ChecklistCenter::isOpenChanged, &ChecklistCenter::isOpen, this, [this, lastOpen](bool open) {
        // An empty optional equals neither true nor false, so the very first value passes this
        // test. Being false it runs closePanel, which does nothing harmful without a panel.
        if (*lastOpen == open)
            return;
        *lastOpen = open;
        if (open)
            showPanel();
        else
            closePanel();
    });
    // The two hooks are plain functions held by the center, not Qt connections, so they do not
    // disconnect by themselves when the controller goes; hence the guarded pointer here and the
    // clearing in the destructor.
    QPointer<ChecklistController> self(this);
    center.onFlightRequested = [self](const QRectF& sealRect) {
        if (self)
            self->requestFlight(sealRect);
    };
    center.onReturnFlightRequested = [self] {
        if (self)
            self->returnToIsland();
    };
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // Screens already present send no screenAdded, so they are watched from here.
        for (QScreen* each : QGuiApplication::screens())
            watchScreen(each);
        connect(app, &QGuiApplication::screenAdded, this, [this](QScreen* added) {
            watchScreen(added);
            screensChanged();
        });
        connect(app, &QGuiApplication::screenRemoved, this, &ChecklistController::screensChanged);
        connect(app, &QGuiApplication::primaryScreenChanged, this, &ChecklistController::screensChanged);
    }
}

ChecklistController::~ChecklistController()
{
    // Jobs are cancelled before any window goes, so that no sequence carries on with windows that
    // are being taken down. The raw view pointers are deleted by the two calls at the end, while
    // the engine still exists.
    m_flightTask.cancel();
    m_sound.cancel();
    if (m_center) {
        m_center->onFlightRequested = nullptr;
        m_center->onReturnFlightRequested = nullptr;
    }
    destroyFlightWindow();
    closePanel();
}

QScreen* ChecklistController::notchScreen()
{
    // With no application, or one without a GUI, the cast gives null and the screen list is not
    // consulted.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return nullptr;
    if (QScreen* primary = QGuiApplication::primaryScreen())
        return primary;
    const QList<QScreen*> screens = QGuiApplication::screens();
    return screens.isEmpty() ? nullptr : screens.first();
}

QEasingCurve ChecklistController::glideEasing()
{
    // The standard ease-out timing: a cubic Bézier through (0, 0), (0.58, 1) to (1, 1).
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

QScreen* ChecklistController::screen() const
{
    // m_activeScreen becomes null by itself when its screen is deleted; the choice is then made
    // afresh.
    return m_activeScreen ? m_activeScreen.data() : notchScreen();
}

void ChecklistController::watchScreen(QScreen* screen)
{
    connect(screen, &QScreen::geometryChanged, this, &ChecklistController::screensChanged);
    connect(screen, &QScreen::availableGeometryChanged, this, &ChecklistController::screensChanged);
}

void ChecklistController::screensChanged()
{
    // The choice is repeated on each screen change, so an open list moves along when another
    // screen becomes the primary one.
    m_activeScreen = notchScreen();
    updateFrame();
}

std::optional<QRect> ChecklistController::targetFrame() const
{
    QScreen* on = screen();
    if (!on)
        return std::nullopt;
    // Based on the available geometry, which leaves out docks and task bars, and rounded to whole
    // pixels so that frames can be compared exactly.
    return ChecklistFrame::target(on->availableGeometry(), m_contentHeight).toRect();
}

void ChecklistController::ensureEngine()
{
    // Made on first need by either the panel or a flight, then kept until the controller goes,
    // because later views are created from the same components.
    if (m_engine)
        return;
    m_engine = std::make_unique<QQmlEngine>();
    ViewEngine::prepare(*m_engine);
    // Compiled once: each flight makes its view from the same component.
    m_panelComponent = checklistComponent(*m_engine, "ChecklistView");
    m_flightComponent = checklistComponent(*m_engine, "ChecklistFlightView");
}

void ChecklistController::showPanel()
{
    // A second call while the panel exists changes nothing, so the view and its look are not built
    // twice.
    if (m_panel || !m_center)
        return;
    QScreen* on = notchScreen();
    if (!on)
        return;
    m_activeScreen = on;
    ensureEngine();

    m_panel = std::make_unique<QQuickWindow>();
    // A tool window above the others that the manager keeps and may give the keys, but that
    // does not take the focus when it shows.
    m_panel->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint);
    // Qt's platform code reads this dynamic property when the window is shown, so it must be set
    // before show().
    m_panel->setProperty("_q_showWithoutActivating", true);
    m_panel->setColor(Qt::transparent);
    QSurfaceFormat format = m_panel->format();
    format.setAlphaBufferSize(8);
    m_panel->setFormat(format);
    m_panel->setTitle(QStringLiteral("Vorlex"));
    m_panel->setScreen(on);
    // m_activeScreen was set above, so targetFrame has a screen and holds a value. The height is
    // the last one accepted, which is 48 until a first measurement and otherwise survives from the
    // previous opening.
    m_panel->setGeometry(*targetFrame());

    // The panel's first measurement, made as it loads, is the one taken without a glide.
    m_sized = false;
    QPointer<ChecklistController> self(this);
    m_look = std::make_unique<ChecklistLook>(*m_center, m_actions, [self](qreal height) {
        if (self)
            self->contentHeightChanged(height);
    });
    // The look must exist and m_sized must be false by now, since loading the view can already
    // report a height through the callback.
    m_panelView = makeChecklistView(*m_panelComponent, *m_panel, "look", m_look.get());
    if (m_panelView) {
        // Top-aligned, so that the badge sits where the flights aim: 25 right of the window's
        // left edge and 26 below its top.
        m_panelView->setWidth(ChecklistFrame::width);
        m_panelView->setHeight(m_panelView->implicitHeight());
        // The view is also the context object, so this connection ends with the view and the
        // captured pointer cannot outlive it.
        connect(m_panelView, &QQuickItem::implicitHeightChanged, m_panelView,
                [view = m_panelView] { view->setHeight(view->implicitHeight()); });
    }
    // winId() creates the native window, which is what lets the property be written before show().
    // Flags, format and geometry are therefore all set further up.
    if (checklistOnX11())
        stickBeforeMapping(xcb_window_t(m_panel->winId()));
    m_panel->show();
    if (checklistOnX11()) {
        stickAfterMapping(xcb_window_t(m_panel->winId()));
        // Without a compositing manager the server shows no alpha: the window is cut to the
        // card's rounded outline, so its corners do not show black.
        if (!WindowShape::compositorRunning()) {
            // The cut region does not stretch with the window, so every height change, including
            // those of a glide, needs a new one.
            connect(m_panel.get(), &QWindow::heightChanged, this, &ChecklistController::cutPanelToCard);
            cutPanelToCard();
        }
    }
    logInfo(QStringLiteral("Başlangıç listesi penceresi açıldı."));
}

void ChecklistController::cutPanelToCard()
{
    QPainterPath card;
    card.addRoundedRect(QRectF(0, 0, m_panel->width(), m_panel->height()), cardRadius, cardRadius);
    // The shape is given in device pixels while Qt's sizes are logical: at a ratio of 2 the corner
    // radius of 14 becomes 28.
    const qreal scale = m_panel->devicePixelRatio();
    WindowShape::setBoundingRegion(xcb_window_t(m_panel->winId()),
                                   QRegion(card.toFillPolygon(QTransform::fromScale(scale, scale)).toPolygon()));
}

void ChecklistController::closePanel()
{
    // The glide goes first because glideStep uses m_panel without checking it. The view follows
    // before its window and its look, since it sits in the one and is bound to the other. Each
    // step tolerates there being no panel.
    stopGlide();
    if (m_panel)
        m_panel->hide();
    delete m_panelView;
    m_panelView = nullptr;
    m_panel.reset();
    m_look.reset();
}

void ChecklistController::contentHeightChanged(qreal height)
{
    // An empty result means the new height is to be ignored, and the frame then stays as it is.
    const std::optional<qreal> taken = ChecklistFrame::acceptedHeight(m_contentHeight, height);
    if (!taken)
        return;
    m_contentHeight = *taken;
    updateFrame();
}

QRect ChecklistController::targetOfGlide() const
{
    if (m_glideTimer)
        return m_glideTo;
    return m_panel ? m_panel->geometry() : QRect();
}

void ChecklistController::updateFrame()
{
    if (!m_panel)
        return;
    const std::optional<QRect> target = targetFrame();
    // Compared with where the window is heading, not where it is, so a repeated request for the
    // same target does not restart a running glide.
    if (!target || targetOfGlide() == *target)
        return;
    // While a flight is waiting for the list to settle, the window jumps instead of gliding, so
    // the polling sees a steady frame sooner. Otherwise a new target in mid-glide starts from the
    // present geometry with the full 220 ms again.
    if (m_sized && !m_flightPending) {
        m_glideFrom = m_panel->geometry();
        m_glideTo = *target;
        m_glideStart = Clock::shared().monotonic();
        m_glideTimer = Clock::shared().schedule(frameInterval, [this] { glideStep(); });
        return;
    }
    stopGlide();
    m_sized = true;
    m_panel->setGeometry(*target);
}

void ChecklistController::glideStep()
{
    const double elapsed = double((Clock::shared().monotonic() - m_glideStart).count());
    // Progress comes from the time passed, not from a count of steps, so late frames do not
    // lengthen the glide: 55 ms in, p is 0.25 before easing.
    const double p = std::min(1.0, elapsed / double(glideTime.count()));
    if (p >= 1) {
        const QRect to = m_glideTo;
        // The timer goes before the last placement, so gliding() is already false for whatever
        // reacts to the geometry change.
        m_glideTimer.reset();
        m_panel->setGeometry(to);
        return;
    }
    m_panel->setGeometry(glideFrame(m_glideFrom, m_glideTo, glideEasing().valueForProgress(p)));
    // The last wait is shortened to end on time: at 215 ms the next step comes after 5 ms, not 16.
    const auto left = std::max(Clock::Duration(1), glideTime - Clock::Duration(qint64(elapsed)));
    m_glideTimer = Clock::shared().schedule(std::min(frameInterval, left), [this] { glideStep(); });
}

void ChecklistController::stopGlide()
{
    m_glideTimer.reset();
}

QPointF ChecklistController::badgeCentre(const QRect& frame)
{
    // A frame whose top-left corner is (1000, 700) gives (1025, 726).
    return QPointF(frame.topLeft() + landingOffset);
}

void ChecklistController::requestFlight(const QRectF& sealRect)
{
    // Ends an earlier flight's wait or landing, which would otherwise compete for the same window.
    m_flightTask.cancel();
    if (!WindowShape::compositorRunning()) {
        // Without a compositing manager the flight window would show black over the screen.
        m_flightPending = false;
        logInfo(QStringLiteral("Tur tiki uçuşu atlandı: ekranda birleştirici yok."));
        landTickAtOnce();
        return;
    }
    // Set before the polling starts, because updateFrame reads it to place the list without a
    // glide.
    m_flightPending = true;
    warmFlightWindow(sealRect.center(), ChecklistFlight::tickLandingSize, ChecklistLook::doneGreen(),
                     ChecklistLook::sealAmber());
    QPointer<ChecklistController> self(this);
    m_flightTask = Job::start([self, sealRect](CancelToken token) -> QCoro::Task<void> {
        QRect last;
        int stable = 0;
        // A list that stands still from the first poll has its five equal frames by i = 5 but is
        // held until i = 10, which is 275 ms. After 32 polls, 800 ms, the loop ends and
        // startFlight is tried whether the frame settled or not.
        for (int i = 0; i < listPolls && self; ++i) {
            co_await Clock::shared().sleep(pollInterval, token);
            // The controller may be destroyed during any wait, so self is tested again after each
            // one.
            if (!self)
                co_return;
            const QRect frame = self->m_panel ? self->m_panel->geometry() : QRect();
            // Without a panel the frame is an empty rectangle. Frames no taller than the minimum
            // do not count as settled, however long they stay equal.
            if (frame.height() > ChecklistFrame::minimumHeight && frame == last) {
                ++stable;
                if (stable >= settledAfter && i >= listEarliestSettle)
                    break;
            } else {
                stable = 0;
            }
            last = frame;
        }
        if (!self || token.isCancelled())
            co_return;
        self->m_flightPending = false;
        self->startFlight(sealRect);
    });
}

void ChecklistController::landTickAtOnce()
{
    if (!m_center)
        return;
    // Reached both when the seal lands and when there is no flight, so the tour finishes by the
    // same two calls either way.
    m_center->setIconVisible(true);
    m_center->finishTour();
}

void ChecklistController::startFlight(const QRectF& sealRect)
{
    QScreen* on = screen();
    // Tested again because the list may have closed, or never grown, during the wait.
    if (!on || !m_panel || m_panel->height() <= ChecklistFrame::minimumHeight) {
        // No flight: the window that warmed for it goes, drawn or not.
        closeFlightWindow();
        landTickAtOnce();
        return;
    }
    // The landing point is fixed here; a list that moves later is not followed.
    const QPointF landing = badgeCentre(m_panel->geometry());
    const QPointF from = sealRect.center();
    openFlightWindow(on, from, landing, ChecklistFlight::tickLandingSize, ChecklistLook::doneGreen(), ChecklistLook::sealAmber());
    playSound();
    logInfo(QStringLiteral("Tur tiki listeye uçuyor: ") + ChecklistFrame::logPoint(from) + QStringLiteral(" → ")
            + ChecklistFrame::logPoint(landing));
    land([this] { landTickAtOnce(); });
}

void ChecklistController::returnToIsland()
{
    if (!m_center)
        return;
    // Without a panel there is no badge to start from, so the landing is reported straight away.
    if (!m_panel) {
        m_center->returnFlightLanded();
        return;
    }
    // Read before setOpen(false), which closes the panel through the isOpen subscription and takes
    // its geometry with it.
    const QPointF start = badgeCentre(m_panel->geometry());
    m_center->setOpen(false);
    m_flightTask.cancel();
    if (!WindowShape::compositorRunning()) {
        logInfo(QStringLiteral("Liste rozeti uçuşu atlandı: ekranda birleştirici yok."));
        m_center->returnFlightLanded();
        return;
    }
    warmFlightWindow(start, ChecklistFlight::returnLandingSize, ChecklistLook::sealAmber(), ChecklistLook::sealAmber());
    QPointer<ChecklistController> self(this);
    m_flightTask = Job::start([self, start](CancelToken token) -> QCoro::Task<void> {
        QRectF last;
        int stable = 0;
        bool settled = false;
        // Allows the dot 40 polls, one second, to appear and hold still. A dot steady from the
        // first poll settles at i = 5, after 150 ms.
        for (int i = 0; i < homeDotPolls && self; ++i) {
            co_await Clock::shared().sleep(pollInterval, token);
            if (!self || !self->m_center)
                co_return;
            const QRectF dot = self->m_center->homeDotRect();
            // A default rectangle means no dot position has been written, so two of them in a row
            // do not count as a steady dot.
            if (dot != QRectF() && dot == last) {
                if (stable >= settledAfter - 1) {
                    settled = true;
                    break;
                }
                ++stable;
            } else {
                stable = 0;
            }
            last = dot;
        }
        if (!self || !self->m_center || token.isCancelled())
            co_return;
        if (settled) {
            self->startReturnFlight(start);
        } else {
            // The dot did not settle in time: the warmed window goes and the center is told of a
            // landing all the same.
            self->closeFlightWindow();
            self->m_center->returnFlightLanded();
        }
    });
}

void ChecklistController::startReturnFlight(QPointF start)
{
    if (!m_center)
        return;
    QScreen* on = screen();
    const QRectF dot = m_center->homeDotRect();
    if (!on || dot == QRectF()) {
        closeFlightWindow();
        m_center->returnFlightLanded();
        return;
    }
    // The seal leaves amber and turns green on the way only if all quests are ticked; otherwise it
    // stays amber.
    const bool allDone = m_center->completedCount() >= ChecklistQuest::total;
    openFlightWindow(on, start, dot.center(), ChecklistFlight::returnLandingSize, ChecklistLook::sealAmber(),
                     allDone ? ChecklistLook::doneGreen() : ChecklistLook::sealAmber());
    playSound();
    logInfo(QStringLiteral("Liste rozeti adaya dönüyor: ") + ChecklistFrame::logPoint(start) + QStringLiteral(" → ")
            + ChecklistFrame::logPoint(dot.center()));
    land([this] {
        if (m_center)
            m_center->returnFlightLanded();
    });
}

void ChecklistController::land(std::function<void()> step)
{
    // The job cancelled here can be the very one that is calling, at the end of its settle wait.
    // That works because it does nothing more once the launch step returns; keep it so.
    m_flightTask.cancel();
    QPointer<ChecklistController> self(this);
    const int flight = m_flightNumber;
    m_flightTask = Job::start([self, flight, step = std::move(step)](CancelToken token) -> QCoro::Task<void> {
        // However the sequence ends, it takes its own window with it (a later flight's stays).
        const auto removeOwnWindow = [self, flight] {
            // If a second flight has raised m_flightNumber to 2, the sequence that remembers 1
            // leaves the window alone.
            if (self && self->m_flightNumber == flight)
                self->closeFlightWindow();
        };
        try {
            // Cancelled before the landing, the step is not run but the window still goes.
            // Cancelled during the later wait, the step has already run and the window just goes
            // early. Undisturbed, the step comes at 718 ms and the removal at 878 ms.
            co_await Clock::shared().sleep(landingDelay, token);
        } catch (const CancelledError&) {
            removeOwnWindow();
            co_return;
        }
        if (!self)
            co_return;
        step();
        try {
            co_await Clock::shared().sleep(removalDelay, token);
        } catch (const CancelledError&) {
        }
        removeOwnWindow();
    });
}

void ChecklistController::prepareFlightWindow(QScreen* on, std::unique_ptr<ChecklistFlight> flight)
{
    ensureEngine();
    const QRect area = on->geometry();
    // The window covers exactly one screen, so a different screen or a changed geometry calls for
    // a new one; otherwise the hidden one is used again.
    if (m_flightPanel && (m_flightPanel->screen() != on || m_flightPanel->geometry() != area))
        destroyFlightWindow();
    if (!m_flightPanel) {
        // Never drawn by us: the server shows it transparent, and the surface inside it draws.
        m_flightPanel = std::make_unique<QWindow>();
        m_flightPanel->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                                | Qt::X11BypassWindowManagerHint | Qt::WindowTransparentForInput
                                | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint);
        QSurfaceFormat format = m_flightPanel->format();
        format.setAlphaBufferSize(8);
        m_flightPanel->setFormat(format);
        m_flightPanel->setTitle(QStringLiteral("Vorlex"));
        m_flightPanel->setScreen(on);
        m_flightPanel->setGeometry(area);
        // Comes after the format is set, since winId() creates the native window with whatever
        // format it has then.
        if (checklistOnX11())
            clearToTransparent(xcb_window_t(m_flightPanel->winId()));
        m_flightSurface = std::make_unique<QQuickWindow>(m_flightPanel.get());
        m_flightSurface->setFlags(Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
        m_flightSurface->setColor(Qt::transparent);
        m_flightSurface->setFormat(format);
        // A warming frame hides the window again unless a flight has started in it meanwhile.
        connect(m_flightSurface.get(), &QQuickWindow::frameSwapped, this, [this] {
            // The signal can come from the render thread and is queued to this one, so it may
            // arrive late. The flags are therefore tested on arrival: closeFlightWindow clears
            // m_flightWarming, and a started flight has m_flightShown set.
            if (m_flightWarming && !m_flightShown)
                m_flightPanel->hide();
            m_flightWarming = false;
        }, Qt::QueuedConnection);
    }
    // The view takes the new model before the old one goes, so its bindings never see none.
    std::unique_ptr<ChecklistFlight> previous = std::exchange(m_flight, std::move(flight));
    if (m_flightView)
        m_flightView->setProperty("flight", QVariant::fromValue(m_flight.get()));
    else
        m_flightView = makeChecklistView(*m_flightComponent, *m_flightSurface, "flight", m_flight.get());
    // The view is as large as the screen although its surface is small, so the flight's positions
    // can be used in it unchanged.
    if (m_flightView)
        m_flightView->setSize(area.size());
    // The seal and its glow at their largest, and a pixel each side for the edge's smoothing.
    const int side = int(std::ceil(2 * m_flight->reach())) + 2;
    m_flightSurface->resize(side, side);
    followSeal();
}

void ChecklistController::followSeal()
{
    if (!m_flightView)
        return;
    const int side = m_flightSurface->width();
    // With a side of 82 and the seal at (500, 300), the surface goes to (459, 259) and the view to
    // (-459, -259), which draws the seal at the surface's centre. Both use the same rounded point,
    // so the seal's fractional position is kept inside the surface.
    const QPoint at(int(std::lround(m_flight->x() - side / 2.0)), int(std::lround(m_flight->y() - side / 2.0)));
    m_flightSurface->setPosition(at);
    m_flightView->setPosition(-QPointF(at));
}

void ChecklistController::warmFlightWindow(QPointF start, qreal landingSize, const QColor& from, const QColor& to)
{
    QScreen* on = screen();
    // While a flight shows, warming would replace its model in mid-air, so it is left out.
    if (!on || m_flightShown)
        return;
    // Flight positions count from the screen's corner: on a screen starting at x = 1920, a point
    // at 2000 becomes 80. Start and end are the same here because a warming seal goes nowhere.
    const QPointF origin = on->geometry().topLeft();
    prepareFlightWindow(on, std::make_unique<ChecklistFlight>(start - origin, start - origin, landingSize, from, to));
    if (!m_flightView)
        return;
    // Out of the surface: drawn, so nothing is left to prepare, yet nothing of it shows.
    m_flightView->setPosition(QPointF(-2.0 * m_flightPanel->width(), 0));
    // Set before showing, so that the first frame swapped finds it and hides the window again.
    m_flightWarming = true;
    showFlightWindow();
}

void ChecklistController::openFlightWindow(QScreen* on, QPointF start, QPointF end, qreal landingSize,
                                           const QColor& from, const QColor& to)
{
    Q_EMIT flightStarted();
    // Stops the previous flight's frame timer and clears the warming flag before the model is
    // replaced.
    closeFlightWindow();
    // Raised before land() takes its copy, so older landing sequences no longer match.
    ++m_flightNumber;
    const QPointF origin = on->geometry().topLeft();
    prepareFlightWindow(on, std::make_unique<ChecklistFlight>(start - origin, end - origin, landingSize, from, to));
    m_flightShown = true;
    showFlightWindow();
    // Taken after the window is shown, so the time spent showing it is not cut from the flight.
    m_flightStart = Clock::shared().monotonic();
    m_frameTimer = Clock::shared().schedule(frameInterval, [this] { flightStep(); });
}

void ChecklistController::showFlightWindow()
{
    // The surface is a child window, so shown first it appears together with its parent instead of
    // after it.
    m_flightSurface->show();
    m_flightPanel->show();
    if (checklistOnX11()) {
        // An empty input region lets clicks through to what lies below. The surface is a window of
        // its own and needs the same.
        WindowShape::setInputRegion(xcb_window_t(m_flightPanel->winId()), QRegion());
        WindowShape::setInputRegion(xcb_window_t(m_flightSurface->winId()), QRegion());
    }
}

void ChecklistController::flightStep()
{
    const double seconds = double((Clock::shared().monotonic() - m_flightStart).count()) / 1000.0;
    // m_flight is set whenever this runs: destroyFlightWindow stops the timer before it drops the
    // model. The time is capped so that a late frame does not go past the end of the timeline.
    m_flight->setSeconds(std::min(seconds, FlightTimeline::duration));
    followSeal();
    if (seconds >= FlightTimeline::duration) {
        m_frameTimer.reset();
        return;
    }
    // The last frame falls on the flight's end, where the seal has faded out.
    const auto left = std::chrono::ceil<Clock::Duration>(std::chrono::duration<double>(FlightTimeline::duration - seconds));
    m_frameTimer = Clock::shared().schedule(std::min(frameInterval, left), [this] { flightStep(); });
}

void ChecklistController::closeFlightWindow()
{
    // Only hides: window, surface, view and model stay for the next flight. Calling it with
    // nothing open is harmless.
    m_frameTimer.reset();
    m_flightShown = false;
    m_flightWarming = false;
    if (m_flightPanel)
        m_flightPanel->hide();
}

void ChecklistController::destroyFlightWindow()
{
    closeFlightWindow();
    // The view goes while its surface and model still exist. The surface must go before the panel,
    // which as its parent would delete it and leave the owning pointer to delete it again.
    delete m_flightView;
    m_flightView = nullptr;
    m_flightSurface.reset();
    m_flightPanel.reset();
    m_flight.reset();
}

void ChecklistController::playSound()
{
    const std::optional<QString> file = SystemSounds::file(QString::fromLatin1(soundName));
    // With no such sound on the system the flight goes on in silence.
    if (!file)
        return;
    // The previous sound plays on to its end; only the last is kept.
    m_sound = Job::start([file = *file](CancelToken token) -> QCoro::Task<void> {
        // The token belongs to this job, so the destructor's cancel reaches only the sound started
        // last.
        co_await CuePlayer::play(file, soundDecibels, token);
    });
}

} // namespace vorlex
