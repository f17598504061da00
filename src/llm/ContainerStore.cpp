/*
 * Loads on-device models and keeps at most one container for reuse. load queues on m_loads,
 * returns the held container when the id matches, and otherwise drops the old one, loads through
 * the runtime and stores the result. Two further locks guard the state: m_mutex covers m_loaded,
 * and a process-wide lock covers the runtime used by stores that have none of their own.
 */
#include "llm/ContainerStore.h"

#include "metrics/Metrics.h"
#include "foundation/AppError.h"
#include "foundation/Clock.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "llm/LocalModelManager.h"
#include "llm/TransformersLoader.h"
#include "runtime/CpuRuntime.h"
#include "runtime/RuntimeError.h"

namespace vorlex {
namespace {

// Guards sharedRuntime(), whose reference may only be used while this is held.
std::mutex& sharedLock()
{
    static std::mutex lock;
    return lock;
}

std::shared_ptr<runtime::LocalRuntime>& sharedRuntime()
{
    static std::shared_ptr<runtime::LocalRuntime> runtime;
    return runtime;
}

} // namespace

LocalClient::ContainerStore::ContainerStore(std::shared_ptr<runtime::LocalRuntime> runtime)
    : m_runtime(std::move(runtime))
{
}

// Affects later loads only; a container that is already held stays in place.
void LocalClient::ContainerStore::setSharedRuntime(std::shared_ptr<runtime::LocalRuntime> runtime)
{
    std::lock_guard lock(sharedLock());
    sharedRuntime() = std::move(runtime);
}

LocalClient::ContainerStore& LocalClient::ContainerStore::shared()
{
    // Without a runtime of its own: it takes the installed one at each load, so a use before
    // the application installed it (dropping a deleted model) changes nothing.
    static ContainerStore* store = new ContainerStore(nullptr);
    // Allocated once and never deleted, so it stays usable while other static objects are
    // destroyed at exit.
    return *store;
}

std::shared_ptr<runtime::LocalRuntime> LocalClient::ContainerStore::runtime() const
{
    if (m_runtime)
        return m_runtime;
    std::lock_guard lock(sharedLock());
    // Made at the first load, not at start: a chat with a cloud model never pays for it.
    if (!sharedRuntime())
        sharedRuntime() = std::make_shared<runtime::CpuRuntime>();
    return sharedRuntime();
}

// Empty while a new model is loading too, because load drops the old one first.
std::optional<QString> LocalClient::ContainerStore::loadedID() const
{
    std::lock_guard lock(m_mutex);
    if (!m_loaded)
        return std::nullopt;
    return m_loaded->first;
}

void LocalClient::ContainerStore::unload(const QString& modelID)
{
    std::lock_guard lock(m_mutex);
    if (m_loaded && m_loaded->first == modelID)
        m_loaded.reset();
}

QCoro::Task<std::shared_ptr<runtime::ModelContainer>> LocalClient::ContainerStore::load(LocalModel model,
                                                                                        CancelToken token)
{
    // Held until the coroutine ends. A second request for the same model waits here and then finds
    // it loaded, instead of loading it again.
    AsyncMutex::Lock turn = co_await m_loads.lock(token);
    // A copy: QCoro moves from what co_return names, and the store keeps its container.
    std::shared_ptr<runtime::ModelContainer> held;
    {
        // m_mutex is held in short scopes and never across a co_await; otherwise loadedID and
        // unload would block for the whole load.
        std::lock_guard lock(m_mutex);
        if (m_loaded && m_loaded->first == model.id)
            held = m_loaded->second;
    }
    if (held)
        co_return held;
    // Looked up before the held model is dropped, so asking for a model that is not on disk leaves
    // the current one loaded.
    const std::optional<QString> folder = LocalModelManager::modelDirectory(model.id);
    if (!folder)
        throw AppError(Localization::shared().format(QStringLiteral("error.local.notDownloaded"), {model.name}));
    {
        std::lock_guard lock(m_mutex);
        // If the load below fails, the store therefore stays empty.
        m_loaded.reset();
    }
    logInfo(QStringLiteral("Yerel model yükleniyor: ") + model.id);
    const Clock::Duration started = Clock::sharedMonotonic();
    auto loader = std::make_shared<const TransformersLoader>();
    const std::shared_ptr<runtime::LocalRuntime> engine = runtime();
    std::shared_ptr<runtime::ModelContainer> container;
    try {
        auto loading = model.vision ? engine->loadVisionModel(*folder, loader) : engine->loadTextModel(*folder, loader);
        container = co_await std::move(loading);
    } catch (...) {
        // Counted, then rethrown, so the caller gets the original error.
        Metrics::shared().increment(Metrics::Counter::perf, QStringLiteral("model_load_failed"));
        throw;
    }
    Metrics::shared().increment(Metrics::Counter::perf, QStringLiteral("model_load_ok"));
    const double seconds = std::chrono::duration<double>(Clock::sharedMonotonic() - started).count();
    Metrics::shared().recordDuration(QStringLiteral("model_load_s"), seconds, {5, 15, 60});
    {
        std::lock_guard lock(m_mutex);
        // Stored only after the load succeeded; the local pointer remains valid for the return.
        m_loaded.emplace(model.id, container);
    }
    logInfo(QStringLiteral("Yerel model hazır: ") + model.id);
    co_return container;
}

} // namespace vorlex
