/*
 * Plays the part of a platform speech analyzer with coroutines whose outcomes are set through
 * plain public fields. The backend answers the availability, locale and asset questions, then
 * makeSession builds a session, copies the current settings into it and keeps a shared pointer to
 * it for the test. In a session, start launches a job that drains the input channel into a vector,
 * and finalizeThroughEndOfInput waits for that job before it closes the result channel. The feeder
 * therefore has to end the input, or finalisation never completes.
 */
#pragma once

#include "foundation/Job.h"
#include "foundation/OneShot.h"
#include "platform/speech/AnalyzerBackend.h"

#include <memory>
#include <optional>
#include <vector>

namespace vorlex::test {

// A speech analyzer run by the test: this desktop has none, so the analyzer engine and the
// dictation service's choice of it are driven through this one. It takes every buffer the
// engine feeds it, gives the results the test sends, and can hold its asset step or its
// finalisation until the test lets them go.
class ScriptedSession : public AnalyzerSession {
public:
    AsyncChannel<AnalyzerResult> results() override { return resultChannel; }
    QCoro::Task<std::optional<double>> bestSampleRate(double) override { co_return best; }
    QCoro::Task<void> start(AsyncChannel<AnalyzerBuffer> input) override
    {
        // Thrown before the flag and the job are set, so a failed start leaves started false and
        // nothing draining the input.
        if (startFailure)
            throw *startFailure;
        started = true;
        m_consumer = Job::start([this, input](CancelToken) mutable -> QCoro::Task<void> {
            while (std::optional<AnalyzerBuffer> buffer = co_await input.next())
                received.push_back(std::move(*buffer));
            inputEnded = true;
        });
        co_return;
    }
    QCoro::Task<void> finalizeThroughEndOfInput() override
    {
        // The job ends when the input channel does, so the count taken next covers every buffer
        // that was fed. It is taken ahead of the hold, so a test can read it while finalisation is
        // still held.
        co_await m_consumer.finished();
        receivedAtFinalize = received.size();
        if (holdFinalize)
            co_await finalizeRelease;
        resultChannel.close();
    }
    QCoro::Task<void> cancelAndFinishNow() override
    {
        // Closes the results at once, without waiting for the input to end or for finalizeRelease.
        cancelledNow = true;
        resultChannel.close();
        co_return;
    }

    size_t framesReceived() const
    {
        size_t frames = 0;
        for (const AnalyzerBuffer& buffer : received)
            frames += buffer.samples.size();
        return frames;
    }

    AsyncChannel<AnalyzerResult> resultChannel;
    std::optional<double> best;
    std::optional<AnalyzerError> startFailure;
    bool holdFinalize = false;
    OneShot<> finalizeRelease;
    bool started = false;
    bool inputEnded = false;
    bool cancelledNow = false;
    std::vector<AnalyzerBuffer> received;
    std::optional<size_t> receivedAtFinalize;

private:
    Job m_consumer;
};

class ScriptedAnalyzerBackend : public AnalyzerBackend {
public:
    bool isAvailable() override { return available; }
    QStringList supportedLocales() override { return locales; }
    QCoro::Task<int> modelStatus(QString locale) override
    {
        statusAsked.push_back(locale);
        co_return status;
    }
    QCoro::Task<void> reserve(QString) override { co_return; }
    QCoro::Task<bool> needsInstallation(QString) override
    {
        // The gate comes first, so a test can still set assetFailure or needsInstall while the
        // engine waits here. With no gate there is no wait.
        if (assetGate)
            co_await *assetGate;
        if (assetFailure)
            throw *assetFailure;
        co_return needsInstall;
    }
    QCoro::Task<void> downloadAndInstall(QString) override
    {
        ++downloads;
        status = installed;
        needsInstall = false;
        co_return;
    }
    std::shared_ptr<AnalyzerSession> makeSession(QString) override
    {
        auto session = std::make_shared<ScriptedSession>();
        // Settings are copied at this moment; a later change to the backend's fields reaches later
        // sessions alone.
        session->best = best;
        session->holdFinalize = holdFinalize;
        if (startFailure)
            session->startFailure = *startFailure;
        sessions.push_back(session);
        return session;
    }

    bool available = true;
    QStringList locales{QStringLiteral("de_DE"), QStringLiteral("en_US")};
    int status = installed;
    bool needsInstall = false;
    std::optional<OneShot<>> assetGate;
    std::optional<AnalyzerError> assetFailure;
    std::optional<AnalyzerError> startFailure;
    std::optional<double> best;
    bool holdFinalize = false;
    int downloads = 0;
    std::vector<QString> statusAsked;
    std::vector<std::shared_ptr<ScriptedSession>> sessions;
};

} // namespace vorlex::test
