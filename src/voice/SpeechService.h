#pragma once

#include "platform/speech/AnalyzerBackend.h"
#include "voice/SpeechEngineChoice.h"
#include "voice/SpeechRecognizer.h"
#include "voice/TranscriptionEngine.h"

#include <QCoro/QCoroTask>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>

namespace vorlex {

// Where the dictation service gets its engines.
struct SpeechEngineFactory {
    // The classic engine, made once with the service.
    std::function<std::shared_ptr<SpeechRecognizer>()> classic;
    // The speech analyzer; with none, no analyzer engine is ever made.
    std::shared_ptr<AnalyzerBackend> analyzer;
    // The cloud engine, made the first time it is chosen. While there is none, the cloud
    // choice reads as automatic, as it does without an OpenAI key.
    std::function<std::shared_ptr<TranscriptionEngine>()> cloud;

    // This desktop's: pocketsphinx, an analyzer backend that is unavailable, OpenAI's cloud
    // dictation.
    static SpeechEngineFactory platform();
};

// The one front of speech-to-text: picks the engine of every run from the "speechEngine"
// setting and the analyzer's readiness, falls back to the classic engine when another cannot
// start, prepares the analyzer's language model in the background, and keeps a slow stop of an
// old run from disturbing a newer one. Main thread.
class SpeechService : public QObject {
    Q_OBJECT

public:
    explicit SpeechService(QObject* parent = nullptr);
    explicit SpeechService(SpeechEngineFactory factory, QObject* parent = nullptr);
    ~SpeechService() override;

    // Set by the shell: the active engine's partial transcripts and input levels.
    std::function<void(const QString&)> onPartial;
    std::function<void(float)> onLevel;
    // The next runs' text stays out of the engines' logs (a password field is dictated into).
    bool concealTranscript = false;

    // Throws the chosen engine's AppError (the classic engine's after a fall-back).
    void start(const QString& localeIdentifier);
    // The final text of the active run; empty at once when none is active.
    QCoro::Task<QString> stop();
    // Cancels the active run and keeps its last error message.
    void cancel();
    // Starts the prepare job for the locale unless one is running (then it returns at once);
    // the task ends with the job. Never throws.
    QCoro::Task<void> prepare(QString localeIdentifier);

    // The engine of the current run; null between runs.
    TranscriptionEngine* active() const { return m_active.get(); }
    std::optional<QString> lastErrorMessage() const { return m_lastErrorMessage; }
    // A prepare job is running. Only prepare sets and clears it.
    bool preparing() const { return m_preparing; }
    bool analyzerReady() const { return m_analyzerReady; }
    std::optional<QString> preparedLocale() const { return m_preparedLocale; }

private:
    SpeechEngineChoice choice() const;
    std::shared_ptr<TranscriptionEngine> modernEngine();
    void forwardInto(TranscriptionEngine& engine);
    static QCoro::Task<void> prepareJob(QPointer<SpeechService> self, QString localeIdentifier);

    SpeechEngineFactory m_factory;
    std::shared_ptr<SpeechRecognizer> m_classic;
    std::shared_ptr<TranscriptionEngine> m_modern;
    std::shared_ptr<TranscriptionEngine> m_cloud;
    std::shared_ptr<TranscriptionEngine> m_active;
    qint64 m_sessionToken = 0;
    bool m_analyzerReady = false;
    std::optional<QString> m_preparedLocale;
    bool m_preparing = false;
    std::optional<QString> m_lastErrorMessage;
};

} // namespace vorlex
