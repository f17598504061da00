#pragma once

#include "foundation/AsyncChannel.h"

#include <QCoro/QCoroTask>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace vorlex {

// A failure of the speech analyzer; the engine tells a network failure (a model download)
// from the rest and shows the code of the rest.
class AnalyzerError : public std::exception {
public:
    enum class Domain { network, other };

    AnalyzerError(Domain domain, int code, QString description)
        : m_domain(domain), m_code(code), m_description(std::move(description)), m_utf8(m_description.toUtf8())
    {
    }

    Domain domain() const { return m_domain; }
    int code() const { return m_code; }
    const QString& description() const { return m_description; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    Domain m_domain;
    int m_code;
    QString m_description;
    QByteArray m_utf8;
};

// One buffer of mono audio for the analyzer.
struct AnalyzerBuffer {
    double sampleRate = 0;
    std::vector<float> samples;
};

// One result of the transcriber: volatile ones are replaced by the next, final ones stay.
struct AnalyzerResult {
    QString text;
    bool isFinal = false;
};

// One run's transcriber and analyzer, made for one locale. Main thread.
class AnalyzerSession {
public:
    virtual ~AnalyzerSession() = default;

    // The transcriber's results in order; the channel ends when the analysis has finished, or
    // fails with AnalyzerError.
    virtual AsyncChannel<AnalyzerResult> results() = 0;
    // The sample rate the analyzer takes best for input at inputRate; nothing: the input's own.
    virtual QCoro::Task<std::optional<double>> bestSampleRate(double inputRate) = 0;
    // Starts analysing what input carries until it ends. Throws AnalyzerError.
    virtual QCoro::Task<void> start(AsyncChannel<AnalyzerBuffer> input) = 0;
    // Finishes the analysis through the end of its input: the last results come, then the end.
    virtual QCoro::Task<void> finalizeThroughEndOfInput() = 0;
    // Drops what is still being analysed and ends the results now.
    virtual QCoro::Task<void> cancelAndFinishNow() = 0;
};

// The system's speech analyzer with its on-device language models. Any thread may ask the
// type-level questions; sessions live on the main thread.
class AnalyzerBackend {
public:
    // Model status codes.
    static constexpr int unsupported = 0;
    static constexpr int supported = 1;
    static constexpr int downloading = 2;
    static constexpr int installed = 3;

    virtual ~AnalyzerBackend() = default;

    virtual bool isAvailable() = 0;
    // Locale identifiers as the analyzer spells them ("en_US").
    virtual QStringList supportedLocales() = 0;
    // The status code of the language model for a supported locale.
    virtual QCoro::Task<int> modelStatus(QString locale) = 0;
    // Keeps the locale's model from being removed; failures are the caller's to ignore.
    virtual QCoro::Task<void> reserve(QString locale) = 0;
    // Whether the locale's model still has to be installed. Throws AnalyzerError.
    virtual QCoro::Task<bool> needsInstallation(QString locale) = 0;
    // Downloads and installs it. Throws AnalyzerError.
    virtual QCoro::Task<void> downloadAndInstall(QString locale) = 0;
    virtual std::shared_ptr<AnalyzerSession> makeSession(QString locale) = 0;
};

// The Linux desktop has no speech analyzer: this one is unavailable, supports no locale and
// installs nothing, so the dictation service keeps to the classic engine.
class UnavailableAnalyzerBackend : public AnalyzerBackend {
public:
    bool isAvailable() override { return false; }
    QStringList supportedLocales() override { return {}; }
    QCoro::Task<int> modelStatus(QString locale) override;
    QCoro::Task<void> reserve(QString locale) override;
    QCoro::Task<bool> needsInstallation(QString locale) override;
    QCoro::Task<void> downloadAndInstall(QString locale) override;
    std::shared_ptr<AnalyzerSession> makeSession(QString locale) override;
};

} // namespace vorlex
