/*
 * Keeps conversations as files: writes and removals go through one serial queue, while reads run
 * on the calling thread. save and remove first record in Queued what they are about to do, and the
 * job clears that record once its file work is over, so load asks Queued before it turns to the
 * disk. The listing functions go by the files alone and do not see what is still queued.
 * loadLatest moves a legacy history into a session before it lists the files, so that the moved
 * session can be the one it opens.
 */
#include "state/chats/ChatStore.h"

#include "foundation/AppError.h"
#include "foundation/AtomicFile.h"
#include "foundation/JSONValue.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/SerialQueue.h"
#include "foundation/UuidSource.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>

#include <algorithm>
#include <future>
#include <memory>
#include <mutex>

namespace vorlex::ChatStore {
namespace {

const QString kLegacyFile = QStringLiteral("chat-history.json");
// Has to stay the same: another namespace would give another id for the same bytes, and the
// migration would no longer recognise a history it has already moved.
const QUuid kLegacyNamespace(QStringLiteral("{5d3a1c9e-8f27-4b0a-9c61-2e4f7a8b3d10}"));

// None means that the file could not be opened; an empty file gives an empty array, which is left
// to the decoder.
std::optional<QByteArray> readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

void logUndecodable(const QString& path, const AppError& error)
{
    logError(QStringLiteral("Sohbet dosyası okunamadı (%1): %2")
                 .arg(QFileInfo(path).fileName(), error.localizedDescription()));
}

// An exception from a single item gives up the whole list, so the caller gets the complete history
// or nothing.
std::vector<ChatMessage> readLegacyMessages(const QByteArray& bytes)
{
    const JSONValue root = JSONValue::parse(bytes);
    const JSONValue::Array* items = root.arrayValue();
    if (!items)
        throw AppError(QStringLiteral("the history is not a JSON array"));
    std::vector<ChatMessage> messages;
    messages.reserve(items->size());
    for (const JSONValue& item : *items)
        messages.push_back(ChatMessage::read(item));
    return messages;
}

// The sessions whose write or removal is still queued, each with the copy queued last (null
// for a removal) and the number of its job, so that a finished job clears only its own entry.
class Queued {
public:
    // Never destroyed: jobs queued at exit still clear their entries.
    static Queued& shared()
    {
        static Queued* queued = new Queued;
        return *queued;
    }

    // Replaces an entry already there for the id. If a first save gets job 1 and a second save of
    // the same session job 2, done(id, 1) finds job 2 in the entry and leaves it, and done(id, 2)
    // erases it.
    quint64 put(const QUuid& id, std::shared_ptr<const ChatSession> copy)
    {
        std::lock_guard hold(m_lock);
        m_entries.insert(id, {++m_jobs, std::move(copy)});
        return m_jobs;
    }

    void done(const QUuid& id, quint64 job)
    {
        std::lock_guard hold(m_lock);
        const auto found = m_entries.find(id);
        if (found != m_entries.end() && found->job == job)
            m_entries.erase(found);
    }

