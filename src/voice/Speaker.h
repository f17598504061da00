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
    // Speaks text in the locale and ends when the speech has; true when it was interrupted.
    QCoro::Task<bool> speakAndWait(QString text, QString localeIdentifier)
    {
        Q_UNUSED(text);
        Q_UNUSED(localeIdentifier);
        StandInCalls::record("Speaker.speakAndWait");
        co_return false;
    }
    // Stops any speech at once.
    void stop() { StandInCalls::record("Speaker.stop"); }
};

} // namespace vorlex
