#pragma once

#include "foundation/StandInCalls.h"

#include <QCoro/QCoroTask>
#include <QtCore/QString>

namespace vorlex {

// The dictation front over the speech engines; a stand-in that hears nothing.
class SpeechService {
public:
    SpeechService() { StandInCalls::record("SpeechService.init"); }

    // A preparation started by the application is in flight; the application reads and sets it.
    bool preparing = false;

    // Gets the chosen engine ready for the locale; never throws.
    QCoro::Task<void> prepare(QString)
    {
        StandInCalls::record("SpeechService.prepare");
        co_return;
    }
    // Cancels the active engine.
    void cancel() { StandInCalls::record("SpeechService.cancel"); }
};

} // namespace vorlex
