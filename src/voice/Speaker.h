#pragma once

#include "foundation/StandInCalls.h"

#include <QCoro/QCoroTask>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace vorlex {

// Reply speech with system and cloud voices; a stand-in that speaks nothing. The speech
// operations are virtual so that a test can hear what the agent says.
class Speaker {
public:
    Speaker() { StandInCalls::record("Speaker.init"); }
    virtual ~Speaker() = default;
    Speaker(const Speaker&) = delete;
    Speaker& operator=(const Speaker&) = delete;

    // The system voices of a language, computed once per language and cached.
    QCoro::Task<QStringList> voicesForLanguage(QString)
    {
        StandInCalls::record("Speaker.voicesForLanguage");
        co_return QStringList();
    }
    // Stops any speech at once.
    virtual void stop() { StandInCalls::record("Speaker.stop"); }

    // Stops what is being spoken and speaks text whole; returns at once.
    virtual void speak(const QString& text, const QString& locale)
    {
        Q_UNUSED(text);
        Q_UNUSED(locale);
        StandInCalls::record("Speaker.speak");
    }
    // Speaks text and returns when it has ended or was stopped: true when it was stopped before
    // its end.
    virtual QCoro::Task<bool> speakAndWait(QString text, QString locale)
    {
        Q_UNUSED(text);
        Q_UNUSED(locale);
        StandInCalls::record("Speaker.speakAndWait");
        co_return false;
    }
    // Starts sentence-by-sentence speech of a reply, stopping any current speech; false when it
    // could not start.
    virtual bool beginStreamedSpeech()
    {
        StandInCalls::record("Speaker.beginStreamedSpeech");
        return true;
    }
    // Queues one sentence of the streamed reply; ignored when no streamed speech is running.
    virtual void speakStreamedSentence(const QString& sentence, const QString& locale)
    {
        Q_UNUSED(sentence);
        Q_UNUSED(locale);
        StandInCalls::record("Speaker.speakStreamedSentence");
    }
    // Marks the streamed reply complete and returns when everything queued was spoken (or its
    // watchdog gave up): true when the speech was stopped before its end.
    virtual QCoro::Task<bool> finishStreamedSpeech()
    {
        StandInCalls::record("Speaker.finishStreamedSpeech");
        co_return false;
    }
};

} // namespace vorlex
