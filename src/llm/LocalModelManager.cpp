/*
 * Keeps one state for each model and moves it between downloading, downloaded and not downloaded.
 * download() starts a job on the ModelHub, whose progress and end come back through setState();
 * refreshStates() and cancel() take the state from disk instead. A generation number per model
 * decides whether a job may still report: download() and cancel() both raise it, so a job they
 * replaced is ignored. The static disk checks use no member state, and the rest shares the hashes
 * without a lock and belongs to one thread.
 */
#include "llm/LocalModelManager.h"

#include "foundation/AppError.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "llm/ContainerStore.h"
#include "llm/LocalModel.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>

#include <algorithm>

namespace vorlex {

// The states are filled from disk right away, so state() gives real answers for catalogue models
// as soon as the object exists.
LocalModelManager::LocalModelManager(QObject* parent) : QObject(parent) { refreshStates(); }

LocalModelManager& LocalModelManager::shared()
{
    // Allocated once and not deleted, so no destructor runs at process exit while jobs may still
    // refer to it.
    static LocalModelManager* manager = new LocalModelManager();
    return *manager;
}

QString LocalModelManager::modelsRoot() { return Paths::dataDir() + QStringLiteral("/Models"); }

ModelHub& LocalModelManager::hub()
{
    // The hub gets a function, not a path, so modelsRoot() is evaluated again whenever the hub
    // needs the folder.
    static ModelHub* hub = new ModelHub([] { return modelsRoot(); });
    return *hub;
}

std::optional<QString> LocalModelManager::modelDirectory(const QString& modelID)
{
    const std::optional<ModelHub::RepoID> repo = ModelHub::parse(modelID);
    if (!repo)
        return std::nullopt;
    const QDir snapshots(hub().snapshotsFolder(*repo));
    if (!snapshots.exists())
        return std::nullopt;
    QStringList names = snapshots.entryList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot);
    // Folders are tried in descending order of their names, and an incomplete one is passed over:
    // with "b2" cut short and "a7" complete, the result is "a7".
    std::sort(names.begin(), names.end(), std::greater<QString>());
    for (const QString& name : names) {
        const QString folder = snapshots.filePath(name);
        if (QFileInfo(folder).isDir() && ModelHub::isCompleteSnapshot(folder))
            return folder;
    }
    return std::nullopt;
}

LocalModelManager::ModelState LocalModelManager::diskState(const QString& modelID)
{
    const std::optional<ModelHub::RepoID> repo = ModelHub::parse(modelID);
    if (!repo)
        return ModelState::notDownloaded();
    // The size covers the whole repository folder, with partial files and all snapshots, so a
    // download that was broken off shows how many bytes it left behind.
    const QString folder = hub().repositoryFolder(*repo);
    if (modelDirectory(modelID))
        return ModelState::downloaded(directorySize(folder));
    return ModelState::notDownloaded(directorySize(folder));
}

int64_t LocalModelManager::directorySize(const QString& folder)
{
    int64_t total = 0;
    // Links are left out both by the filter and by the test below, so a file that is also
    // reachable through a link is not counted twice.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        if (info.isFile() && !info.isSymLink())
            total += info.size();
    }
    return total;
}

LocalModelManager::ModelState LocalModelManager::state(const QString& modelID) const
{
    // An id without an entry, such as one outside the catalogue that was never downloaded here,
    // reads as not downloaded with 0 bytes.
    return m_states.value(modelID, ModelState::notDownloaded());
}

void LocalModelManager::setState(const QString& modelID, ModelState state)
{
    m_states.insert(modelID, state);
    Q_EMIT statesChanged();
}

void LocalModelManager::setLastError(const QString& modelID, std::optional<QString> text)
{
    // Without a text the entry is cleared, and the signal is sent only if there was one to clear.
    if (text)
        m_lastError.insert(modelID, *text);
    else if (!m_lastError.remove(modelID))
        return;
    Q_EMIT lastErrorChanged();
}

bool LocalModelManager::isCurrent(const QString& modelID, int generation) const
{
    // An id without an entry counts as generation 0; download() hands out numbers from 1 up.
    return m_downloadGeneration.value(modelID, 0) == generation;
}