    // Has three answers: nullopt when nothing is queued, a null pointer for a queued removal, else
    // the copy to be written. The returned pointer keeps the copy alive even if the entry is
    // erased right after the lock is released.
    std::optional<std::shared_ptr<const ChatSession>> find(const QUuid& id)
    {
        std::lock_guard hold(m_lock);
        const auto found = m_entries.constFind(id);
        if (found == m_entries.constEnd())
            return std::nullopt;
        return found->copy;
    }

private:
    struct Entry {
        quint64 job = 0;
        std::shared_ptr<const ChatSession> copy;
    };
    // Guards both the entries and the job counter, as the callers' threads and the queue's jobs
    // use them.
    std::mutex m_lock;
    QHash<QUuid, Entry> m_entries;
    quint64 m_jobs = 0;
};

} // namespace

QString folder()
{
    // Read from the environment on every call, like every other folder of the program.
    const QString path = Paths::dataDir() + QStringLiteral("/chats");
    QDir().mkpath(path);
    return path;
}

QString fileFor(const QUuid& id) { return folder() + QLatin1Char('/') + UuidSource::text(id) + QStringLiteral(".json"); }

SerialQueue& ioQueue()
{
    // Never destroyed: writes queued at exit still belong to the queue, and shut-down drains it.
    static SerialQueue* queue = new SerialQueue(QStringLiteral("com.kestrova.vorlex.chat.io"));
    return *queue;
}

void save(const ChatSession& session)
{
    // Returns before anything is queued, so a file already stored under this id stays as it is.
    if (session.messages.empty())
        return;
    // The job encodes this copy, so the caller may go on changing session meanwhile.
    auto copy = std::make_shared<const ChatSession>(session);
    // Has to come before the post: a job that finished first would find no entry to clear, and the
    // one added afterwards would stay.
    const quint64 job = Queued::shared().put(session.id, copy);
    ioQueue().post([path = fileFor(session.id), copy, job] {
        try {
            AtomicFile::write(path, copy->encode());
        } catch (const AppError& error) {
            logError(QStringLiteral("Sohbet kaydedilemedi: ") + error.localizedDescription());
        }
        // Also reached after a logged write failure; from then on load goes by whatever file is
        // there.
        Queued::shared().done(copy->id, job);
    });
}

void remove(const QUuid& id)
{
    // The null copy makes load answer none at once, even while the file still exists.
    const quint64 job = Queued::shared().put(id, nullptr);
    ioQueue().post([path = fileFor(id), id, job] {
        QFile::remove(path);
        Queued::shared().done(id, job);
    });
}

std::optional<ChatSession> load(const QUuid& id)
{
    if (const std::optional<std::shared_ptr<const ChatSession>> queued = Queued::shared().find(id)) {
        if (!*queued)
            return std::nullopt;
        return **queued;
    }
    // With nothing queued the file is current, because a job clears its entry only after its file
    // work.
    const QString path = fileFor(id);
    const std::optional<QByteArray> bytes = readFile(path);
    if (!bytes)
        return std::nullopt;
    try {
        return ChatSession::decode(*bytes);
    } catch (const AppError& error) {
        logUndecodable(path, error);
        return std::nullopt;
    }
}

std::vector<QString> sessionFiles()
{
    // Without QDir::Hidden the listing leaves hidden files out.
    const QFileInfoList entries = QDir(folder()).entryInfoList(QDir::Files, QDir::Name);
    struct Entry {
        QString path;
        QDateTime modified;
    };
    std::vector<Entry> files;
    files.reserve(size_t(entries.size()));
    for (const QFileInfo& entry : entries) {
        // suffix() is the part after the last dot and the comparison is case-sensitive, so
        // "a.json.tmp" and "a.JSON" are both passed over.
        if (entry.suffix() != QStringLiteral("json"))
            continue;
        const QDateTime modified = entry.lastModified();
        files.push_back({entry.filePath(), modified.isValid() ? modified : QDateTime::fromMSecsSinceEpoch(0)});
    }
    // The listing arrives in name order, and the stable sort keeps that order among files with
    // equal times.
    std::stable_sort(files.begin(), files.end(),
                     [](const Entry& a, const Entry& b) { return a.modified > b.modified; });
    std::vector<QString> paths;
    paths.reserve(files.size());
    for (Entry& file : files)
        paths.push_back(std::move(file.path));
    return paths;
}

void migrateLegacyHistory()
{
    const QString legacy = Paths::dataDir() + QLatin1Char('/') + kLegacyFile;
    if (!QFileInfo::exists(legacy))
        return;
    std::vector<ChatMessage> messages;
    const std::optional<QByteArray> bytes = readFile(legacy);
    try {
        if (bytes)
            messages = readLegacyMessages(*bytes);
    } catch (const AppError&) {
        messages.clear();
    }
    // An unreadable file, a history that does not decode and an empty array all end here, and the
    // legacy file stays for the next call to try again. Past this check bytes is known to hold a
    // value, which the id below relies on.
    if (messages.empty()) {
        logError(QStringLiteral("Eski sohbet geçmişi okunamadı — dosya taşınmadan bırakıldı."));
        return;
    }
    // The session's id comes from the legacy file's bytes, so when the file could not be removed
    // after an earlier move, the next start finds that session instead of moving the history
    // into a second one.
    const QUuid id = QUuid::createUuidV5(kLegacyNamespace, *bytes);
    if (QFileInfo::exists(fileFor(id))) {
        QFile::remove(legacy);
        return;
    }
    // fresh() supplies the dates, so the moved session counts as created now; its own id gives way
    // to the derived one.
    ChatSession session = ChatSession::fresh();
    session.id = id;
    session.messages = std::move(messages);
    session.deriveTitle();
    try {
        // Written directly and not through the queue, so that the session is on disk before the
        // legacy file goes and before loadLatest lists the folder.
        AtomicFile::write(fileFor(session.id), session.encode());
    } catch (const AppError& error) {
        logError(QStringLiteral("Eski sohbet geçmişi taşınamadı: ") + error.localizedDescription());
        return;
    }
    QFile::remove(legacy);
    logInfo(QStringLiteral("Eski sohbet geçmişi bir oturuma taşındı (%1 mesaj).").arg(session.messages.size()));
}

ChatSession loadLatest()
{
    migrateLegacyHistory();
    const std::vector<QString> files = sessionFiles();
    // Only the newest file is tried: an unreadable one starts a new conversation rather than
    // reopening an older one.
    if (!files.empty()) {
        if (const std::optional<QByteArray> bytes = readFile(files.front())) {
            try {
                return ChatSession::decode(*bytes);
            } catch (const AppError& error) {
                logUndecodable(files.front(), error);
            }
        }
    }
    return ChatSession::fresh();
}

std::vector<ChatSessionSummary> recentSummaries(int limit)
{
    std::vector<QString> files = sessionFiles();
    // A negative limit counts as 0. With a limit of 3 and one undecodable file among the newest
    // three, two rows come back.
    if (files.size() > size_t(std::max(limit, 0)))
        files.resize(size_t(std::max(limit, 0)));
    std::vector<ChatSessionSummary> summaries;
    summaries.reserve(files.size());
    for (const QString& path : files) {
        const std::optional<QByteArray> bytes = readFile(path);
        if (!bytes)
            continue;
        try {
            ChatSessionSummary summary = ChatSession::summarize(*bytes);
            if (summary.title.isEmpty())
                summary.title = Localization::shared().string(QStringLiteral("chat.untitled"));
            summaries.push_back(std::move(summary));
        } catch (const AppError& error) {
            logUndecodable(path, error);
        }
    }
    return summaries;
}

void drain()
{
    // The queue runs its jobs in order, so this one comes after everything posted earlier. Called
    // from the queue itself, the wait would block the very job it waits for.
    std::promise<void> done;
    ioQueue().post([&done] { done.set_value(); });
    done.get_future().wait();
}

} // namespace vorlex::ChatStore
