#include "meetings/WhisperModels.h"

#include "foundation/AppError.h"
#include "foundation/Log.h"
#include "runtime/SafeTensors.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>

#include <algorithm>

namespace vorlex {
namespace {

const QString kIndex = QStringLiteral("model.safetensors.index.json");
const QString kWeights = QStringLiteral("model.safetensors");

bool isWholeWeightFile(const QString& path)
{
    const QFileInfo info(path);
    const std::optional<uint64_t> size = info.isFile() ? runtime::SafeTensorsFile::declaredSize(path) : std::nullopt;
    return size && *size == uint64_t(info.size());
}

// Every weight file a snapshot needs is there and whole.
bool hasWholeWeights(const QDir& snapshot)
{
    if (!QFileInfo(snapshot.filePath(kIndex)).isFile())
        return isWholeWeightFile(snapshot.filePath(kWeights));
    try {
        const QStringList shards = WhisperModels::shardNames(snapshot.filePath(kIndex));
        return !shards.isEmpty() && std::all_of(shards.begin(), shards.end(), [&](const QString& shard) {
            return isWholeWeightFile(snapshot.filePath(shard));
        });
    } catch (const AppError&) {
        return false;
    }
}

} // namespace

std::optional<ModelHub::RepoID> WhisperModels::repository(const QString& modelId)
{
    static const std::pair<QString, QString> table[] = {
        {QStringLiteral("openai_whisper-large-v3-v20240930_turbo_632MB"), QStringLiteral("whisper-large-v3-turbo")},
        {QStringLiteral("openai_whisper-large-v3_947MB"), QStringLiteral("whisper-large-v3")},
        {QStringLiteral("openai_whisper-base"), QStringLiteral("whisper-base")},
    };
    for (const auto& [id, name] : table) {
        if (id == modelId)
            return ModelHub::RepoID{QStringLiteral("openai"), name};
    }
    return std::nullopt;
}

const QStringList& WhisperModels::companionFiles()
{
    static const QStringList files{QStringLiteral("config.json"), QStringLiteral("generation_config.json"),
                                   QStringLiteral("preprocessor_config.json"), QStringLiteral("tokenizer.json")};
    return files;
}

QStringList WhisperModels::shardNames(const QString& indexPath)
{
    QFile file(indexPath);
    // An index of a model's weights is some tens of kilobytes.
    constexpr qint64 kLargestIndex = 16 << 20;
    if (!file.open(QIODevice::ReadOnly) || file.size() > kLargestIndex)
        throw AppError(QStringLiteral("The weight index ") + indexPath + QStringLiteral(" could not be read"));
    const QJsonObject map = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("weight_map")).toObject();
    QStringList shards;
    for (auto it = map.begin(); it != map.end(); ++it) {
        const QString name = it.value().toString();
        // A plain name, which is also a pattern that matches only itself.
        const bool plain = name.endsWith(QStringLiteral(".safetensors")) && !name.startsWith(QLatin1Char('.'))
                           && !name.contains(QRegularExpression(QStringLiteral("[/\\\\*?\\[\\]]")));
        if (!plain)
            throw AppError(QStringLiteral("The weight index names a file that is not allowed: ") + name);
        if (!shards.contains(name))
            shards.append(name);
    }
    if (shards.isEmpty())
        throw AppError(QStringLiteral("The weight index ") + indexPath + QStringLiteral(" names no weight files"));
    return shards;
}

std::optional<QString> WhisperModels::localFolder(const ModelHub& hub, const ModelHub::RepoID& repo)
{
    const QDir snapshots(hub.snapshotsFolder(repo));
    QStringList names = snapshots.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Time);
    for (const QString& name : names) {
        const QDir snapshot(snapshots.filePath(name));
        if (QFileInfo(snapshot.filePath(QStringLiteral("config.json"))).isFile()
            && QFileInfo(snapshot.filePath(QStringLiteral("tokenizer.json"))).isFile() && hasWholeWeights(snapshot))
            return snapshot.path();
    }
    return std::nullopt;
}

QCoro::Task<QString> WhisperModels::prepare(ModelHub& hub, QString modelId, CancelToken token)
{
    const std::optional<ModelHub::RepoID> repo = repository(modelId);
    if (!repo)
        throw AppError(QStringLiteral("No Whisper model has the id ") + modelId);
    if (const std::optional<QString> folder = localFolder(hub, *repo))
        co_return *folder;
    logInfo(QStringLiteral("Whisper modeli indiriliyor: ") + repo->text());
    // The weights first: a repository without safetensors ends here, before anything is fetched.
    ModelHub::DownloadOptions options;
    options.patterns = {kIndex, kWeights};
    QString folder = co_await hub.snapshotDownload(*repo, options, {}, token);
    options.patterns = companionFiles();
    if (QFileInfo(QDir(folder).filePath(kIndex)).isFile())
        options.patterns += shardNames(QDir(folder).filePath(kIndex));
    folder = co_await hub.snapshotDownload(*repo, options, {}, token);
    // Weights that are not whole are left to the loader, which names the fault.
    const QDir snapshot(folder);
    for (const QString& required : {QStringLiteral("config.json"), QStringLiteral("tokenizer.json")}) {
        if (!QFileInfo(snapshot.filePath(required)).isFile())
            throw AppError(repo->text() + QStringLiteral(" has no ") + required);
    }
    co_return folder;
}

} // namespace vorlex
