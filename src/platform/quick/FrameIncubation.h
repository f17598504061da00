#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtQml/QQmlIncubationController>

class QQuickWindow;

namespace vorlex {

// What a frame leaves for incubation at 60 Hz beside its own drawing: short, since one step (a
// page's items made before their bindings run) can take several times as long.
inline constexpr int incubationSliceMs = 2;
// Slices of loads between two of those collections.
inline constexpr int slicesPerCollection = 8;

// Drives an engine's asynchronous loads a short slice after each frame its window draws, and
// asks for another frame while any are left. Qt's own controller for a window without a
// threaded render loop incubates for two thirds of a frame on a timer, which a frame that
// follows it then overruns. Set on the engine for as long as the window lives.
// The script heap's collector runs whenever the heap has grown enough, all at once, for as
// long as marking the whole heap takes (several milliseconds): a batch of loads set it off
// part-way, inside a step, on top of a slice and a frame. So a batch's first slice, and every
// slicesPerCollection-th after it, is a collection and nothing else: the heap is swept
// before the batch's garbage grows it far enough for the collector to start by itself.
class FrameIncubation : public QObject, public QQmlIncubationController {
    Q_OBJECT

public:
    FrameIncubation(QQuickWindow& window, int sliceMs);

    // The next slice is left out: the frame already holds work of its own, a view made at once.
    void spareNextFrame() { m_spare = true; }

protected:
    void incubatingObjectCountChanged(int count) override;

private:
    void slice();

    QPointer<QQuickWindow> m_window;
    int m_sliceMs;
    bool m_spare = false;
    // Set when loads begin after none, and after slicesPerCollection slices: the next slice collects.
    bool m_collect = false;
    bool m_loading = false;
    int m_sliced = 0;
};

} // namespace vorlex
