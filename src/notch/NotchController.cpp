/*
 * Owns the island's window, QML engine, view model and root item, and ties them to the screen, the
 * pointer and dropped files. showPanel() makes the engine, window and root once, then connects the
 * signals that later lead to a rebuild, a reframe or a new shape. Screen changes rebuild the view
 * model and root, because the view model takes its screen measures at construction; a changed dock
 * size only sets the window's frame. Pointer motion and a one-second timer both end in
 * evaluateHover(), which writes the result to AppState.
 */
#include "notch/NotchController.h"

#include "foundation/AppSettings.h"
#include "foundation/Clock.h"
#include "foundation/Log.h"
#include "mcp/MCPRegistry.h"
#include "notch/IslandGeometry.h"
#include "notch/IslandWindow.h"
#include "notch/NotchView.h"
#include "platform/keyboard/KeyMap.h"
#include "platform/quick/FrameIncubation.h"
#include "platform/quick/Typography.h"
#include "platform/quick/ViewEngine.h"
#include "platform/x11/PointerWatch.h"
#include "platform/x11/WindowShape.h"
#include "state/AppState.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QCursor>
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainterPath>
#include <QtGui/QScreen>
#include <QtGui/QTransform>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include <cmath>
#include <thread>

namespace vorlex {

namespace {

bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// A page with a text field: hovering into it makes the island the focused window.
bool pageTakesTyping(const AppState& state)
{
    return state.settingsOpen() || state.chatOpen() || state.tasksOpen() || state.remindersOpen()
        || state.connectionsOpen() || state.onboardingStep().has_value();
}

bool hoverZoneWidens(const AppState& state)
{
    return state.settingsOpen() || state.chatOpen() || state.tasksOpen() || state.remindersOpen()
        || state.meetingsOpen() || state.connectionsOpen() || state.featuresOpen() || state.clipboardOpen()
        || state.shortcutsOpen() || state.menuOpen() || state.visible() || state.onboardingStep().has_value();
}

} // namespace

NotchController::NotchController(AppState& state, TaskStore& taskStore, ReminderStore& reminderStore,
                                 MeetingCenter& meetingCenter, ClipboardStore& clipboardStore, ChecklistCenter& checklist,
                                 NotchActions actions, Speaker& speaker)
    : m_state(state), m_actions(std::move(actions))
{
    m_sources.tasks = &taskStore;
    m_sources.reminders = &reminderStore;
    m_sources.meetings = &meetingCenter;
    m_sources.connections = &MCPRegistry::shared();
    m_sources.checklist = &checklist;
    m_sources.settings = &AppSettings::shared().defaults();
    m_sources.speaker = &speaker;
    m_sources.clipboard = &clipboardStore;
    // Read once, at start, as the hotkey monitor reads them.
    m_sources.keys = KeyMap::fromSettings();
}

NotchController::~NotchController()
{
    // The motion, timer and clock callbacks capture this, so they are released first, before
    // anything they reach is destroyed.
    stopMouseTracking();
    // The items go before the view model they read, the window before its engine.
    delete m_root;
    m_root = nullptr;
    // The scene graph frees the gone items' nodes and glyph textures on its next frame, and
    // hands some to deleteLater; at quit there is no loop turn left for either.
    if (m_panel)
        m_panel->grabWindow();
    // The controller is the window's.
    if (m_engine)
        m_engine->setIncubationController(nullptr);
    m_panel.reset();
    m_view.reset();
    m_engine.reset();
    // A null receiver covers every object with a pending deleteLater in this thread, not only the
    // island's own.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QQuickWindow* NotchController::panel() const
{
    return m_panel.get();
}

QScreen* NotchController::notchScreen()
{
    if (QScreen* primary = QGuiApplication::primaryScreen())
        return primary;
    const QList<QScreen*> screens = QGuiApplication::screens();
    return screens.isEmpty() ? nullptr : screens.first();
}

qreal NotchController::notchWidth(const QScreen*)
{
    return 0;
}

qreal NotchController::topInset(const QScreen* screen)
{
    return IslandGeometry::topInset(screen->geometry(), screen->availableGeometry());
}

QRectF NotchController::panelFrame(const QScreen* screen) const
{
    return IslandGeometry::panelFrame(screen->geometry(), notchWidth(screen), topInset(screen), m_state.dockSizeDelta());
}

QRectF NotchController::islandRect(const QScreen* screen) const
{
    const QSizeF size =
        IslandGeometry::islandSize(IslandGeometry::Inputs::of(m_state), notchWidth(screen), topInset(screen));
    return IslandGeometry::islandRect(screen->geometry(), size);
}

QScreen* NotchController::currentScreen() const
{
    // m_activeScreen is a QPointer and turns null by itself when its screen is destroyed, so a
    // removed screen falls back to notchScreen() until the queued rebuild sets it again.
    return m_activeScreen ? m_activeScreen.data() : notchScreen();
}

void NotchController::showPanel()
{
    if (m_panel || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    QScreen* screen = notchScreen();
    if (!screen)
        return;
    m_activeScreen = screen;

    // The handler looks up the screen and the island's size at each call, so the drop zone follows
    // an island that grows, shrinks or changes screens.
    m_drops.isInsideIsland = [this](const QPointF& point) {
        const QScreen* on = currentScreen();
        return on && IslandGeometry::dropZone(islandRect(on)).contains(point);
    };
    m_drops.onTargetChanged = [this](bool targeted) { m_state.setDropTargeted(targeted); };
    m_drops.onDropURLs = [this](const QList<QUrl>& urls) { handleDroppedFiles(urls); };

    m_engine = std::make_unique<QQmlEngine>();
    ViewEngine::prepare(*m_engine);
    m_panel = std::make_unique<IslandWindow>(m_drops);
    // Asynchronous loads (the settings pages made ahead) then advance a slice after each frame
    // the island draws; without a controller Qt would make them at once.
    m_engine->setIncubationController(new FrameIncubation(*m_panel, incubationSliceMs));
    m_panel->setScreen(screen);
    buildRoot(screen);
    // toAlignedRect() rounds outward: a frame from 100.5 to 500.5 becomes 100 to 501, so no part
    // of it is cut off.
    m_panel->setGeometry(panelFrame(screen).toAlignedRect());
    m_panel->show();
    updateShape();

    const auto watchScreen = [this](QScreen* added) {
        connect(added, &QScreen::geometryChanged, this, &NotchController::scheduleRebuild);
        connect(added, &QScreen::availableGeometryChanged, this, &NotchController::scheduleRebuild);
    };
    for (QScreen* each : QGuiApplication::screens())
        watchScreen(each);
    auto* app = qGuiApp;
    connect(app, &QGuiApplication::screenAdded, this, [this, watchScreen](QScreen* added) {
        watchScreen(added);
        scheduleRebuild();
    });
    connect(app, &QGuiApplication::screenRemoved, this, &NotchController::scheduleRebuild);
    connect(app, &QGuiApplication::primaryScreenChanged, this, &NotchController::scheduleRebuild);
    connect(&m_state, &AppState::dockSizeDeltaChanged, this, &NotchController::scheduleReframe);
    connect(m_panel.get(), &QWindow::widthChanged, this, &NotchController::updateShape);
    startMouseTracking();
}

void NotchController::loadRenderer()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    // Meanwhile a thread reads the desktop's font list (fontconfig's configuration and caches)
    // and the views' two families, which the island's first texts would otherwise wait for.
    const std::jthread fonts([] {
        QFontDatabase::styles(Typography::family());
        QFontDatabase::styles(Typography::monoFamily());
    });
    // Locals go in reverse order: the window is destroyed first, then the jthread's destructor
    // joins, so this returns only after both font families are read.
    QQuickWindow window;
}

void NotchController::buildRoot(QScreen* screen)
{
    // The old root reads the old view, so it has to be gone before m_view is replaced below.
    // Deleting it also drops the two resize connections, whose context object it is.
    delete m_root;
    m_root = nullptr;
    // m_actions is passed as a copy, since later rebuilds and dropped files need it again. Width
    // and inset are handed over only here, which is why a changed screen needs a new view.
    m_view = std::make_unique<NotchView>(m_state, notchWidth(screen), topInset(screen), m_actions, m_sources);
    // The constructor has already run its first refresh() by now, so that changed signal goes
    // unheard; showPanel() and rebuildRootView() call updateShape() themselves afterwards.
    connect(m_view.get(), &NotchView::changed, this, &NotchController::updateShape);

    QQmlComponent component(m_engine.get());
    component.setData(QByteArrayLiteral("import Vorlex.Notch\nIsland {}\n"), QUrl());
    // As an initial property, view is set before the bindings of the new Island are first
    // evaluated.
    QObject* made = component.createWithInitialProperties({{QStringLiteral("view"), QVariant::fromValue(m_view.get())}});
    m_root = qobject_cast<QQuickItem*>(made);
    if (!m_root) {
        delete made;
        logError(QStringLiteral("Ada görünümü yüklenemedi: ") + component.errorString().trimmed());
        return;
    }
    // setParentItem() sets only the visual parent; m_root remains the controller's to delete.
    QQuickItem* content = m_panel->contentItem();
    m_root->setParentItem(content);
    m_root->setSize(content->size());
    connect(content, &QQuickItem::widthChanged, m_root, [this, content] { m_root->setWidth(content->width()); });
    connect(content, &QQuickItem::heightChanged, m_root, [this, content] { m_root->setHeight(content->height()); });
}

void NotchController::scheduleRebuild()
{
    // Queued, so the root is not deleted and rebuilt in the middle of a screen signal's delivery.
    QMetaObject::invokeMethod(this, &NotchController::rebuildRootView, Qt::QueuedConnection);
}

void NotchController::scheduleReframe()
{
    // One reframe a turn of the loop for a burst of drag steps.
    if (m_reframeQueued)
        return;
    m_reframeQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the update, so a size change during it can queue another pass.
            m_reframeQueued = false;
            updatePanelFrame();
        },
        Qt::QueuedConnection);
}

