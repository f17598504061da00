#pragma once

#include "foundation/StandInCalls.h"

#include <QCoro/QCoroTask>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace vorlex {

// Reply speech with system and cloud voices; a stand-in that speaks nothing.
class Speaker {
public:
    Speaker() { StandInCalls::record("Speaker.init"); }

    // The system voices of a language, computed once per language and cached.
    QCoro::Task<QStringList> voicesForLanguage(QString)
    {
        StandInCalls::record("Speaker.voicesForLanguage");
        co_return QStringList();
    }
    // Stops any speech at once.
    void stop() { StandInCalls::record("Speaker.stop"); }
};

} // namespace vorlex
