/*
 * Downloads model repositories from a hub into a local folder and judges whether a snapshot there
 * is complete. snapshotDownload() moves the work to one hub thread, where download() takes the
 * repository's lock, lists the files, lets several workers drain a shared queue through
 * fetchFile(), and writes a completion marker last. Files grow under "incomplete" and are renamed
 * into "snapshots" once their size and hash fit, so a broken download can resume. The workers
 * share a Download without locks because they all run on that thread. Progress passes through a
 * throttle and is posted back to the caller's thread.
 */
#include "llm/ModelHub.h"

#include "foundation/AppError.h"
#include "foundation/AsyncMutex.h"
#include "foundation/Clock.h"
#include "foundation/Executor.h"
#include "foundation/Job.h"
#include "foundation/JSONValue.h"
#include "foundation/Localization.h"
#include "foundation/OneShot.h"
#include "foundation/SerialQueue.h"
#include "foundation/SettingsStore.h"
#include "llm/HTTPTransfer.h"
#include "llm/JSONRead.h"
#include "llm/URLError.h"
#include "runtime/SafeTensors.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

#include <fnmatch.h>

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>

namespace vorlex {
namespace {

using namespace jsonread;
using namespace std::chrono_literals;

const QString kPublicHub = QStringLiteral("https://huggingface.co");
constexpr auto kReportInterval = 100ms;

// The hub's transfers and file writes run here, off the caller's thread. It lives as long as
// the process, like the runtime's compute thread.
SerialQueue& hubQueue()
{
    static SerialQueue* queue = new SerialQueue(QStringLiteral("com.kestrova.vorlex.hub"));
    return *queue;
}

QString text(const char* key, const QVariantList& arguments = {})
{
    return Localization::shared().format(QString::fromLatin1(key), arguments);
}

// listFiles() fills at most one of the two hashes. A missing size is settled later by fetchFile(),
// from the response headers or from the bytes received.
struct HubFile {
    QString path;
    std::optional<qint64> size;
    QByteArray sha256;  // of the content, for files kept in large-file storage
    QByteArray blobSha; // the git blob id of a file kept in the repository itself
};

// A path the hub gave that stays inside the snapshot folder and means the same on every system.
bool isSafePath(const QString& path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\')))
        return false;
    for (QChar c : path)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Control)
            return false;
    // Splitting keeps empty parts, so "a//b" and "a/" are refused along with "../a".
    for (const QString& part : path.split(QLatin1Char('/')))
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    return true;
}

// A weight file that holds every byte its header promises, no fewer and no more: a copy cut
// short must not count as a model.
bool isWholeShard(const QString& path)
{
    const QFileInfo info(path);
    const std::optional<uint64_t> size = info.isFile() ? runtime::SafeTensorsFile::declaredSize(path) : std::nullopt;
    return size && *size == uint64_t(info.size());
}

bool matchesAny(const QString& path, const QStringList& patterns)
{
    const QByteArray name = path.toUtf8();
    // Without FNM_PATHNAME a star also matches slashes, so "*.json" takes "config.json" as well as
    // "sub/config.json".
    for (const QString& pattern : patterns)
        if (fnmatch(pattern.toUtf8().constData(), name.constData(), 0) == 0)
            return true;
    return false;
}

QByteArray encodedPath(const QString& path)
{
    QByteArrayList parts;
    // Each part is encoded by itself so that the slashes between them survive: "a b/c.json"
    // becomes "a%20b/c.json".
    for (const QString& part : path.split(QLatin1Char('/')))
        parts.push_back(QUrl::toPercentEncoding(part));
    return parts.join('/');
}

QUrl hubURL(const QString& endpoint, const QByteArray& encodedTail)
{
    QByteArray base = endpoint.toUtf8();
    // The tails start with a slash, so those at the end of the endpoint are cut to avoid a double
    // one.
    while (base.endsWith('/'))
        base.chop(1);
    return QUrl::fromEncoded(base + encodedTail, QUrl::StrictMode);
}

QByteArray repoPath(const ModelHub::RepoID& repo)
{
    // A name may itself contain a slash, since parse() splits at the first one; here it is encoded
    // as %2F.
    return QUrl::toPercentEncoding(repo.owner) + '/' + QUrl::toPercentEncoding(repo.name);
}

void checkEndpoint(const QString& endpoint)
{
    const QUrl url(endpoint, QUrl::StrictMode);
    if (!url.isValid() || !isSecureOrLoopback(url))
        throw AppError(text("error.hub.insecureEndpoint", {endpoint}));
}

// Long downloads: only a silent connection times out, never a slow one.
HTTPSession downloadSession() { return HTTPSession(std::chrono::seconds(60), std::chrono::hours(24 * 7)); }

// Delivers progress at most every kReportInterval; a report that comes too soon is held and
// sent when the interval is over, so the last value always arrives.
class ProgressThrottle : public std::enable_shared_from_this<ProgressThrottle> {
public:
    explicit ProgressThrottle(ModelHub::ProgressHandler deliver) : m_deliver(std::move(deliver)) {}

