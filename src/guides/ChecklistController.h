#pragma once

#include "guides/ChecklistActions.h"

#include "foundation/Clock.h"
#include "foundation/Job.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtGui/QColor>

#include <memory>
#include <optional>

class QQmlComponent;
class QQmlEngine;
class QQuickItem;
class QQuickWindow;
class QScreen;
class QWindow;

namespace vorlex {

class ChecklistCenter;
class ChecklistFlight;
class ChecklistLook;

// The getting-started checklist's window and its two flights. It shows the list in a small
// window in the bottom-right corner of the notch screen's work area, as tall as the panel's
// content, while the center holds the list open; it flies the tour's seal into the list's badge
// when the tour ends, and the badge back to the island's home dot when the user closes the list.
// Flights show in a click-through window over the whole screen for 0.88 s, with a short sound;
// the seal draws in a small window inside it that moves with the seal, so that a frame redraws
// and recomposites the seal's area alone, not the whole screen;
// without a compositing manager they are skipped, since an alpha window would cover the screen
// in black. Every wait is on the Clock. Main thread only.
class ChecklistController : public QObject {
    Q_OBJECT

public:
    ChecklistController(ChecklistCenter& center, ChecklistActions actions);
    ~ChecklistController() override;

    static constexpr Clock::Duration pollInterval{25};
    static constexpr int listPolls = 32;
    // The list window counts as settled after this many equal frames in a row, and not before
    // the poll of index listEarliestSettle.
    static constexpr int settledAfter = 5;
    static constexpr int listEarliestSettle = 10;
    static constexpr int homeDotPolls = 40;
    static constexpr Clock::Duration glideTime{220};
    // 0.92 of the flight's 0.78 s, to the millisecond.
    static constexpr Clock::Duration landingDelay{718};
    static constexpr Clock::Duration removalDelay{160};
    static constexpr Clock::Duration frameInterval{16};
    // The badge's centre in the list window: the header's insets (12, 11) and half the badge.
    static constexpr QPoint landingOffset{12 + 13, 11 + 15};
    // The panel's card, whose outline the window takes where no compositor shows alpha.
    static constexpr qreal cardRadius = 14;
    // 20·log10(0.4): the sound at 0.4 of its amplitude.
    static constexpr double soundDecibels = -7.958800173440752;
    static constexpr const char* soundName = "bell";

    // The island's screen (the primary), else the first, else none.
    static QScreen* notchScreen();
    // The ease-out of the list window's glide.
    static QEasingCurve glideEasing();

    void showPanel();
    // The panel's measured height.
    void contentHeightChanged(qreal height);
    void updateFrame();
    // The tick flight from the tour's seal (screen coordinates).
    void requestFlight(const QRectF& sealRect);
    void returnToIsland();
    // The launch steps of the two flights, at the end of their settle waits.
    void startFlight(const QRectF& sealRect);
    void startReturnFlight(QPointF start);

    // What the window's owner and its tests look at.
    QQuickWindow* panel() const { return m_panel.get(); }
    // The flight window while a flight shows in it; it is kept, hidden, between flights.
    QWindow* flightPanel() const { return m_flightShown ? m_flightPanel.get() : nullptr; }
    // The window inside it that draws the seal, around the seal's centre, while a flight shows.
    QQuickWindow* flightSurface() const { return m_flightShown ? m_flightSurface.get() : nullptr; }
    ChecklistFlight* flight() const { return m_flight.get(); }
    ChecklistLook* look() const { return m_look.get(); }
    qreal contentHeight() const { return m_contentHeight; }
    QScreen* activeScreen() const { return m_activeScreen; }
    bool sized() const { return m_sized; }
    bool flightPending() const { return m_flightPending; }
    bool gliding() const { return bool(m_glideTimer); }
    // Where the glide ends, or the window's frame when none runs.
    QRect targetOfGlide() const;
    // A flight sound was started (it may still play).
    bool soundStarted() const { return m_sound.isValid(); }
    // The frame the list window takes on the screen now; nothing without a screen.
    std::optional<QRect> targetFrame() const;

Q_SIGNALS:
    // A flight leaves: its window is about to show it.
    void flightStarted();

private:
    QScreen* screen() const;
    void ensureEngine();
    void closePanel();
    void cutPanelToCard();
    void screensChanged();
    void watchScreen(QScreen* screen);
    void glideStep();
    void stopGlide();
    // The flight window over the screen and its seal's surface, made once and kept; a flight's
    // model goes into the surface's view.
    void prepareFlightWindow(QScreen* screen, std::unique_ptr<ChecklistFlight> flight);
    // Centres the seal's surface on the seal, the view shifted so that it draws there.
    void followSeal();
    // Draws a flight's seal once outside the hidden flight window, while the flight waits for its
    // target to settle, so that the flight's first frame finds its shaders, glyph and buffers ready.
    void warmFlightWindow(QPointF start, qreal landingSize, const QColor& from, const QColor& to);
    void openFlightWindow(QScreen* screen, QPointF start, QPointF end, qreal landingSize, const QColor& from,
                          const QColor& to);
    // Maps the flight window with its surface, clicks passing through both.
    void showFlightWindow();
    void closeFlightWindow();
    void destroyFlightWindow();
    void flightStep();
    void playSound();
    // Waits for the landing, runs step, then removes the flight window.
    void land(std::function<void()> step);
    void landTickAtOnce();
    static QPointF badgeCentre(const QRect& frame);

    QPointer<ChecklistCenter> m_center;
    ChecklistActions m_actions;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQmlComponent> m_panelComponent;
    std::unique_ptr<QQmlComponent> m_flightComponent;
    std::unique_ptr<ChecklistLook> m_look;
    std::unique_ptr<QQuickWindow> m_panel;
    QQuickItem* m_panelView = nullptr;
    std::unique_ptr<ChecklistFlight> m_flight;
    std::unique_ptr<QWindow> m_flightPanel;
    // A child of m_flightPanel, so it goes first.
    std::unique_ptr<QQuickWindow> m_flightSurface;
    QQuickItem* m_flightView = nullptr;
    bool m_flightShown = false;
    bool m_flightWarming = false;
    Job m_flightTask;
    Job m_sound;
    qreal m_contentHeight = 48;
    bool m_sized = false;
    bool m_flightPending = false;
    QPointer<QScreen> m_activeScreen;
    std::unique_ptr<ClockTimer> m_glideTimer;
    QRect m_glideFrom;
    QRect m_glideTo;
    Clock::Duration m_glideStart{0};
    std::unique_ptr<ClockTimer> m_frameTimer;
    Clock::Duration m_flightStart{0};
    // Counts the flight windows opened, so a landing sequence removes only its own.
    int m_flightNumber = 0;
};

} // namespace vorlex
