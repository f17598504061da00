#pragma once

#include "foundation/AsyncChannel.h"
#include "foundation/Job.h"
#include "platform/audio/AudioInput.h"
#include "platform/speech/AnalyzerBackend.h"
#include "voice/TranscriptionEngine.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <chrono>
#include <memory>
#include <optional>

namespace vorlex {

class Resampler;

// The dictation engine over the system's speech analyzer (AnalyzerBackend): captures the
// default input itself, feeds it to the analyzer through a pump job (converted to the
// analyzer's best rate) and builds the transcript from final and volatile results. Audio
// captured while the language model is still being set up queues and is fed afterwards.
// Main thread; the capture thread only pushes copies of its blocks and posts levels.
class SpeechAnalyzerRecognizer : public QObject, public TranscriptionEngine {
    Q_OBJECT

public:
    // How long a stop waits for the analyzer's last results.
    static constexpr std::chrono::milliseconds stopLimit{3000};

    explicit SpeechAnalyzerRecognizer(std::shared_ptr<AnalyzerBackend> backend, QObject* parent = nullptr);
    ~SpeechAnalyzerRecognizer() override;

    QString engineName() const override { return QStringLiteral("SpeechAnalyzer"); }
    QString latestTranscript() const override { return m_latestTranscript; }
    bool isLive() const override { return true; }
    std::optional<QString> lastErrorMessage() const override { return m_lastErrorMessage; }
    void setOnPartial(std::function<void(const QString&)> callback) override { m_onPartial = std::move(callback); }
    void setOnLevel(std::function<void(float)> callback) override { m_onLevel = std::move(callback); }

    // Throws AppError: "error.speech.newEngineUnsupported" when the analyzer is unavailable,
    // "error.speech.noMicInput" or "error.speech.engineStart". A model that cannot be set up
    // fails the run later, through lastErrorMessage.
    void start(const QString& localeIdentifier) override;
    // Feeds what was captured, finalises and gives the transcript; within stopLimit.
    QCoro::Task<QString> stop() override;
    void cancel() override;

    bool isRunning() const { return m_isRunning; }

    // The model status code of the locale (AnalyzerBackend::unsupported ... installed).
    static QCoro::Task<int> modelStatus(std::shared_ptr<AnalyzerBackend> backend, QString localeIdentifier);
    // Installs the locale's model. Throws AppError "error.speech.newEngineNoLocale" for a
    // locale the analyzer does not support, and the backend's own errors as they are.
    static QCoro::Task<void> installModel(std::shared_ptr<AnalyzerBackend> backend, QString localeIdentifier);
    // The supported locale that identifier names, "-" and "_" alike and in any case.
    static std::optional<QString> matchLocale(const QStringList& supported, const QString& identifier);
    // The frames an output buffer gets for converting frames at bufferRate to targetRate.
    static qsizetype conversionCapacity(double targetRate, double bufferRate, qsizetype frames);
    // buffer converted to converter's output rate; nothing when that gives no frames.
    static std::optional<AnalyzerBuffer> convert(Resampler& converter, const AnalyzerBuffer& buffer);

private:
    static QCoro::Task<void> pump(QPointer<SpeechAnalyzerRecognizer> self, std::shared_ptr<AnalyzerBackend> backend,
                                  qint64 generation, double inputRate, AsyncChannel<AnalyzerBuffer> chunks,
                                  QString locale, CancelToken token);
    static QCoro::Task<void> takeResults(QPointer<SpeechAnalyzerRecognizer> self, qint64 generation,
                                         AsyncChannel<AnalyzerResult> results, CancelToken token);
    static QCoro::Task<void> finalise(QPointer<SpeechAnalyzerRecognizer> self, qint64 generation, CancelToken token);
    static QCoro::Task<void> assetStep(AnalyzerBackend& backend, QString locale);
    void startFailure(qint64 generation, const std::exception_ptr& error);
    void apply(const AnalyzerResult& result);
    void stopCapture();
    void teardown();
    void levelArrived(qint64 generation, float level);

    std::shared_ptr<AnalyzerBackend> m_backend;
    AudioInput m_engine;
    std::shared_ptr<AnalyzerSession> m_analyzer;
    std::optional<AsyncChannel<AnalyzerBuffer>> m_rawContinuation;
    std::optional<AsyncChannel<AnalyzerBuffer>> m_inputContinuation;
    Job m_pumpTask;
    Job m_resultsTask;
    QString m_finalizedText;
    QString m_volatileText;
    bool m_isRunning = false;
    QString m_latestTranscript;
    std::optional<QString> m_lastErrorMessage;
    qint64 m_generation = 0;
    std::function<void(const QString&)> m_onPartial;
    std::function<void(float)> m_onLevel;
};

} // namespace vorlex