void LocalModelManager::refreshStates()
{
    for (const LocalModel& model : LocalModel::catalogue()) {
        // A running download owns its state; reading the disk here would replace its progress with
        // "not downloaded" until the next report.
        if (state(model.id).kind() == ModelState::Kind::downloading)
            continue;
        setState(model.id, diskState(model.id));
    }
}

void LocalModelManager::reportProgress(const QString& modelID, int generation, double fraction)
{
    if (isCurrent(modelID, generation))
        setState(modelID, ModelState::downloading(fraction));
}

void LocalModelManager::download(const QString& modelID)
{
    if (state(modelID).kind() == ModelState::Kind::downloading)
        return;
    const std::optional<ModelHub::RepoID> repo = ModelHub::parse(modelID);
    if (!repo) {
        logError(QStringLiteral("Geçersiz model kimliği: ") + modelID);
        return;
    }
    // Set before the job starts, so a second call for the same model returns at the check above.
    setState(modelID, ModelState::downloading(0));
    setLastError(modelID, std::nullopt);
    logInfo(QStringLiteral("Model indirmesi başladı: ") + modelID);
    const int generation = m_downloadGeneration.value(modelID, 0) + 1;
    m_downloadGeneration.insert(modelID, generation);

    // The job can outlive the manager; the QPointer turns null when the manager is destroyed, and
    // both the progress handler and the end of the job test it.
    QPointer<LocalModelManager> self(this);
    const ModelHub::RepoID target = *repo;
    m_downloadTasks.insert(modelID, Job::start([self, modelID, generation, target](CancelToken token) -> QCoro::Task<void> {
        auto progress = [self, modelID, generation](double fraction) {
            if (self)
                self->reportProgress(modelID, generation, fraction);
        };
        // The exception is kept rather than handled in the catch block, so success and failure
        // pass through the same generation check and the same reading of the disk.
        std::exception_ptr failure;
        try {
            auto fetching = hub().snapshotDownload(target, ModelHub::DownloadOptions{}, progress, token);
            co_await std::move(fetching);
        } catch (...) {
            failure = std::current_exception();
        }
        // After cancel() or a newer download the state belongs to someone else, so this job leaves
        // without touching state, error or task.
        if (!self || !self->isCurrent(modelID, generation))
            co_return;
        // Read from disk even after a failure: the bytes kept for resuming then appear in the
        // state.
        self->setState(modelID, diskState(modelID));
        if (!failure) {
            logInfo(QStringLiteral("Model indirildi: ") + modelID);
            self->m_downloadTasks.remove(modelID);
        } else if (isCancellation(failure)) {
            logInfo(QStringLiteral("Model indirmesi iptal edildi: ") + modelID);
        } else {
            const QString text = errorDescription(failure);
            self->setLastError(modelID, text);
            logError(QStringLiteral("Model indirilemedi (") + modelID + QStringLiteral("): ") + text);
            self->m_downloadTasks.remove(modelID);
        }
    }));
}

void LocalModelManager::cancel(const QString& modelID)
{
    if (auto it = m_downloadTasks.find(modelID); it != m_downloadTasks.end())
        it->cancel();
    m_downloadTasks.remove(modelID);
    // Raising the number cuts off the old job at once, although it may still be winding down: if
    // it holds 1 and the entry becomes 2, its late progress and its ending are dropped. The next
    // download gets 3.
    m_downloadGeneration.insert(modelID, m_downloadGeneration.value(modelID, 0) + 1);
    setState(modelID, diskState(modelID));
}

void LocalModelManager::deleteModel(const QString& modelID)
{
    const std::optional<ModelHub::RepoID> repo = ModelHub::parse(modelID);
    if (!repo)
        return;
    // Letting go of the container only drops a reference under the store's lock: it never
    // waits for a load, so it runs right here.
    LocalClient::ContainerStore::shared().unload(modelID);
    // This takes snapshots, partial files and completion markers together. A marker left behind
    // could make a later, half-filled snapshot of the same revision pass as complete.
    QDir(hub().repositoryFolder(*repo)).removeRecursively();
    setState(modelID, ModelState::notDownloaded());
    logInfo(QStringLiteral("Model silindi: ") + modelID);
}

} // namespace vorlex
