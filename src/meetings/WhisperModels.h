#pragma once

#include "foundation/CancelToken.h"
#include "llm/ModelHub.h"

#include <QCoro/QCoroTask>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace vorlex {

// The checkpoints behind the transcriber's model ids: the hub's transformers-format Whisper
// repositories, fetched by exact file names only, so that no pattern can bring in a pickled
// checkpoint (which runs code when loaded) or a second copy of the weights in another
// precision. Every file is checked against the hash the hub lists (ModelHub does that).
class WhisperModels {
public:
    // "openai/whisper-large-v3-turbo" for "openai_whisper-large-v3-v20240930_turbo_632MB" and so
    // on; none for an id outside the table.
    static std::optional<ModelHub::RepoID> repository(const QString& modelId);

    // What the engine reads beside the weights.
    static const QStringList& companionFiles();

    // The newest snapshot of repo in the hub's cache that holds config.json, tokenizer.json and
    // whole safetensors weights (model.safetensors, or every shard its index names).
    static std::optional<QString> localFolder(const ModelHub& hub, const ModelHub::RepoID& repo);

    // The shard names of a model.safetensors.index.json, each a plain file name ending in
    // ".safetensors"; throws AppError for an index that names anything else.
    static QStringList shardNames(const QString& indexPath);

    // The folder of the model for modelId: the one on disk, else downloaded. Throws AppError
    // naming the cause (an unknown id, a repository without safetensors weights, the hub's).
    static QCoro::Task<QString> prepare(ModelHub& hub, QString modelId, CancelToken token = {});
};

} // namespace vorlex
