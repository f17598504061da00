#pragma once

#include "foundation/CancelToken.h"
#include "foundation/Clock.h"
#include "foundation/SerialQueue.h"

#include <QCoro/QCoroTask>
#include <QtCore/QByteArrayView>
#include <QtCore/QString>

#include <chrono>
#include <functional>
#include <memory>

namespace vorlex {

// Runs the agent's desktop scripts (bash, in a process group of its own, in the home folder,
// with this process's environment less its keys, tokens, secrets and passwords) one at a time
// on its own queue, 60 s each from its start on the queue. A script that runs past that is
// abandoned: the caller gets the time-out message at once, the script's group gets SIGTERM and,
// 2 s later, SIGKILL, and until the group is gone the runner refuses new scripts rather than
// letting them wait. A cancelled script is stopped the same way and its caller answered at
// once. Which scripts may run at all, and which only in the sandbox, is the callers' decision.
//
// Its state lives on the main thread: call run there.
class AppleScriptRunner {
public:
    static AppleScriptRunner& shared();

    // Where a script runs: in the user's session, or in the command sandbox (no network, no
    // display, no session bus) with nothing writable but the writable folder given to run, which
    // is then its current folder; without one, the home folder is.
    enum class Place { session, sandbox };

    // The script's standard output (one trailing line feed removed), or the success text when
    // it printed nothing. Throws AppError with the model's text for a refused, failed or
    // timed-out script, CancelledError when token was cancelled first.
    QCoro::Task<QString> run(QString source, CancelToken token = {}, Place place = Place::session,
                             QString writableFolder = {});

    // Whether a variable of this name stays out of a script's environment.
    static bool withheldVariable(QByteArrayView name);

    // A timed-out script still holds the queue.
    bool isStuck() const { return m_stuck; }
    // A timed-out script ended before its time-out was handled here.
    bool hasLateFinish() const { return m_lateFinish; }

    static constexpr std::chrono::seconds timeout{60};
    static constexpr std::chrono::seconds killGrace{2};
    static constexpr int outputLimit = 60000;

    // Runs on the main thread right before a time-out is handled: lets a test finish the
    // script in between, as a late end can.
    static std::function<void()>& beforeTimeoutHandled();

    struct Control;

private:
    AppleScriptRunner();
    // On the queue: runs one script to its end and gives its answer.
    static QString execute(const QString& source, Place place, const QString& writableFolder, Control& control);
    void noteLateFinish();

    SerialQueue m_queue;
    bool m_stuck = false;
    bool m_lateFinish = false;
};

} // namespace vorlex
