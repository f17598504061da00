/*
 * Puts one transparent overlay on each screen that has a display id, lets the user mark an area
 * with the pointer, and hands back that area with its strokes in global coordinates, y upward.
 * Mouse events feed an overlay's marks; a committed stroke is reported to the selector, which
 * keeps the latest region and wipes the other overlays. begin opens the overlays, and finish or
 * cancel closes them. A permission check runs alongside, and its answer only decides whether a
 * warning label is painted near the marks.
 */
#include "agent/region/RegionSelector.h"

#include "foundation/Clock.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/Permissions.h"
#include "platform/screen/ScreenGrabber.h"
#include "platform/windows/DisplayList.h"
#include "platform/x11/WindowShape.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QScreen>

#include <algorithm>

namespace vorlex {

namespace {

const QColor& laserColour()
{
    static const QColor colour = QColor::fromRgbF(1.0f, 0.2f, 0.16f, 1.0f);
    return colour;
}

const QColor& laserCoreColour()
{
    static const QColor colour = QColor::fromRgbF(1.0f, 0.86f, 0.78f, 1.0f);
    return colour;
}

QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return colour;
}

void strokeLaserPath(QPainter& painter, const QPainterPath& path, const QColor& colour, double width)
{
    QPen pen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.strokePath(path, pen);
}

void paintLaserStroke(QPainter& painter, const LaserMarks::Stroke& stroke)
{
    if (stroke.size() < 2)
        return;
    // Three passes over one path, widest and faintest first, so the narrow bright core ends up on
    // top of its glow.
    const QPainterPath path = LaserMarks::strokePath(stroke);
    strokeLaserPath(painter, path, withAlpha(laserColour(), 0.25), 12);
    strokeLaserPath(painter, path, withAlpha(laserColour(), 0.6), 6);
    strokeLaserPath(painter, path, withAlpha(laserCoreColour(), 0.95), 2.4);
}

// The primary screen's height: Qt's frames are y-downward from the primary's top-left corner,
// the region's y upward from its bottom-left corner.
double primaryHeight()
{
    // Qt lists the primary screen first. Without any screen the height is 0.
    const QList<QScreen*> screens = QGuiApplication::screens();
    return screens.isEmpty() ? 0 : screens.front()->geometry().height();
}

QRectF flipToGlobal(const QRectF& rect, double primary)
{
    // The rect's bottom edge becomes its y: with a primary height of 1080, a rect at y 100 and 200
    // high lands at 780. Applying the flip twice gives the rect back.
    return QRectF(rect.x(), primary - (rect.y() + rect.height()), rect.width(), rect.height());
}

// The RandR output that shows the screen: the one with the same frame in root pixels.
std::optional<uint32_t> randrOutput(QScreen* screen)
{
    const QRect geometry = screen->geometry();
    const double scale = screen->devicePixelRatio();
    const QRect pixels(QPoint(int(geometry.x() * scale), int(geometry.y() * scale)),
                       QSize(int(geometry.width() * scale), int(geometry.height() * scale)));
    const std::vector<DisplayInfo> displays = DisplayList::displays();
    if (const std::optional<DisplayInfo> display = DisplayList::displayForRect(displays, pixels))
        return display->id;
    return std::nullopt;
}

// The arguments are taken by value because the coroutine can outlive the call that started it. The
// selector is a bare pointer, so it may be touched only after the generation test below.
QCoro::Task<void> applyScreenCheck(RegionSelector::ScreenCheck check, std::weak_ptr<int> generation, int expected,
                                   RegionSelector* selector)
{
    bool granted = false;
    try {
        granted = co_await check();
    } catch (...) {
        // A check that throws counts as permission not granted.
        granted = false;
    }
    const std::shared_ptr<int> alive = generation.lock();
    // The lock fails once the selector and its counter are gone, and the number differs after a
    // cancel or a newer check. In both cases the late answer is dropped.
    if (alive && *alive == expected)
        selector->setPermissionGranted(granted);
}

} // namespace

