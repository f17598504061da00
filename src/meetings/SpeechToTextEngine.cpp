#include "meetings/SpeechToTextEngine.h"

#include "foundation/AppError.h"
#include "foundation/Permissions.h"
#include "llm/LocalModelManager.h"
#include "meetings/PocketsphinxEngine.h"
#include "meetings/WhisperEngine.h"
#include "meetings/WhisperModels.h"

#include <QCoro/QCoroTask>

namespace vorlex {
namespace {

// QCoro::waitFor never returns when the awaited task throws (its loop is not told to quit):
// the task's failure is caught here and thrown again after the wait.
QCoro::Task<std::optional<QString>> catching(QCoro::Task<QString> task, std::exception_ptr& error)
{
    try {
        co_return co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    co_return std::nullopt;
}

} // namespace

std::unique_ptr<SpeechToTextEngine> makeSpeechToTextEngine(const QString& modelId)
{
    if (qEnvironmentVariable("VORLEX_MEETING_ENGINE") == QLatin1String("pocketsphinx")) {
        const std::optional<QString> folder = Permissions::speechModelFolder();
        if (!folder)
            throw AppError(QStringLiteral("the en-US pocketsphinx model is not installed (pocketsphinx-en-us)"));
        return std::make_unique<PocketsphinxEngine>(*folder);
    }
    // The transcriber makes its engine on its own queue, whose event loop the download runs in.
    std::exception_ptr error;
    const std::optional<QString> folder = QCoro::waitFor(catching(WhisperModels::prepare(LocalModelManager::hub(), modelId), error));
    if (error)
        std::rethrow_exception(error);
    return std::make_unique<WhisperEngine>(*folder);
}

} // namespace vorlex
