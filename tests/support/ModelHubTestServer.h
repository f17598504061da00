#pragma once

#include "support/ProviderTestServer.h"

#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtCore/QString>

#include <functional>
#include <optional>

namespace vorlex::test {

// A model hub on 127.0.0.1 serving repositories from memory through the hub's REST interface:
// the file list of a revision ("/api/models/<repo>/revision/main", with sizes and hashes) and
// the files ("/<repo>/resolve/<commit>/<path>"), honouring "Range: bytes=N-". Tests may change
// what it says: a raw listing body, a status for one file, a connection cut after some bytes,
// a held stream for a file.
class ModelHubTestServer {
public:
    struct Repo {
        QString commit = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
        QMap<QString, QByteArray> files;
        // Given in the listing in place of the file's real hash (a wrong one, for tests).
        QMap<QString, QByteArray> listedHashes;
        std::optional<QByteArray> rawListing;
    };

    ModelHubTestServer();

    // "http://127.0.0.1:<port>".
    QString endpoint() const;
    ProviderTestServer& server() { return m_server; }

    Repo& repo(const QString& id) { return m_repos[id]; }
    // Adds every file of a folder (recursively) to the repository.
    void addFolder(const QString& id, const QString& folder);

    // The next answer for this file: a status with an empty body.
    void failFile(const QString& path, int status) { m_fileStatus[path] = status; }
    // The next answer for this file sends only the first bytes, then cuts the connection.
    void cutFile(const QString& path, qsizetype afterBytes) { m_cutAfter[path] = afterBytes; }
    // The next answer for this file is written by the test through the stream, after a head
    // that gives the file's length.
    void streamFile(const QString& path, std::shared_ptr<ResponseStream> stream) { m_streams[path] = std::move(stream); }

    // The requests for files (not listings) that arrived, as "<path>" or "<path> from <offset>".
    QStringList fileRequests() const;

private:
    ScriptedResponse answer(const ReceivedRequest& request);
    ScriptedResponse listing(const QString& id);

    ProviderTestServer m_server;
    QMap<QString, Repo> m_repos;
    QMap<QString, int> m_fileStatus;
    QMap<QString, qsizetype> m_cutAfter;
    QMap<QString, std::shared_ptr<ResponseStream>> m_streams;
};

} // namespace vorlex::test
