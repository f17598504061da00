#pragma once

#include <QCoro/QCoroTask>

#include <functional>
#include <vector>

namespace vorlex {

class SerialQueue;

// What writes into the data folder and has to stand still while an import replaces its files.
// Each store registers how it pauses (it finishes what it has begun, then writes nothing: a
// queue drained and held, a database closed) and how it goes on. A failed import lets the
// stores go on; a successful one ends the process with them paused, so nothing the old
// process still meant to write lands on the imported files. Main thread only.
class StorePauses {
public:
    struct Hook {
        std::function<QCoro::Task<void>()> pause;
        std::function<void()> resume;
    };

    // The application's registry; the delegate adds the stores it wires.
    static StorePauses& shared();

    void add(Hook hook);
    // Pauses every store in the order they were added; at once when they are paused already.
    QCoro::Task<void> pauseAll();
    // Lets them go on, the last paused first.
    void resumeAll();
    bool isPaused() const { return m_paused; }

    // The hook of a store that writes on queue: pausing waits until what was posted before it
    // has run and then keeps the queue's thread waiting until resume, so what is posted
    // meanwhile waits too.
    static Hook holdingQueue(SerialQueue& queue);

private:
    std::vector<Hook> m_hooks;
    bool m_paused = false;
};

} // namespace vorlex
