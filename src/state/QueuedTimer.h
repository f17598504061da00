#pragma once

#include "foundation/Clock.h"

#include <QtCore/QObject>

#include <functional>
#include <memory>

namespace vorlex {

// A one-shot timer on the shared clock whose work runs queued on its context's thread, so the
// work may restart or cancel the very timer that fired (the clock calls back from inside the
// timer object). Cancelling or restarting also drops work already queued.
class QueuedTimer {
public:
    // The work is dropped once context is gone.
    explicit QueuedTimer(QObject* context) : m_context(context) {}

    void start(Clock::Duration delay, std::function<void()> work);
    void cancel();

private:
    QObject* m_context;
    std::unique_ptr<ClockTimer> m_timer;
    // Tells queued work whether its timer still stands.
    quint64 m_generation = 0;
};

} // namespace vorlex
