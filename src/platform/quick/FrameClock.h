#pragma once

#include "foundation/Clock.h"

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace vorlex {

// The time of a view drawn from the clock alone: while running it reads the shared Clock
// every interval and announces the time, so what follows it redraws at most that often, keeps
// no animation state and stands still while stopped.
class FrameClock : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    Q_PROPERTY(int interval READ interval WRITE setInterval NOTIFY intervalChanged)
    Q_PROPERTY(double seconds READ seconds NOTIFY tick)

public:
    explicit FrameClock(QObject* parent = nullptr) : FrameClock(33, parent) {}
    explicit FrameClock(int interval, QObject* parent = nullptr);
    ~FrameClock() override;

    bool running() const { return m_running; }
    void setRunning(bool running);
    // Milliseconds between two readings.
    int interval() const { return m_interval; }
    void setInterval(int interval);
    // Seconds since 2001-01-01 00:00 UTC at the last reading.
    double seconds() const { return m_seconds; }

    static double referenceSeconds(const QDateTime& time);

Q_SIGNALS:
    void runningChanged();
    void intervalChanged();
    void tick();

private:
    void step();

    bool m_running = false;
    int m_interval;
    double m_seconds = 0;
    std::unique_ptr<ClockTimer> m_timer;
};

} // namespace vorlex
