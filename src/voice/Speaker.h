#pragma once

#include "foundation/Job.h"
#include "foundation/OneShot.h"
#include "platform/speech/SpeechSynthesizer.h"
#include "platform/speech/SpeechVoice.h"
#include "voice/PCMPlayer.h"

#include <QCoro/QCoroTask>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

#include <functional>
#include <optional>

namespace vorlex {

// Lets several paths race to resume one waiting operation: only the first one does.
class ResumeGuard {
public:
    void resume()
    {
        if (m_done)
            return;
        m_done = true;
        m_waiter.resume();
    }
    OneShot<> waiter() const { return m_waiter; }

private:
    bool m_done = false;
    OneShot<> m_waiter;
};

// Reads text aloud with a system voice (espeak-ng) or a cloud voice, whole or sentence by
// sentence while a reply streams in; the setting "voiceIdentifier" picks which. The speech
// operations are virtual so that a test can hear what the agent says. Main thread.
class Speaker : public QObject {
    Q_OBJECT

public:
    using Completion = std::function<void()>;
    using VoiceSource = std::function<QList<SpeechVoice>()>;

    Speaker();
    ~Speaker() override;
    Speaker(const Speaker&) = delete;
    Speaker& operator=(const Speaker&) = delete;

    // The rate of every system utterance.
    static constexpr double speakingRate = SpeechSynthesizer::defaultRate * 1.03;

    // en_US, en-us and EN all give en.
    static QString baseLanguage(const QString& tag);
    // The installed voices of the language's base, best first; computed afresh.
    static QList<SpeechVoice> rankedVoices(const QString& language);
    // The language to speak text in; fallback is the caller's speech locale.
    static QString resolveLanguage(const QString& text, const QString& fallback);
    // The voice for an utterance in language; none leaves espeak-ng's default.
    static std::optional<SpeechVoice> systemVoice(const QString& language);
    // The ranked voices, from the cache when the string was ranked before.
    static QCoro::Task<QList<SpeechVoice>> voicesForLanguage(QString language);
    // The ranked voices computed afresh, replacing the cached list.
    static QCoro::Task<QList<SpeechVoice>> loadVoices(QString localeIdentifier);
    // Blocks until the voice listings already started have run on their queue, so that at
    // quit their callers can still be resumed and unwind.
    static void drain();
    // Where the installed voices come from (espeak-ng unless a test sets a list); empties the
    // cache.
    static void setVoiceSource(VoiceSource source);

    // Stops any speech at once.
    virtual void stop();
    // Stops what is being spoken and speaks text whole; returns at once. completion runs once
    // when the text ended or was stopped. A given voiceIdentifier wins over the setting and
    // takes locale as it stands.
    virtual void speak(const QString& text, const QString& locale,
                       const std::optional<QString>& voiceIdentifier = std::nullopt, Completion completion = {});
    // Speaks text and returns when it has ended or was stopped, or when its watchdog gave up:
    // true when it was stopped before its end.
    virtual QCoro::Task<bool> speakAndWait(QString text, QString locale);
    // Starts sentence-by-sentence speech of a reply, stopping any current speech.
    virtual bool beginStreamedSpeech();
    // Queues one sentence of the streamed reply; ignored when no streamed speech is running.
    virtual void speakStreamedSentence(const QString& sentence, const QString& locale);
    // Marks the streamed reply complete and returns when everything queued was spoken (or its
    // watchdog gave up): true when the speech was stopped before its end.
    virtual QCoro::Task<bool> finishStreamedSpeech();

private:
    quint64 speakSystem(const QString& text, const QString& language, const std::optional<QString>& override);
    void speakCloud(const QString& text, const QString& voiceID, const QString& language);
    void utteranceEnded(quint64 id);
    void playbackFinished();
    void ensureCloudWorker();
    QCoro::Task<void> runCloudWorker(CancelToken token);
    void checkCloudStreamEnd();
    void cloudPlaybackFinished();
    QCoro::Task<bool> waitForStreamEnd();
    // Takes the waiter of finishStreamedSpeech out, closes the reply and resumes it.
    void resumeStreamFinish();

    SpeechSynthesizer m_synthesizer;
    PCMPlayer m_player;
    Job m_cloudTask;
    Completion m_completion;
    bool m_streaming = false;
    int m_streamQueueCount = 0;
    std::optional<OneShot<>> m_streamFinish;
    std::optional<QUuid> m_streamFinishID;
    bool m_cloudStreamActive = false;
    QString m_cloudStreamVoice;
    QStringList m_cloudSentences;
    Job m_cloudStreamWorker;
    bool m_cloudPlayerStarted = false;
    bool m_cloudFinishRequested = false;
    bool m_cloudEndSignaled = false;
    bool m_cloudPlaybackDone = false;
    bool m_wasInterrupted = false;
    // Ends are tied to their utterance: a cut-off one never counts for a later speech.
    quint64 m_wholeUtterance = 0;
    QSet<quint64> m_streamUtterances;
};

} // namespace vorlex
