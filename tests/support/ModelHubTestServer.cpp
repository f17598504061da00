#include "support/ModelHubTestServer.h"

#include "foundation/JSONValue.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QUrl>

namespace vorlex::test {

ModelHubTestServer::ModelHubTestServer()
{
    m_server.setHandler([this](const ReceivedRequest& request) { return answer(request); });
}

QString ModelHubTestServer::endpoint() const
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(m_server.port());
}

void ModelHubTestServer::addFolder(const QString& id, const QString& folder)
{
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            repo(id).files[QDir(folder).relativeFilePath(path)] = file.readAll();
    }
}

QStringList ModelHubTestServer::fileRequests() const
{
    QStringList out;
    for (const ReceivedRequest& request : m_server.requests()) {
        const qsizetype at = request.path.indexOf("/resolve/");
        if (at < 0)
            continue;
        const QByteArray rest = request.path.mid(at + 9);
        QString path = QUrl::fromPercentEncoding(rest.mid(rest.indexOf('/') + 1));
        const QByteArray range = request.header("Range");
        if (!range.isEmpty())
            path += QStringLiteral(" from ") + QString::fromLatin1(range.mid(6, range.size() - 7));
        out.push_back(path);
    }
    return out;
}

ScriptedResponse ModelHubTestServer::listing(const QString& id)
{
    const Repo& r = m_repos[id];
    if (r.rawListing)
        return ScriptedResponse::json(200, *r.rawListing);
    JSONValue::Array siblings;
    for (auto it = r.files.begin(); it != r.files.end(); ++it) {
        JSONValue::Object entry;
        entry.insert_or_assign("rfilename", JSONValue(it.key()));
        entry.insert_or_assign("size", JSONValue(qint64(it.value().size())));
        if (it.key().endsWith(QLatin1String(".safetensors"))) {
            const QByteArray hash = r.listedHashes.value(
                it.key(), QCryptographicHash::hash(it.value(), QCryptographicHash::Sha256).toHex());
            entry.insert_or_assign("lfs", JSONValue::object({{"sha256", JSONValue(QString::fromLatin1(hash))},
                                                             {"size", JSONValue(qint64(it.value().size()))}}));
        } else {
            const QByteArray blob = "blob " + QByteArray::number(it.value().size()) + '\0' + it.value();
            const QByteArray hash = r.listedHashes.value(
                it.key(), QCryptographicHash::hash(blob, QCryptographicHash::Sha1).toHex());
            entry.insert_or_assign("blobId", JSONValue(QString::fromLatin1(hash)));
        }
        siblings.push_back(JSONValue(std::move(entry)));
    }
    const JSONValue body = JSONValue::object({{"id", JSONValue(id)}, {"sha", JSONValue(r.commit)},
                                              {"siblings", JSONValue(std::move(siblings))}});
    return ScriptedResponse::json(200, body.jsonBytes());
}

ScriptedResponse ModelHubTestServer::answer(const ReceivedRequest& request)
{
    const qsizetype query = request.path.indexOf('?');
    const QString path = QUrl::fromPercentEncoding(query < 0 ? request.path : request.path.left(query));
    for (auto it = m_repos.begin(); it != m_repos.end(); ++it) {
        if (path == QStringLiteral("/api/models/") + it.key() + QStringLiteral("/revision/main"))
            return listing(it.key());
        const QString prefix = QLatin1Char('/') + it.key() + QStringLiteral("/resolve/") + it->commit + QLatin1Char('/');
        if (!path.startsWith(prefix))
            continue;
        const QString file = path.mid(prefix.size());
        if (m_fileStatus.contains(file))
            return ScriptedResponse::text(m_fileStatus.take(file), {});
        if (m_streams.contains(file)) {
            // As the hub sends a file: its length ahead, the bytes as the test writes them.
            ScriptedResponse response = ScriptedResponse::live(m_streams.take(file));
            response.framing = ScriptedResponse::Framing::ContentLength;
            response.header("Content-Length", QByteArray::number(it->files.value(file).size()));
            response.header("Connection", "close");
            return response;
        }
        if (!it->files.contains(file))
            return ScriptedResponse::text(404, "Entry not found");
        const QByteArray& bytes = it->files[file];
        qsizetype from = 0;
        const QByteArray range = request.header("Range");
        if (range.startsWith("bytes="))
            from = range.mid(6, range.indexOf('-') - 6).toLongLong();
        if (from >= bytes.size() && from > 0)
            return ScriptedResponse::text(416, {});
        ScriptedResponse response;
        response.status = from > 0 ? 206 : 200;
        if (from > 0)
            response.header("Content-Range", "bytes " + QByteArray::number(from) + '-'
                                                 + QByteArray::number(bytes.size() - 1) + '/'
                                                 + QByteArray::number(bytes.size()));
        const QByteArray body = bytes.mid(from);
        if (m_cutAfter.contains(file)) {
            response.header("Content-Length", QByteArray::number(body.size()));
            response.pieces.push_back({body.left(m_cutAfter.take(file)), {}});
            response.end = ScriptedResponse::End::Drop;
        } else {
            response.pieces.push_back({body, {}});
        }
        return response;
    }
    return ScriptedResponse::text(404, "Repository not found");
}

} // namespace vorlex::test