void NotchController::rebuildRootView()
{
    if (!m_panel)
        return;
    QScreen* screen = notchScreen();
    if (!screen)
        return;
    m_activeScreen = screen;
    m_panel->setScreen(screen);
    buildRoot(screen);
    m_panel->setGeometry(panelFrame(screen).toAlignedRect());
    updateShape();
}

void NotchController::updatePanelFrame()
{
    if (!m_panel)
        return;
    const QScreen* screen = currentScreen();
    if (!screen)
        return;
    const QRect frame = panelFrame(screen).toAlignedRect();
    if (frame != m_panel->geometry())
        m_panel->setGeometry(frame);
}

void NotchController::updateShape()
{
    // WindowShape works on X window ids, which winId() yields only on the xcb platform.
    if (!m_panel || !m_view || !onX11())
        return;
    QRegion region;
    // The closed island without a notch is invisible: nothing of it takes the pointer.
    if (m_view->islandOpacity() > 0) {
        const QSizeF size = m_view->islandSize();
        // The island is centred at the top of the window, and rounding keeps its left edge on a
        // whole logical pixel: (900 - 301) / 2 = 299.5 becomes 300.
        const QRectF local(std::round((m_panel->width() - size.width()) / 2), 0, size.width(), size.height());
        const QPainterPath path = IslandGeometry::shapePath(local, m_view->cornerRadius(), m_view->flareRadius());
        // X counts shapes in device pixels, so at a ratio of 2 a left edge of 300 lands at 600.
        const qreal ratio = m_panel->devicePixelRatio();
        region = QRegion(QTransform::fromScale(ratio, ratio).map(path).toFillPolygon().toPolygon(), Qt::WindingFill);
    }
    const auto window = xcb_window_t(m_panel->winId());
    WindowShape::setInputRegion(window, region);
    // Without a compositing manager the server shows no alpha: the window itself takes the shape.
    if (!WindowShape::compositorRunning())
        WindowShape::setBoundingRegion(window, region);
}

