#pragma once

#include "foundation/CancelToken.h"

#include <QCoro/QCoroTask>
#include <QtCore/QString>

namespace vorlex {

// Short sound files of the sound theme played through the sound server (libcanberra): the cue
// when listening starts. One playback context for the process, made on first use. Main thread.
class CuePlayer {
public:
    // The listening cue's volume: half the amplitude.
    static constexpr double listeningCueDecibels = -6.0;

    // Starts the listening cue and returns at once; a failure is logged, never reported.
    static void playListeningCue(const QString& file);
    // Plays file at decibels relative to full volume; true once it has played to its end,
    // false (logged) when it could not be played, and false at once when token is cancelled.
    static QCoro::Task<bool> play(QString file, double decibels, CancelToken token = {});
};

} // namespace vorlex
