#pragma once

#include "foundation/CancelToken.h"

#include <QCoro/QCoroTask>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <optional>

namespace vorlex {

// The model hub's client: repository ids, the local cache of snapshots, and the download of a
// repository's files at a revision over the hub's public REST interface. The cache, under a
// root folder, holds per repository "models--owner--name" with
//   snapshots/<commit>/…      the finished files of each fetched revision
//   complete/<commit>         a marker written once every file of that revision is in place
//   incomplete/<commit>/….part files still arriving, resumed by the next download
// so a snapshot folder never holds a half-written file. Transfers run on the hub's own thread.
class ModelHub {
public:
    struct RepoID {
        QString owner;
        QString name;
        QString text() const { return owner + QLatin1Char('/') + name; }
    };

    struct DownloadOptions {
        QString revision = QStringLiteral("main");
        QStringList patterns{QStringLiteral("*.safetensors"), QStringLiteral("*.json"), QStringLiteral("*.jinja")};
        int maxConcurrentFiles = 8;
    };

    // The overall fraction done, 0 to 1, on the thread that started the download; at most ten
    // reports a second, the first (0) and the last (1) always, and never less than the one
    // before. It stays at 0 until the size of every file is known.
    using ProgressHandler = std::function<void(double fraction)>;

    // The settings key of the hub's address; when empty, HF_ENDPOINT, else the public hub.
    static inline const QString kEndpointSetting = QStringLiteral("modelHubEndpoint");

    // root: the cache folder, read on every use (its location follows the environment).
    explicit ModelHub(std::function<QString()> root);

    // Split at the first "/", empty parts dropped; exactly owner and name, else none.
    static std::optional<RepoID> parse(const QString& id);

    QString cacheRoot() const { return m_root(); }
    QString repositoryFolder(const RepoID& repo) const;
    QString snapshotsFolder(const RepoID& repo) const;

    // A snapshot folder holds a usable model: our marker for it exists, or config.json and every
    // weight file that model.safetensors.index.json names (model.safetensors without an index)
    // are there, each as long as its header says; at least one weight file either way.
    static bool isCompleteSnapshot(const QString& snapshotFolder);

    // The hub's address in use now.
    static QString endpoint();

    // Fetches the repository's files that match a pattern into the cache and returns the
    // snapshot folder. Files already complete are kept, partial ones resumed. Throws AppError
    // with a text naming the cause, CancelledError when token is cancelled.
    QCoro::Task<QString> snapshotDownload(RepoID repo, DownloadOptions options, ProgressHandler progress,
                                          CancelToken token);

private:
    std::function<QString()> m_root;
};

} // namespace vorlex
