#include "platform/speech/AnalyzerBackend.h"

#include <coroutine>

namespace vorlex {
namespace {

AnalyzerError noAnalyzer() { return AnalyzerError(AnalyzerError::Domain::other, 1, QStringLiteral("no speech analyzer")); }

class MissingSession : public AnalyzerSession {
public:
    AsyncChannel<AnalyzerResult> results() override
    {
        AsyncChannel<AnalyzerResult> ended;
        ended.close();
        return ended;
    }
    QCoro::Task<std::optional<double>> bestSampleRate(double) override { co_return std::nullopt; }
    QCoro::Task<void> start(AsyncChannel<AnalyzerBuffer>) override
    {
        co_await std::suspend_never();
        throw noAnalyzer();
    }
    QCoro::Task<void> finalizeThroughEndOfInput() override { co_return; }
    QCoro::Task<void> cancelAndFinishNow() override { co_return; }
};

} // namespace

QCoro::Task<int> UnavailableAnalyzerBackend::modelStatus(QString) { co_return unsupported; }

QCoro::Task<void> UnavailableAnalyzerBackend::reserve(QString) { co_return; }

QCoro::Task<bool> UnavailableAnalyzerBackend::needsInstallation(QString)
{
    co_await std::suspend_never();
    throw noAnalyzer();
}

QCoro::Task<void> UnavailableAnalyzerBackend::downloadAndInstall(QString)
{
    co_await std::suspend_never();
    throw noAnalyzer();
}

std::shared_ptr<AnalyzerSession> UnavailableAnalyzerBackend::makeSession(QString)
{
    return std::make_shared<MissingSession>();
}

} // namespace vorlex