// The marks' bounds start at (0, 0) because mouse positions are relative to the overlay; the
// window itself is placed by the screen's global geometry.
LaserOverlay::LaserOverlay(QScreen* screen, uint32_t displayID, Report report)
    : m_marks(QRectF(QPointF(0, 0), QSizeF(screen->geometry().size()))), m_displayID(displayID),
      m_report(std::move(report))
{
    setScreen(screen);
    // Override-redirect: above full-screen windows and panels, on every workspace, and never
    // given the focus, which stays where the user speaks to.
    setFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool | Qt::WindowDoesNotAcceptFocus
             | Qt::X11BypassWindowManagerHint);
    // The alpha channel is what lets the desktop show through, and it has to be requested before
    // the window is first shown.
    QSurfaceFormat format = this->format();
    format.setAlphaBufferSize(8);
    setFormat(format);
    setCursor(Qt::CrossCursor);
    setGeometry(screen->geometry());
}

LaserOverlay::~LaserOverlay() = default;

double LaserOverlay::now()
{
    return std::chrono::duration<double>(Clock::sharedMonotonic()).count();
}

void LaserOverlay::setPermissionGranted(bool granted)
{
    if (m_permissionGranted == granted)
        return;
    m_permissionGranted = granted;
    update();
}

void LaserOverlay::setBackdrop(const QImage& image)
{
    m_backdrop = image;
    update();
}

void LaserOverlay::commitStroke()
{
    // A click or a very short stroke sends no report, so the earlier selection stands. The repaint
    // is needed either way, to remove the unfinished stroke.
    if (m_marks.release())
        report();
    update();
}

void LaserOverlay::wipe()
{
    // Deliberately without a report: onReport calls this on the other overlays, and an empty
    // report from them would reset the selection it has just stored. The fading trail is left
    // alone.
    m_marks.clear();
    update();
}

ScreenRegion LaserOverlay::region(const QRectF& box) const
{
    const double primary = primaryHeight();
    const QRectF frame(screen()->geometry());
    const QPointF origin = frame.topLeft();
    ScreenRegion region;
    region.screenRect = flipToGlobal(box.translated(origin), primary);
    region.screenFrame = flipToGlobal(frame, primary);
    region.displayID = m_displayID;
    region.scaleFactor = screen()->devicePixelRatio();
    for (const LaserMarks::Stroke& stroke : m_marks.strokes()) {
        ScreenRegion::Stroke points;
        points.reserve(stroke.size());
        // The same shift and flip as for the box, point by point, so strokes and rect share one
        // coordinate system. With a primary height of 1080 and a screen at (1920, 0), the point
        // (100, 200) becomes (2020, 880).
        for (const QPointF& point : stroke)
            points.emplace_back(point.x() + origin.x(), primary - (point.y() + origin.y()));
        region.strokes.push_back(std::move(points));
    }
    return region;
}

void LaserOverlay::report()
{
    // The box spans all the strokes kept on this overlay, not just the newest, so further strokes
    // widen the region.
    const std::optional<QRectF> box = m_marks.box();
    if (m_report)
        m_report(this, box ? std::optional<ScreenRegion>(region(*box)) : std::nullopt);
}

void LaserOverlay::armFade()
{
    // One pending timer is enough however many moves arrive.
    if (m_fadeTimer)
        return;
    // 60 times a second while a trail fades; the timer goes with the overlay.
    m_fadeTimer = Clock::shared().schedule(std::chrono::milliseconds(16), [this] {
        // Dropped before anything else, because armFade returns at once while a timer is held and
        // the fade would stop after one step.
        m_fadeTimer.reset();
        const bool fading = m_marks.fade(now());
        // Also runs when the trail has just become empty, so that its last remains are cleared
        // from the screen.
        update();
        if (fading)
            armFade();
    });
}

void LaserOverlay::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton) {
        m_marks.press(event->position());
        update();
    }
}

void LaserOverlay::mouseMoveEvent(QMouseEvent* event)
{
    // With a button held, the move extends the stroke and leaves no trail sample.
    if (event->buttons() & (Qt::LeftButton | Qt::RightButton)) {
        m_marks.drag(event->position());
        update();
        return;
    }
    // A move too small to be kept causes neither a repaint nor a timer.
    if (m_marks.hover(event->position(), now())) {
        armFade();
        update();
    }
}

void LaserOverlay::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)
        commitStroke();
}

void LaserOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Source mode replaces the old pixels, alpha included. Blending a transparent fill over them
    // would change nothing and leave the previous frame's marks visible.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (m_backdrop.isNull())
        painter.fillRect(QRectF(QPointF(0, 0), size()), Qt::transparent);
    else
        painter.drawImage(QRectF(QPointF(0, 0), size()), m_backdrop);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    paintMarks(painter, m_marks, now(), m_permissionGranted,
               Localization::shared().string(QStringLiteral("region.noPermission")));
}

QRectF LaserOverlay::labelRect(const QRectF& anchor, const QSizeF& size, const QRectF& bounds)
{
    // y downward: above the marks is before their top; where that leaves the screen, the label
    // goes just inside the marks' top edge.
    const double x = std::min(std::max(anchor.left(), bounds.left()), bounds.right() - size.width());
    // With a label 22 high and marks starting at y 100, y is 72. With marks at y 10 it would be
    // -18, so the label goes to 16 instead.
    double y = anchor.top() - 6 - size.height();
    if (y < bounds.top())
        y = std::min(bounds.bottom() - size.height(), anchor.top() + 6);
    return QRectF(QPointF(x, y), size);
}

void LaserOverlay::paintMarks(QPainter& painter, const LaserMarks& marks, double now, bool permissionGranted,
                              const QString& label)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const std::vector<LaserMarks::TrailSample> trail = marks.smoothedTrail(now);
    for (const auto& [start, end] : LaserMarks::trailRuns(trail)) {
        QPainterPath path(trail[start].point);
        // The end index is included: it is the joint shared with the next run.
        for (size_t i = start + 1; i <= end; ++i)
            path.lineTo(trail[i].point);
        // The life of the middle sample stands for the whole run, which works because a run stays
        // within one band. The curve below eases the fade: life 0.5 stays 0.5, while 0.25 drops to
        // about 0.16.
        const double h = trail[(start + end) / 2].life;
        const double k = h * h * (3 - 2 * h);
        strokeLaserPath(painter, path, withAlpha(laserColour(), 0.22 * k), 7 * h + 2);
        strokeLaserPath(painter, path, withAlpha(laserCoreColour(), 0.85 * k), 1.8 * h + 0.6);
    }
    for (const LaserMarks::Stroke& stroke : marks.strokes())
        paintLaserStroke(painter, stroke);
    paintLaserStroke(painter, marks.currentStroke());
    // From here on only the warning label is drawn.
    if (permissionGranted)
        return;
    // By hand: QRectF::united skips rects of zero size, and a straight stroke's box has one.
    std::optional<QRectF> anchor;
    auto include = [&anchor](const LaserMarks::Stroke& stroke) {
        for (const QPointF& point : stroke) {
            if (!anchor) {
                anchor = QRectF(point, QSizeF(0, 0));
                continue;
            }
            const double left = std::min(anchor->left(), point.x());
            const double top = std::min(anchor->top(), point.y());
            const double right = std::max(anchor->right(), point.x());
            const double bottom = std::max(anchor->bottom(), point.y());
            anchor = QRectF(QPointF(left, top), QPointF(right, bottom));
        }
    };
    for (const LaserMarks::Stroke& stroke : marks.strokes())
        include(stroke);
    // A stroke of one point is not painted either, so a mere press does not bring up the label.
    if (marks.currentStroke().size() >= 2)
        include(marks.currentStroke());
    if (!anchor)
        return;
    QFont font = QGuiApplication::font();
    font.setPointSizeF(11);
    font.setWeight(QFont::Medium);
    const QFontMetricsF metrics(font);
    const QSizeF text(metrics.horizontalAdvance(label), metrics.height());
    // The extra 14 by 8 is the text offset of 7 and 4 on both sides. Dividing the device's size by
    // its pixel ratio gives bounds in the units the marks use.
    const QRectF box = labelRect(*anchor, QSizeF(text.width() + 14, text.height() + 8),
                                 QRectF(QPointF(0, 0), QSizeF(painter.device()->width(), painter.device()->height())
                                                           / painter.device()->devicePixelRatioF()));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.65f));
    painter.drawRoundedRect(box, 5, 5);
    painter.setFont(font);
    painter.setPen(QColor::fromRgbF(1.0f, 0.78f, 0.55f, 1.0f));
    painter.drawText(QRectF(box.topLeft() + QPointF(7, 4), text), Qt::AlignLeft | Qt::AlignTop, label);
}

