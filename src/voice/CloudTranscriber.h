#pragma once

#include "foundation/CancelToken.h"
#include "foundation/Job.h"
#include "foundation/OneShot.h"
#include "voice/MicrophoneTap.h"
#include "voice/PCMRecorder.h"
#include "voice/RealtimeSocket.h"
#include "voice/TranscriptionEngine.h"

#include <QtCore/QObject>

#include <chrono>
#include <memory>
#include <optional>

namespace vorlex {

// The cloud dictation engine, with the user's own OpenAI key. Streaming runs
// ("gpt-live-transcribe") send every microphone chunk at once over the realtime transcription
// WebSocket and show partial text; stopping commits the audio and waits a little for the final
// text. Batch runs ("gpt-transcribe") only record and, at stop, upload one WAV file. Main
// thread; the capture thread only encodes a chunk and queues it, or appends it to the recorder.
class CloudTranscriber : public QObject, public TranscriptionEngine {
    Q_OBJECT

public:
    enum class Mode { streaming, batch };

    // How long a streaming stop waits for the final text after the commit.
    static constexpr std::chrono::milliseconds finalWait{4000};
    static constexpr int streamingRate = 24000;
    static constexpr int batchRate = 16000;
    // The most of an upload's reply that is read.
    static constexpr qsizetype replyLimit = qsizetype(1) << 20;

    // recordingLimit caps a batch run's recording, in bytes.
    explicit CloudTranscriber(qsizetype recordingLimit = PCMRecorder::limit, QObject* parent = nullptr);
    ~CloudTranscriber() override;

    QString engineName() const override { return QStringLiteral("OpenAI ") + m_model; }
    QString latestTranscript() const override { return m_latestTranscript; }
    bool isLive() const override { return m_mode == Mode::streaming; }
    std::optional<QString> lastErrorMessage() const override { return m_lastErrorMessage; }
    void setConcealsTranscript(bool conceal) override { m_concealsTranscript = conceal; }
    void setOnPartial(std::function<void(const QString&)> callback) override { m_onPartial = std::move(callback); }
    void setOnLevel(std::function<void(float)> callback) override { m_onLevel = std::move(callback); }

    // Throws AppError "error.speech.cloudNoKey" without a key (nothing changes then), the
    // endpoint's error, or the microphone's.
    void start(const QString& localeIdentifier) override;
    QCoro::Task<QString> stop() override;
    void cancel() override;

    Mode mode() const { return m_mode; }
    bool isRunning() const { return m_isRunning; }

    // The two-letter language code of a locale ("en_US" → "en"), if its first part is one.
    static std::optional<QString> languageCode(const QString& locale);
    // The message that carries one chunk of audio.
    static QString appendMessage(const QByteArray& chunk);
    // The multipart form of an upload, its boundary "vorlex-" and a fresh UUID.
    static QByteArray uploadBody(const QByteArray& wav, const QString& model, const std::optional<QString>& language,
                                 const QByteArray& boundary);

private:
    void startStreaming(const QString& key);
    void startBatch();
    void forwardLevels();
    void handleEvent(const JSONValue& event, qint64 generation);
    void socketFailed(const QString& message, bool sending, qint64 generation);
    void fail(const QString& message, qint64 generation);
    void queue(const QString& text);
    void resolveFinal(const QString& text);
    OneShot<QString> startFinalWait(qint64 generation);
    void teardown();
    QCoro::Task<QString> finishBatch(qint64 generation);
    static QCoro::Task<QString> upload(QByteArray wav, QString key, QString model, QString locale, CancelToken token);
    void logFinished(const QString& prefix, const QString& text);

    Mode m_mode = Mode::streaming;
    QString m_model = QStringLiteral("gpt-live-transcribe");
    MicrophoneTap m_microphone;
    std::shared_ptr<PCMRecorder> m_recorder;
    QString m_locale;
    std::shared_ptr<RealtimeSocket> m_socket;
    QString m_latestTranscript;
    bool m_isRunning = false;
    std::optional<QString> m_lastErrorMessage;
    qint64 m_generation = 0;
    std::optional<OneShot<QString>> m_finalContinuation;
    Job m_timeoutTask;
    bool m_hasFinalResult = false;
    Job m_uploadTask;
    bool m_concealsTranscript = false;
    std::function<void(const QString&)> m_onPartial;
    std::function<void(float)> m_onLevel;
};

} // namespace vorlex