    void update(double fraction)
    {
        // Keeps the highest value seen, so the reported progress cannot fall: 0.4 followed by 0.35
        // stays 0.4.
        m_latest = std::max(m_latest, fraction);
        const Clock::Duration now = Clock::sharedMonotonic();
        if (!m_sentAny || now - m_lastSent >= kReportInterval) {
            send(now);
            return;
        }
        // A pending timer sends m_latest as it stands when the report goes out, so newer values
        // need no timer of their own.
        if (m_timer)
            return;
        // The timer holds a weak pointer, so a waiting report does not keep the throttle alive.
        // The send is posted back to the thread that called update(), because the members have no
        // lock.
        std::weak_ptr<ProgressThrottle> weak = weak_from_this();
        QObject* context = currentThreadContext();
        // Waits for the rest of the interval: if the last report went out 30 ms ago, this one
        // follows in 70 ms.
        m_timer = Clock::shared().schedule(kReportInterval - (now - m_lastSent), [weak, context] {
            postTo(context, [weak] {
                if (auto self = weak.lock())
                    self->send(Clock::sharedMonotonic());
            });
        });
    }

    void finish()
    {
        // Drops the held report and delivers 1.0 without waiting for the interval.
        m_timer.reset();
        m_deliver(1.0);
    }

private:
    void send(Clock::Duration now)
    {
        m_timer.reset();
        m_sentAny = true;
        m_lastSent = now;
        m_deliver(m_latest);
    }

    ModelHub::ProgressHandler m_deliver;
    double m_latest = 0;
    // Needed because m_lastSent starts at zero, which is no real time of a report; the first one
    // goes out at once.
    bool m_sentAny = false;
    Clock::Duration m_lastSent{0};
    std::unique_ptr<ClockTimer> m_timer;
};

// What the files of one download share, on the hub thread.
struct Download {
    ModelHub::RepoID repo;
    QString endpoint;
    QString revision;
    QString snapshot;
    QString partials;
    std::deque<HubFile> queue;
    qint64 totalBytes = 0;
    qint64 doneBytes = 0;
    int unsizedFiles = 0; // files whose size neither the listing nor their transfer told yet
    std::shared_ptr<ProgressThrottle> progress;
    CancelSource workers;
    std::exception_ptr firstError;

    // To be called once for each file counted in unsizedFiles, as soon as its size is known; a
    // second call would let the count reach zero too early.
    void sized(qint64 bytes)
    {
        totalBytes += bytes;
        --unsizedFiles;
    }

