#pragma once

#include "foundation/AsyncMutex.h"
#include "llm/LocalClient.h"
#include "llm/LocalModel.h"
#include "runtime/LocalRuntime.h"

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace vorlex {

// The one place that holds a loaded on-device model: every on-device client gets its
// container here, the same one for the same model, and only one model is held at a time (the
// previous one is let go before the next load starts). Loads run one at a time; asking for
// another model while one loads waits for it, so two models are never loading at once.
class LocalClient::ContainerStore {
public:
    class TransformersLoader;

    explicit ContainerStore(std::shared_ptr<runtime::LocalRuntime> runtime);

    // Over the runtime given to setSharedRuntime, else the CPU runtime made at the first load.
    static ContainerStore& shared();
    // Another runtime for every later load.
    static void setSharedRuntime(std::shared_ptr<runtime::LocalRuntime> runtime);

    // The container of a downloaded model: AppError "error.local.notDownloaded" with its name
    // when it is not on disk; the runtime's and the tokenizer's errors unchanged.
    QCoro::Task<std::shared_ptr<runtime::ModelContainer>> load(LocalModel model, CancelToken token = {});
    // Lets go of the container when it is this model's; a session that still uses it keeps it.
    void unload(const QString& modelID);

    std::optional<QString> loadedID() const;

private:
    std::shared_ptr<runtime::LocalRuntime> runtime() const;

    std::shared_ptr<runtime::LocalRuntime> m_runtime;
    AsyncMutex m_loads;
    mutable std::mutex m_mutex;
    std::optional<std::pair<QString, std::shared_ptr<runtime::ModelContainer>>> m_loaded;
};

} // namespace vorlex