void NotchController::startMouseTracking()
{
    stopMouseTracking();
    // Every raw motion asks for one evaluation; each acts only on a change.
    m_motion = PointerWatch::watchMotion([this] {
        QMetaObject::invokeMethod(this, &NotchController::evaluateHover, Qt::QueuedConnection);
    });
    // The running timer was scheduled on the clock that has been replaced, so it is armed again on
    // the new one. Without a timer, tracking is stopped and stays so.
    m_clockHook = Clock::onReplaced([this] {
        if (m_hoverTimer)
            armHoverTimer();
    });
    armHoverTimer();
}

void NotchController::stopMouseTracking()
{
    m_hoverTimer.reset();
    m_motion.reset();
    m_clockHook.reset();
}

void NotchController::armHoverTimer()
{
    // Evaluates once a second without any motion, which catches a zone that changes size under a
    // resting pointer. Each tick schedules the next.
    m_hoverTimer = Clock::shared().schedule(std::chrono::seconds(1), [this] {
        armHoverTimer();
        evaluateHover();
    });
}

QPointF NotchController::pointer() const
{
    const QScreen* screen = currentScreen();
    if (const auto device = PointerWatch::position(); device && screen) {
        // X gives device pixels; the island's geometry is in logical ones.
        return QPointF(*device) / screen->devicePixelRatio();
    }
    return QCursor::pos();
}

