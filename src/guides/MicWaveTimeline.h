#pragma once

#include "foundation/Clock.h"

#include <QtCore/QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace vorlex {

// The level wave's time: while running it reads the clock every 1/30 s and announces the
// time, so the bars, which follow from the time and the level alone, redraw at most 30 times
// a second and not at all while the wave is off screen.
class MicWaveTimeline : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    Q_PROPERTY(double seconds READ seconds NOTIFY tick)

public:
    explicit MicWaveTimeline(QObject* parent = nullptr);
    ~MicWaveTimeline() override;

    bool running() const { return m_running; }
    void setRunning(bool running);
    // Seconds since 2001-01-01 00:00 UTC at the last frame.
    double seconds() const { return m_seconds; }

Q_SIGNALS:
    void runningChanged();
    void tick();

private:
    void step();

    bool m_running = false;
    double m_seconds = 0;
    std::unique_ptr<ClockTimer> m_timer;
};

} // namespace vorlex
