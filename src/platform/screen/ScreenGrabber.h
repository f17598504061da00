#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QRect>
#include <QtGui/QImage>

#include <cstdint>
#include <memory>
#include <optional>

namespace vorlex {

class X11Connection;

// Reads the screen: the root window's image through MIT-SHM (plain GetImage where the server
// has no shared memory for us), with the pointer's cursor from XFixes drawn in. The program's own
// windows are left out: they are unmapped for the grab, which waits until the window manager
// has taken their frames away and the uncovered area has been redrawn (Damage on the root, at
// most kRedrawWait on the Clock), and mapped again after. Main thread only.
class ScreenGrabber {
public:
    // nullptr without an X server.
    static ScreenGrabber* shared();

    explicit ScreenGrabber(X11Connection& x);
    ~ScreenGrabber();
    ScreenGrabber(const ScreenGrabber&) = delete;
    ScreenGrabber& operator=(const ScreenGrabber&) = delete;

    // The part rect of the root window (root pixels) as RGB32, with the cursor unless told not
    // to, and none of this process's windows. Nothing when the server did not give the image.
    QCoro::Task<std::optional<QImage>> capture(QRect rect, bool withCursor = true);

    // The bare image of rect, as it is on the screen now: for the capture and its benchmark.
    std::optional<QImage> grab(QRect rect);
    // Draws the cursor into image, which shows the root area at origin.
    void drawCursor(QImage& image, QPoint origin);

    static constexpr int kRedrawWaitMs = 150;
    static constexpr int kUnmapWaitMs = 500;

private:
    struct Shm;
    bool ensureShm(size_t bytes);

    X11Connection& m_x;
    bool m_hasShm = false;
    bool m_hasFixes = false;
    bool m_hasDamage = false;
    uint8_t m_damageEvent = 0;
    std::unique_ptr<Shm> m_shm;
};

} // namespace vorlex