void NotchController::evaluateHover()
{
    // Its destructor runs on every return below, so each evaluation is counted and signalled after
    // its state changes, even one that changes nothing.
    struct Done {
        NotchController* controller;
        ~Done()
        {
            ++controller->m_evaluations;
            Q_EMIT controller->hoverEvaluated();
        }
    } done{this};
    if (!m_panel)
        return;
    const QScreen* screen = currentScreen();
    if (!screen)
        return;
    const QRectF zone = IslandGeometry::hoverZone(islandRect(screen), hoverZoneWidens(m_state));
    bool inside = false;
    if (zone.contains(pointer())) {
        if (m_hovering)
            return;
        m_hovering = true;
        logInfo(QStringLiteral("Fare çentiğin üzerinde — ada açılıyor."));
        inside = true;
    } else {
        // Dragging the resize grip out of the island does not count as leaving it.
        const bool resizing = m_state.dockResizing();
        // Outside the zone, hovering follows resizing. Equal values mean nothing changed; resizing
        // while not yet hovering counts as an entry, and hovering without resizing as a leave.
        if (resizing == m_hovering)
            return;
        m_hovering = resizing;
        if (resizing)
            logInfo(QStringLiteral("Fare çentiğin üzerinde — ada açılıyor."));
        inside = resizing;
    }
    m_state.setMouseInsideNotch(inside);
    if (m_state.voiceChatActive())
        return;
    // Reached only on a change, so focus is requested once per entry and not with each motion.
    // Entering during the acting phase leaves focus where it is.
    if (inside && m_state.phase() != AppState::Phase::acting && pageTakesTyping(m_state))
        m_panel->requestActivate();
}

// During onboarding the files are discarded with only a log line; otherwise the chat is opened
// first and the files are added one by one in list order, so one drop can give several
// attachments.
void NotchController::handleDroppedFiles(const QList<QUrl>& urls)
{
    const QString count = QString::number(urls.size());
    if (m_state.onboardingStep()) {
        logInfo(QStringLiteral("Tur açıkken bırakılan ") + count + QStringLiteral(" dosya yok sayıldı."));
        return;
    }
    logInfo(QStringLiteral("Adaya ") + count + QStringLiteral(" dosya bırakıldı."));
    NotchActions::call(m_actions.openChat);
    for (const QUrl& url : urls)
        m_state.addAttachment(url);
}

QWindow* NotchController::visibleIslandPanel() const
{
    return m_panel && m_panel->isVisible() ? m_panel.get() : nullptr;
}

} // namespace vorlex
