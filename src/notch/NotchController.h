#pragma once

#include "notch/DropHandler.h"
#include "notch/NotchView.h"
#include "notch/actions/NotchActions.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtCore/QUrl>

#include <memory>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;
class QScreen;
class QWindow;

namespace vorlex {

class AppState;
class ChecklistCenter;
class ClipboardStore;
class ClockTimer;
class IslandWindow;
class MeetingCenter;
class NotchView;
class ReminderStore;
class Speaker;
class TaskStore;

// The island's one window at the top centre of the primary screen, and what it does: keeps it
// in place when screens or the dragged size change, keeps its X input shape to the island so
// the desktop below stays clickable, follows the pointer to open and close the island, and
// turns files dropped on it into chat attachments. Main thread only.
class NotchController : public QObject {
    Q_OBJECT

public:
    NotchController(AppState& state, TaskStore& taskStore, ReminderStore& reminderStore, MeetingCenter& meetingCenter,
                    ClipboardStore& clipboardStore, ChecklistCenter& checklist, NotchActions actions, Speaker& speaker);
    ~NotchController() override;

    // Creates and shows the window once; without a screen (or a GUI) it tries again next time.
    void showPanel();
    // The process's first Qt Quick window loads the OpenGL driver (Mesa's, with LLVM, takes tens
    // of milliseconds): a window made and dropped while the start-up waits on other work
    // leaves the island's window none of that to do. The font list is read meanwhile.
    static void loadRenderer();
    QQuickWindow* panel() const;
    NotchView* view() const { return m_view.get(); }
    DropHandler& dropHandler() { return m_drops; }

    // The screen that carries the island: Linux screens have no notch, so the primary one.
    static QScreen* notchScreen();
    // 0: no screen here has a notch.
    static qreal notchWidth(const QScreen* screen);
    static qreal topInset(const QScreen* screen);
    QRectF panelFrame(const QScreen* screen) const;
    QRectF islandRect(const QScreen* screen) const;

    void evaluateHover();
    bool isHovering() const { return m_hovering; }
    // Evaluations run so far (tests wait on it after moving the pointer).
    int hoverEvaluations() const { return m_evaluations; }
    void handleDroppedFiles(const QList<QUrl>& urls);

    // The island window while it is on screen, as the parent of dialogs.
    QWindow* visibleIslandPanel() const;

Q_SIGNALS:
    void hoverEvaluated();

private:
    void buildRoot(QScreen* screen);
    void scheduleRebuild();
    void scheduleReframe();
    void rebuildRootView();
    void updatePanelFrame();
    void updateShape();
    void startMouseTracking();
    void stopMouseTracking();
    void armHoverTimer();
    QScreen* currentScreen() const;
    QPointF pointer() const;

    AppState& m_state;
    NotchActions m_actions;
    IslandSources m_sources;
    DropHandler m_drops;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<IslandWindow> m_panel;
    std::unique_ptr<NotchView> m_view;
    QQuickItem* m_root = nullptr;
    QPointer<QScreen> m_activeScreen;
    std::unique_ptr<ClockTimer> m_hoverTimer;
    std::shared_ptr<void> m_motion;
    std::shared_ptr<void> m_clockHook;
    bool m_hovering = false;
    int m_evaluations = 0;
    bool m_reframeQueued = false;
};

} // namespace vorlex
