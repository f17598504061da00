#pragma once

#include "platform/speech/SpeechVoice.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <memory>

namespace vorlex {

// Speaks utterances with espeak-ng, one after another on one playback stream, and reports the
// end of each by its id once its last sample has played, so queued sentences join without a
// gap. espeak-ng keeps global state, so every call into it runs on one process-wide queue.
// Main thread.
class SpeechSynthesizer : public QObject {
    Q_OBJECT

public:
    static constexpr int sampleRate = 22050;
    // espeak-ng's own speaking rate, in words a minute.
    static constexpr double defaultRate = 175;

    explicit SpeechSynthesizer(QObject* parent = nullptr);
    ~SpeechSynthesizer() override;

    // Queues text in voice (an identifier from installedVoices; empty for espeak-ng's default)
    // at rate words a minute, and gives the utterance's id.
    quint64 speak(const QString& text, const QString& voice, double rate);
    // An utterance is queued or playing.
    bool isSpeaking() const { return !m_pending.isEmpty(); }
    // Drops the queued utterances and the audio not yet played at once; each is reported
    // cancelled.
    void stop();

    // The installed language voices in espeak-ng's order. An MBROLA voice counts only when
    // the mbrola program and its database are both there: espeak-ng lists them regardless.
    static QList<SpeechVoice> installedVoices();

    // The playback side, shared with the espeak queue that writes to it.
    struct Stream;

Q_SIGNALS:
    void utteranceEnded(quint64 id, bool cancelled);

private:
    void played(quint64 generation, quint64 id);

    std::shared_ptr<Stream> m_stream;
    // Ids not yet reported, oldest first.
    QList<quint64> m_pending;
    quint64 m_nextID = 0;
};

} // namespace vorlex
