#include "app/portability/StorePauses.h"

#include "foundation/OneShot.h"
#include "foundation/SerialQueue.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace vorlex {
namespace {

struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool held = false;
};

QCoro::Task<void> holdQueue(std::shared_ptr<Gate> gate, SerialQueue& queue)
{
    {
        std::lock_guard lock(gate->mutex);
        gate->held = true;
    }
    OneShot<> reached;
    queue.post([gate, reached]() mutable {
        reached.resume();
        std::unique_lock lock(gate->mutex);
        gate->opened.wait(lock, [&] { return !gate->held; });
    });
    co_await reached;
}

} // namespace

StorePauses& StorePauses::shared()
{
    static StorePauses pauses;
    return pauses;
}

void StorePauses::add(Hook hook) { m_hooks.push_back(std::move(hook)); }

QCoro::Task<void> StorePauses::pauseAll()
{
    if (m_paused)
        co_return;
    m_paused = true;
    for (const Hook& hook : m_hooks)
        co_await hook.pause();
}

void StorePauses::resumeAll()
{
    if (!m_paused)
        return;
    m_paused = false;
    for (auto hook = m_hooks.rbegin(); hook != m_hooks.rend(); ++hook)
        hook->resume();
}

StorePauses::Hook StorePauses::holdingQueue(SerialQueue& queue)
{
    auto gate = std::make_shared<Gate>();
    Hook hook;
    hook.pause = [gate, &queue] { return holdQueue(gate, queue); };
    hook.resume = [gate] {
        {
            std::lock_guard lock(gate->mutex);
            gate->held = false;
        }
        gate->opened.notify_all();
    };
    return hook;
}

} // namespace vorlex
