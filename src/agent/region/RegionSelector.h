#pragma once

#include "agent/region/LaserMarks.h"
#include "agent/region/ScreenRegion.h"

#include <QCoro/QCoroTask>
#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtGui/QRasterWindow>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QScreen;

namespace vorlex {

class ClockTimer;

// One display's overlay while the user marks: a transparent, frameless window over the whole
// screen that takes no focus. The pointer leaves a fading trail; a button held draws strokes.
class LaserOverlay final : public QRasterWindow {
    Q_OBJECT

public:
    using Report = std::function<void(LaserOverlay*, std::optional<ScreenRegion>)>;

    LaserOverlay(QScreen* screen, uint32_t displayID, Report report);
    ~LaserOverlay() override;

    LaserMarks& marks() { return m_marks; }
    uint32_t displayID() const { return m_displayID; }
    void setPermissionGranted(bool granted);
    bool permissionGranted() const { return m_permissionGranted; }
    // Without a compositing manager a translucent window shows black: the screen as it was
    // stands in behind the marks.
    void setBackdrop(const QImage& image);
    bool hasBackdrop() const { return !m_backdrop.isNull(); }

    // Commits the stroke in progress as a button release would.
    void commitStroke();
    // Drops every mark (another display was marked).
    void wipe();
    // The overlay's local box (y downward) as the region of its screen.
    ScreenRegion region(const QRectF& box) const;

    // Draws the marks as the overlay shows them at the monotonic time now (seconds).
    static void paintMarks(QPainter& painter, const LaserMarks& marks, double now, bool permissionGranted,
                           const QString& label);
    // Where the permission label goes for a label box of size, beside anchor, within bounds.
    static QRectF labelRect(const QRectF& anchor, const QSizeF& size, const QRectF& bounds);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void report();
    void armFade();
    static double now();

    LaserMarks m_marks;
    uint32_t m_displayID;
    Report m_report;
    bool m_permissionGranted = true;
    QImage m_backdrop;
    std::unique_ptr<ClockTimer> m_fadeTimer;
};

// The laser marking of a screen region while the user speaks: begin opens an overlay on every
// display, finish gives the box around the marks of the display marked last.
class RegionSelector {
public:
    // The display's RandR output id, or nothing for a screen without one (it gets no overlay).
    using DisplayIDs = std::function<std::optional<uint32_t>(QScreen*)>;

    // The screen-capture pre-flight check; it never prompts.
    using ScreenCheck = std::function<QCoro::Task<bool>()>;

    explicit RegionSelector(DisplayIDs displayIDs = {}, ScreenCheck screenCheck = {});
    ~RegionSelector();
    RegionSelector(const RegionSelector&) = delete;
    RegionSelector& operator=(const RegionSelector&) = delete;

    void begin();
    std::optional<ScreenRegion> finish();
    void cancel();

    bool isActive() const { return !m_panels.empty(); }
    const std::vector<std::unique_ptr<LaserOverlay>>& panels() const { return m_panels; }
    const std::optional<ScreenRegion>& selection() const { return m_selection; }
    bool permissionGranted() const { return m_permissionGranted; }
    // The screen-capture check's answer; it arrives after begin, as the check asks the X server.
    void setPermissionGranted(bool granted);

private:
    void onReport(LaserOverlay* from, std::optional<ScreenRegion> region);
    void checkPermission();

    DisplayIDs m_displayIDs;
    ScreenCheck m_screenCheck;
    std::vector<std::unique_ptr<LaserOverlay>> m_panels;
    std::optional<ScreenRegion> m_selection;
    bool m_permissionGranted = true;
    // Each begin starts a new marking; a check answering for an old one is dropped.
    std::shared_ptr<int> m_generation = std::make_shared<int>(0);
};

} // namespace vorlex