    void advance(qint64 bytes)
    {
        doneBytes += bytes;
        // A fraction of a total that still lacks some files would fall as they are counted.
        const bool known = unsizedFiles == 0 && totalBytes > 0;
        // With 400 bytes in total and 100 done this gives 0.25; while one file still lacks its
        // size it gives 0, and the throttle keeps the higher value sent before. The cap at 1
        // covers bytes beyond the listed sizes.
        progress->update(known ? std::min(1.0, double(doneBytes) / double(totalBytes)) : 0.0);
    }
};

QCoro::Task<std::pair<QString, std::vector<HubFile>>> listFiles(const ModelHub::RepoID& repo, QString endpoint,
                                                                QString revision, CancelToken token)
{
    HTTPRequest request;
    request.method = "GET";
    // The blobs option makes the hub include file sizes and hashes in its listing.
    request.url = hubURL(endpoint, "/api/models/" + repoPath(repo) + "/revision/"
                                       + QUrl::toPercentEncoding(revision) + "?blobs=true");
    HTTPTransfer transfer(request, HTTPSession(std::chrono::seconds(60), std::chrono::seconds(120)));
    co_await transfer.waitForEnd(token);
    // A transfer without a response has no status to judge, so connection failures are dealt with
    // before the status codes.
    try {
        transfer.throwIfFailed();
    } catch (const AppError& e) {
        throw AppError(text("error.hub.unreachable", {repo.text(), e.message()}));
    }
    const int status = transfer.response().status;
    if (status == 404)
        throw AppError(text("error.hub.noRepository", {repo.text()}));
    if (status == 401 || status == 403)
        throw AppError(text("error.hub.refused", {repo.text(), status}));
    if (status != 200)
        throw AppError(text("error.hub.status", {repo.text(), status}));

    const JSONValue body = JSONValue::parse(transfer.readAll());
    const std::optional<QString> sha = qstring(body.member("sha"));
    const JSONValue* siblings = body.member("siblings");
    static const QRegularExpression revisionForm(QStringLiteral("^[0-9A-Za-z]{1,64}$"));
    // The hub's sha becomes a folder name and a part of later URLs, so its form is checked before
    // anything uses it.
    if (!sha || !revisionForm.match(*sha).hasMatch() || !siblings || !siblings->isArray())
        throw AppError(text("error.hub.badListing", {repo.text()}));
    std::vector<HubFile> files;
    for (const JSONValue& entry : *siblings->arrayValue()) {
        const std::optional<QString> name = qstring(entry.member("rfilename"));
        if (!name)
            throw AppError(text("error.hub.badListing", {repo.text()}));
        HubFile file{*name, integer(entry.member("size")), {}, {}};
        if (const JSONValue* lfs = entry.member("lfs")) {
            if (auto hash = qstring(lfs->member("sha256")))
                file.sha256 = hash->toLatin1().toLower();
            if (!file.size)
                file.size = integer(lfs->member("size"));
        } else if (auto blob = qstring(entry.member("blobId"))) {
            file.blobSha = blob->toLatin1().toLower();
        }
        files.push_back(std::move(file));
    }
    co_return std::pair{*sha, std::move(files)};
}

// The file's content hash in the form the hub gave one, or nothing to check.
bool matchesHash(const QString& path, const HubFile& file)
{
    if (file.sha256.isEmpty() && file.blobSha.isEmpty())
        return true;
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const bool lfs = !file.sha256.isEmpty();
    QCryptographicHash hash(lfs ? QCryptographicHash::Sha256 : QCryptographicHash::Sha1);
    // Git hashes a blob with a header in front of the content: for a file of 12 bytes that is
    // "blob 12" and a zero byte. Without it the result would not equal the blob id.
    if (!lfs)
        hash.addData("blob " + QByteArray::number(in.size()) + '\0');
    if (!hash.addData(&in))
        return false;
    return hash.result().toHex() == (lfs ? file.sha256 : file.blobSha);
}

QCoro::Task<void> fetchFile(std::shared_ptr<Download> d, HubFile file, CancelToken token)
{
    const QString target = QDir(d->snapshot).filePath(file.path);
    const QFileInfo done(target);
    // A file gets here by the rename at the end of this function, after its size and hash were
    // checked, so a fitting size is enough to count it as done and skip the request.
    if (done.isFile() && (!file.size || done.size() == *file.size)) {
        if (!file.size)
            d->sized(done.size());
        d->advance(done.size());
        co_return;
    }
    const QString partPath = QDir(d->partials).filePath(file.path + QStringLiteral(".part"));
    QDir().mkpath(QFileInfo(partPath).absolutePath());
    // The length of the part is the point to resume from. A part longer than the listed size
    // cannot belong to this file, so the download begins at 0.
    qint64 offset = QFileInfo(partPath).isFile() ? QFileInfo(partPath).size() : 0;
    if (file.size && offset > *file.size)
        offset = 0;

    HTTPRequest request;
    request.method = "GET";
    request.url = hubURL(d->endpoint, "/" + repoPath(d->repo) + "/resolve/" + d->revision.toLatin1() + "/"
                                          + encodedPath(file.path));
    if (offset > 0)
        request.setHeader("Range", "bytes=" + QByteArray::number(offset) + "-");
    HTTPTransfer transfer(request, downloadSession());
    co_await transfer.waitForHeaders(token);
    try {
        if (transfer.isFinished() && !transfer.hasResponse())
            transfer.throwIfFailed();
    } catch (const AppError& e) {
        throw AppError(text("error.hub.cut", {file.path, e.message()}));
    }
    const HTTPResponse response = transfer.response();
    // With the part gone, the repeated call starts at offset 0 and sends no Range header, so it
    // does not come back to this branch. Nothing has been added to the progress yet, so no byte is
    // counted twice.
    if (response.status == 416 && offset > 0) {
        // The part no longer fits the file on the hub: start it again.
        QFile::remove(partPath);
        co_await fetchFile(d, std::move(file), token);
        co_return;
    }
    bool append = false;
    if (response.status == 206) {
        const QByteArray range = response.header("Content-Range").value_or(QByteArray());
        // The answer must begin exactly where the part ends. With 300 bytes on disk, "bytes
        // 300-999/1000" is appended; any other start would leave a gap or an overlap in the file.
        append = range.startsWith("bytes " + QByteArray::number(offset) + "-");
        if (!append)
            throw AppError(text("error.hub.badRange", {file.path}));
    } else if (response.status == 404) {
        throw AppError(text("error.hub.noFile", {d->repo.text(), file.path}));
    } else if (response.status != 200) {
        throw AppError(text("error.hub.fileStatus", {file.path, response.status}));
    }
    // A plain 200 carries the whole file even if a range was asked for, so the part is overwritten
    // from its start.
    if (!append)
        offset = 0;
    if (!file.size) {
        const qint64 length = response.header("Content-Length").value_or("-1").toLongLong();
        if (length >= 0) {
            // For a resumed transfer Content-Length covers just the rest: 300 bytes on disk and a
            // length of 700 make a file of 1000.
            file.size = offset + length;
            d->sized(*file.size);
        }
    }
    // Bytes kept from an earlier run count as done, so progress continues where it stood.
    d->advance(offset);

    QFile out(partPath);
    if (!out.open(append ? QIODevice::WriteOnly | QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate))
        throw AppError(text("error.hub.write", {file.path, out.errorString()}));
    qint64 written = offset;
    for (;;) {
        QByteArray bytes;
        try {
            bytes = co_await transfer.readSome(token);
        } catch (const URLError& e) {
            throw AppError(text("error.hub.cut", {file.path, e.message()}));
        }
        if (bytes.isEmpty())
            break;
        // Flushed after each piece, so that after an interruption the part's length matches the
        // bytes written and can serve as the next offset.
        if (out.write(bytes) != bytes.size() || !out.flush())
            throw AppError(text("error.hub.write", {file.path, out.errorString()}));
        written += bytes.size();
        d->advance(bytes.size());
    }
    // Closed before the error check, since closing can itself fail to write, and before the rename
    // further down.
    out.close();
    if (out.error() != QFileDevice::NoError)
        throw AppError(text("error.hub.write", {file.path, out.errorString()}));
    if (file.size && written != *file.size) {
        // A part that is too long is useless and goes away; one that is too short stays for the
        // next attempt to continue.
        if (written > *file.size)
            QFile::remove(partPath);
        throw AppError(text("error.hub.truncated", {file.path, written, *file.size}));
    }
    // Neither the listing nor the headers gave a size, so the received length becomes the size.
    // Advancing by 0 then reports the fraction anew, as this may have been the last unknown file.
    if (!file.size) {
        d->sized(written);
        d->advance(0);
    }
    if (!matchesHash(partPath, file)) {
        // The part has its full length but wrong content; if it stayed, the next attempt would
        // build on the same bad bytes.
        QFile::remove(partPath);
        throw AppError(text("error.hub.checksum", {file.path}));
    }
    QDir().mkpath(QFileInfo(target).absolutePath());
    // QFile::rename() does not replace an existing file, so a leftover with the wrong size has to
    // go first.
    QFile::remove(target);
    QFile finished(partPath);
    if (!finished.rename(target))
        throw AppError(text("error.hub.write", {file.path, finished.errorString()}));
}

// Downloads of one repository run one after another, so a download started right after a
// cancelled one never writes the same partial file while the cancelled one winds down.
AsyncMutex& repositoryLock(const QString& folder)
{
    static std::map<QString, std::unique_ptr<AsyncMutex>> locks; // the hub thread's only
    std::unique_ptr<AsyncMutex>& lock = locks[folder];
    if (!lock)
        lock = std::make_unique<AsyncMutex>();
    // Entries are never erased, so the reference stays valid while a download waits on the lock or
    // holds it.
    return *lock;
}

QCoro::Task<QString> download(ModelHub::RepoID repo, QString root, QString endpoint,
                              ModelHub::DownloadOptions options, ModelHub::ProgressHandler deliver, CancelToken token)
{
    checkEndpoint(endpoint);
    // This must build the same path as ModelHub::repositoryFolder(), or finished models would not
    // be found.
    const QString folder = QDir(root).filePath(QStringLiteral("models--") + repo.owner + QStringLiteral("--")
                                               + QString(repo.name).replace(QLatin1Char('/'), QStringLiteral("--")));
    // Held until this coroutine ends, so listing, transfers, marker and clean-up of one download
    // do not mix with those of another for the same repository.
    AsyncMutex::Lock exclusive = co_await repositoryLock(folder).lock(token);
    auto listing = co_await listFiles(repo, endpoint, options.revision, token);

    auto d = std::make_shared<Download>();
    d->repo = repo;
    d->endpoint = endpoint;
    // The files are fetched by the sha the hub resolved, not by the requested name, so they all
    // come from one commit even if a branch moves meanwhile.
    d->revision = listing.first;
    d->snapshot = QDir(folder).filePath(QStringLiteral("snapshots/") + d->revision);
    d->partials = QDir(folder).filePath(QStringLiteral("incomplete/") + d->revision);
    for (HubFile& file : listing.second) {
        if (!matchesAny(file.path, options.patterns))
            continue;
        // Checked after the patterns, so an odd name fails the download only if the file would be
        // fetched.
        if (!isSafePath(file.path))
            throw AppError(text("error.hub.badName", {repo.text(), file.path}));
        if (file.size)
            d->totalBytes += *file.size;
        else
            ++d->unsizedFiles;
        d->queue.push_back(std::move(file));
    }
    if (d->queue.empty())
        throw AppError(text("error.hub.noFiles", {repo.text()}));
    if (!QDir().mkpath(d->snapshot) || !QDir().mkpath(d->partials))
        throw AppError(text("error.hub.write", {repo.text(), text("error.hub.noFolder", {root})}));
    d->progress = std::make_shared<ProgressThrottle>(std::move(deliver));
    d->progress->update(0);

    // Built on the caller's token, so cancelling the download stops the workers too, while a
    // failing worker can stop the others without cancelling the caller's token.
    d->workers = CancelSource(token);
    std::vector<Job> workers;
    // At least one worker and no more than there are files: a limit of 0 gives 1, a limit of 8
    // with 3 files gives 3.
    const size_t count = std::min<size_t>(size_t(std::max(1, options.maxConcurrentFiles)), d->queue.size());
    for (size_t i = 0; i < count; ++i) {
        workers.push_back(Job::start(d->workers.token(), [d](CancelToken t) -> QCoro::Task<void> {
            try {
                while (!d->queue.empty()) {
                    // There is no suspension between the test for an empty queue and the pop, so
                    // two workers on this thread cannot take the same file.
                    HubFile file = std::move(d->queue.front());
                    d->queue.pop_front();
                    co_await fetchFile(d, std::move(file), t);
                }
            } catch (...) {
                // The first real error is kept. Cancelling the other workers makes them end with
                // cancellations, which must not take its place.
                if (!d->firstError && !isCancellation(std::current_exception()))
                    d->firstError = std::current_exception();
                d->workers.cancel();
            }
        }));
    }
    // All workers are awaited even after a failure, so none still writes when the lock is
    // released.
    for (const Job& worker : workers)
        co_await worker.finished();
    // Cancellation by the caller is tested first, so it is reported as such even if a worker also
    // failed.
    token.throwIfCancelled();
    if (d->firstError)
        std::rethrow_exception(d->firstError);

    // The marker comes after every file is in place, because isCompleteSnapshot() takes it as
    // proof and then skips checking the shards.
    QDir().mkpath(QDir(folder).filePath(QStringLiteral("complete")));
    QFile marker(QDir(folder).filePath(QStringLiteral("complete/") + d->revision));
    if (!marker.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw AppError(text("error.hub.write", {marker.fileName(), marker.errorString()}));
    marker.close();
    // Parts of this revision are done, and those of an older one will never be resumed.
    QDir(QDir(folder).filePath(QStringLiteral("incomplete"))).removeRecursively();
    d->progress->finish();
    const QString snapshot = d->snapshot;
    co_return snapshot;
}

} // namespace

ModelHub::ModelHub(std::function<QString()> root) : m_root(std::move(root)) {}

std::optional<ModelHub::RepoID> ModelHub::parse(const QString& id)
{
    // Splits at the first slash: "a/b/c" gives owner "a" and name "b/c". "a", "a/" and "/b" leave
    // fewer than two non-empty parts and give nothing.
    const qsizetype slash = id.indexOf(QLatin1Char('/'));
    QStringList parts;
    if (slash < 0) {
        parts.push_back(id);
    } else {
        parts.push_back(id.left(slash));
        parts.push_back(id.mid(slash + 1));
    }
    parts.removeAll(QString());
    if (parts.size() != 2)
        return std::nullopt;
    return RepoID{parts[0], parts[1]};
}

QString ModelHub::repositoryFolder(const RepoID& repo) const
{
    // For "mlx-community/Qwen3-8B-4bit" the folder is "models--mlx-community--Qwen3-8B-4bit" under
    // the root. The root function is called each time, so a changed root takes effect at once.
    return QDir(m_root()).filePath(QStringLiteral("models--") + repo.owner + QStringLiteral("--")
                                   + QString(repo.name).replace(QLatin1Char('/'), QStringLiteral("--")));
}

QString ModelHub::snapshotsFolder(const RepoID& repo) const
{
    return QDir(repositoryFolder(repo)).filePath(QStringLiteral("snapshots"));
}

// Accepts a snapshot in one of two ways: by the marker download() leaves, or, without one, by
// config.json and weight files that are whole. Either way at least one safetensors file must lie
// directly in the folder.
bool ModelHub::isCompleteSnapshot(const QString& snapshotFolder)
{
    const QDir snapshot(snapshotFolder);
    const QStringList weights = snapshot.entryList({QStringLiteral("*.safetensors")}, QDir::Files | QDir::Hidden);
    if (weights.isEmpty())
        return false;
    // Two levels up from "snapshots/<revision>" is the repository folder, where "complete" holds a
    // file named after the revision.
    const QString marker = QDir(snapshotFolder + QStringLiteral("/../../complete")).filePath(snapshot.dirName());
    if (QFileInfo(marker).isFile())
        return true;
    if (!QFileInfo(snapshot.filePath(QStringLiteral("config.json"))).isFile())
        return false;
    QFile index(snapshot.filePath(QStringLiteral("model.safetensors.index.json")));
    // Without an index the model is expected in a single file of this fixed name.
    if (!index.exists())
        return isWholeShard(snapshot.filePath(QStringLiteral("model.safetensors")));
    if (!index.open(QIODevice::ReadOnly))
        return false;
    const JSONValue map = JSONValue::parse(index.readAll());
    const JSONValue* weightMap = map.member("weight_map");
    if (!weightMap || !weightMap->isObject() || weightMap->objectValue()->empty())
        return false;
    // Many tensors name the same shard; the set makes each file be checked once.
    QSet<QString> shards;
    for (const auto& [tensor, shard] : *weightMap->objectValue()) {
        const std::string* name = shard.stringValue();
        if (!name || !isSafePath(QString::fromStdString(*name)))
            return false;
        shards.insert(QString::fromStdString(*name));
    }
    return std::all_of(shards.begin(), shards.end(),
                       [&](const QString& shard) { return isWholeShard(snapshot.filePath(shard)); });
}

QString ModelHub::endpoint()
{
    static std::once_flag registered;
    std::call_once(registered, [] { SettingsStore::shared().registerDefaults({{kEndpointSetting, JSONValue("")}}); });
    // The setting goes first, then the HF_ENDPOINT variable, then the public hub. Both values are
    // trimmed, so one made of spaces counts as not given.
    QString value = SettingsStore::shared().string(kEndpointSetting).value_or(QString()).trimmed();
    if (value.isEmpty())
        value = qEnvironmentVariable("HF_ENDPOINT").trimmed();
    return value.isEmpty() ? kPublicHub : value;
}

QCoro::Task<QString> ModelHub::snapshotDownload(RepoID repo, DownloadOptions options, ProgressHandler progress,
                                                CancelToken token)
{
    OneShot<QString> done;
    QObject* caller = currentThreadContext();
    // The download reports on the hub thread; each value is posted to the thread that called
    // snapshotDownload(), so the handler needs no lock against its caller.
    ProgressHandler deliver = [caller, progress](double fraction) {
        if (progress)
            postTo(caller, [progress, fraction] { progress(fraction); });
    };
    // Taken once, so the whole download works under one root even if the function would later give
    // another.
    const QString root = m_root();
    // Read on the caller's thread, where the settings store lives.
    const QString hub = endpoint();
    // A cancelled download ends on the hub thread once its transfers stopped, so nothing of
    // it still writes when the caller hears of the cancellation.
    hubQueue().post([done, repo, root, hub, options, deliver, token]() mutable {
        // The job's own token stays unused: cancellation comes through the caller's token captured
        // here. Both outcomes go through done, so the waiting caller gets either the snapshot
        // folder or the exception.
        Job::start([done, repo, root, hub, options, deliver, token](CancelToken) mutable -> QCoro::Task<void> {
            try {
                auto running = download(repo, root, hub, options, deliver, token);
                done.resume(co_await std::move(running));
            } catch (...) {
                done.fail(std::current_exception());
            }
        });
    });
    co_return co_await done;
}

} // namespace vorlex