// An empty function selects the default: the RandR lookup for display ids,
// Permissions::screenReadable for the check.
RegionSelector::RegionSelector(DisplayIDs displayIDs, ScreenCheck screenCheck)
    : m_displayIDs(displayIDs ? std::move(displayIDs) : DisplayIDs(randrOutput)),
      m_screenCheck(screenCheck ? std::move(screenCheck) : ScreenCheck(Permissions::screenReadable))
{
}

RegionSelector::~RegionSelector()
{
    cancel();
}

void RegionSelector::begin()
{
    // Calling this while the overlays are open changes nothing, so the marks and selection
    // survive.
    if (!m_panels.empty())
        return;
    m_selection.reset();
    m_permissionGranted = true;
    const QList<QScreen*> screens = QGuiApplication::screens();
    ScreenGrabber* grabber = ScreenGrabber::shared();
    // Without a compositor a transparent window cannot show the desktop, so a picture of the
    // screen is painted behind the marks.
    const bool needsBackdrop = grabber && !WindowShape::compositorRunning();
    for (QScreen* screen : screens) {
        const std::optional<uint32_t> displayID = m_displayIDs(screen);
        // A screen whose display id is unknown gets no overlay, as a region could not name its
        // display.
        if (!displayID)
            continue;
        auto panel = std::make_unique<LaserOverlay>(
            screen, *displayID, [this](LaserOverlay* from, std::optional<ScreenRegion> region) {
                onReport(from, std::move(region));
            });
        if (needsBackdrop) {
            const QRect geometry = screen->geometry();
            const double scale = screen->devicePixelRatio();
            // The grab comes before show, or the overlay could end up in its own backdrop. If it
            // fails, the overlay opens without one.
            if (std::optional<QImage> image = grabber->grab(
                    QRect(int(geometry.x() * scale), int(geometry.y() * scale), int(geometry.width() * scale),
                          int(geometry.height() * scale))))
                panel->setBackdrop(*image);
        }
        panel->show();
        panel->raise();
        m_panels.push_back(std::move(panel));
    }
    if (!m_panels.empty())
        logInfo(QStringLiteral("Lazer işaretleme katmanı açıldı (%1 ekran).").arg(m_panels.size()));
    // Started last, so that the answer finds the overlays in place even if it comes at once.
    checkPermission();
}

void RegionSelector::checkPermission()
{
    // The new number makes the answer to any earlier check stale.
    const int generation = ++*m_generation;
    applyScreenCheck(m_screenCheck, m_generation, generation, this);
}

void RegionSelector::setPermissionGranted(bool granted)
{
    m_permissionGranted = granted;
    for (const auto& panel : m_panels)
        panel->setPermissionGranted(granted);
}

void RegionSelector::onReport(LaserOverlay* from, std::optional<ScreenRegion> region)
{
    // The latest report wins, and an empty one clears the selection.
    m_selection = region;
    if (!region)
        return;
    // The marks live on one display at a time.
    for (const auto& panel : m_panels)
        if (panel.get() != from)
            panel->wipe();
}

std::optional<ScreenRegion> RegionSelector::finish()
{
    // The hotkey may go up in the middle of a drag; that drag counts.
    for (const auto& panel : m_panels)
        panel->commitStroke();
    // Copied first, because cancel resets the selection. It stays empty if nothing long enough was
    // drawn.
    std::optional<ScreenRegion> region = m_selection;
    cancel();
    if (region)
        logInfo(QStringLiteral("Bölge işaretlendi: %1 punto, %2 çizgi, ekran %3.")
                    .arg(region->sizeText())
                    .arg(region->strokes.size())
                    .arg(region->displayID));
    return region;
}

void RegionSelector::cancel()
{
    // A screen check still out belongs to a marking that has ended.
    ++*m_generation;
    for (const auto& panel : m_panels)
        panel->hide();
    m_panels.clear();
    m_selection.reset();
}

} // namespace vorlex
