#pragma once

#include "foundation/RestartableTimeout.h"

#include <functional>
#include <memory>

class QObject;
class QQuickWindow;

namespace vorlex {

// Gives the heap's free pages back to the system each time the island has drawn no frame for
// two seconds: the renderer's passing allocations (compiling the pipelines of a look it had not
// drawn before, above all) leave them inside the heap, where glibc keeps them. A frame only moves
// the deadline: while the island animates, one timer is armed on the Clock, again only when it
// comes due before the deadline, and an idle period trims once.
class IdleTrim {
public:
    static constexpr Clock::Duration kIdle = std::chrono::seconds(2);

    // trim gives the pages back; malloc_trim unless a test counts the calls.
    explicit IdleTrim(std::function<void()> trim = {});
    IdleTrim(const IdleTrim&) = delete;
    IdleTrim& operator=(const IdleTrim&) = delete;

    // Trims after the panel's frames for as long as context lives.
    static void watch(QQuickWindow* panel, QObject* context);

    // A frame was drawn: the idle period starts again.
    void frameDrawn();

private:
    RestartableTimeout m_timeout;
    bool m_pending = false;
    std::shared_ptr<void> m_clockHook;
};

} // namespace vorlex
