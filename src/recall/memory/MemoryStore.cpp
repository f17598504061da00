/*
 * Holds the remembered entries, an optional summary and the turns waiting for extraction, and
 * mirrors them to one JSON file. Construction reads and decodes the file, then drops expired
 * entries; later changes update the members, emit their signals and call save, except setSummary,
 * which leaves saving to its caller. save copies the whole state into the shared PendingWrite, and
 * a job on ioQueue takes it from there, encodes it and writes it, so that job never reads the
 * members. Once m_blockedCause is set, changes stay in memory only. add and find compare texts by
 * normalized key, cached through keyOf.
 */
#include "recall/memory/MemoryStore.h"

#include "foundation/AppError.h"
#include "foundation/AppSettings.h"
#include "foundation/AtomicFile.h"
#include "foundation/Clock.h"
#include "foundation/CorruptFile.h"
#include "foundation/Graphemes.h"
#include "foundation/JSONWriter.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/SerialQueue.h"
#include "foundation/SettingsStore.h"
#include "foundation/UuidSource.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>
#include <QtCore/QTimeZone>

#include <future>

namespace vorlex {
namespace {

// A key this long or shorter is too general to stand for a longer statement that holds it.
constexpr qsizetype kContainedKeyMinimum = 12;

// The compact text indented by two spaces a level, one member or element a line.
QByteArray indentedJSON(const std::string& compact)
{
    // Working byte by byte suits UTF-8, where no byte of a multi-byte character equals a quote,
    // bracket, comma or colon. For {"a":[1,2]} the depth is 1 after the brace and 2 after the
    // bracket, so 1 and 2 each get a line indented by four spaces. The input must be compact,
    // because whitespace between tokens would be copied through on top of the added breaks.
    QByteArray out;
    out.reserve(qsizetype(compact.size() + compact.size() / 4));
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    const auto newline = [&] {
        out += '\n';
        out.append(qsizetype(depth) * 2, ' ');
    };
    for (size_t i = 0; i < compact.size(); ++i) {
        const char c = compact[i];
        // Brackets, commas and colons inside a string are text, so everything up to the closing
        // quote is copied unchanged. The escaped flag covers one byte: in "a\\" the second
        // backslash uses it up, and the quote after it ends the string.
        if (inString) {
            out += c;
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            out += c;
            break;
        case '{':
        case '[':
            out += c;
            // An empty container stays on one line: its closing bracket is copied here and skipped
            // by the increment, so the depth never changes for it.
            if (i + 1 < compact.size() && (compact[i + 1] == '}' || compact[i + 1] == ']')) {
                out += compact[++i];
                break;
            }
            ++depth;
            newline();
            break;
        case '}':
        case ']':
            // The depth falls before the line break, so the closing bracket lines up with the line
            // that opened the container.
            --depth;
            newline();
            out += c;
            break;
        case ',':
            out += c;
            newline();
            break;
        case ':':
            out += ": ";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Reads into locals and hands them over at the very end, so a throw on the way leaves the caller's
// three values as they were. load relies on this to go on with an empty store after a document
// that does not decode.
void decodeMemory(const QByteArray& bytes, std::vector<MemoryItem>& items,
    std::optional<MemorySummary>& summary, QStringList& pendingTurns)
{
    const JSONValue root = JSONValue::parse(bytes);
    if (!root.isObject())
        throw AppError(QStringLiteral("the file is not a JSON object"));
    const JSONValue* list = root.member("items");
    if (!list || !list->isArray())
        throw AppError(QStringLiteral("\"items\" is missing"));
    std::vector<MemoryItem> readItems;
    readItems.reserve(list->arrayValue()->size());
    for (const JSONValue& item : *list->arrayValue())
        readItems.push_back(MemoryItem::read(item));
    QStringList turns;
    // A missing or null "pendingTurns" means that no turns wait, but a value of another type, or
    // one element that is not a string, rejects the whole document.
    if (const JSONValue* waiting = root.member("pendingTurns"); waiting && !waiting->isNull()) {
        if (!waiting->isArray())
            throw AppError(QStringLiteral("\"pendingTurns\" is not an array"));
        for (const JSONValue& turn : *waiting->arrayValue()) {
            if (!turn.isString())
                throw AppError(QStringLiteral("\"pendingTurns\" holds something other than text"));
            turns.append(turn.toQString());
        }
    }
    std::optional<MemorySummary> readSummary;
    if (const JSONValue* overview = root.member("summary"); overview && !overview->isNull())
        readSummary = MemorySummary::read(*overview);
    items = std::move(readItems);
    summary = std::move(readSummary);
    pendingTurns = std::move(turns);
}

// The views point into key, which must outlive the set. A word that occurs twice in the key counts
// once.
QSet<QStringView> keyWords(const QString& key)
{
    QSet<QStringView> words;
    for (QStringView word : QStringView(key).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        words.insert(word);
    return words;
}

} // namespace

// The order of the calls is what keeps the keys ascending, so a new key has to be written at its
// alphabetical place. Empty lists are written too: decodeMemory refuses a document without
// "items".
QByteArray encodeMemory(const std::vector<MemoryItem>& items, const std::optional<MemorySummary>& summary,
    const QStringList& pendingTurns)
{
    JSONWriter writer;
    writer.beginObject();
    writer.key("items").beginArray();
    for (const MemoryItem& item : items)
        item.write(writer);
    writer.endArray();
    writer.key("pendingTurns").beginArray();
    for (const QString& turn : pendingTurns)
        writer.value(turn);
    writer.endArray();
    if (summary) {
        writer.key("summary");
        summary->write(writer);
    }
    writer.endObject();
    // Throwing here, before save reaches AtomicFile::write, keeps a failed encoding from replacing
    // the file.
    if (!writer.ok())
        throw AppError(QStringLiteral("the memory could not be encoded"));
    return indentedJSON(writer.take());
}

MemoryStore::MemoryStore(QString path, QObject* parent) : QObject(parent), m_path(std::move(path))
{
    // Retention works on the loaded entries, so it has to come second. Its signal and save can
    // already happen during construction, before a caller can connect to this object.
    load();
    applyRetention();
}

// Does not wait for queued writes. They hold their own copy of the path and a share of
// PendingWrite, so they can finish after the store is gone.
MemoryStore::~MemoryStore() = default;

MemoryStore& MemoryStore::shared()
{
    // Never destroyed: its writes still run at exit, and the shut-down flushes them.
    static MemoryStore* store = new MemoryStore(defaultPath());
    return *store;
}

QString MemoryStore::defaultPath()
{
    return Paths::dataDir() + QStringLiteral("/memory.json");
}

SerialQueue& MemoryStore::ioQueue()
{
    // One queue serves every store instance, and it is never deleted, so late writes still have
    // somewhere to run.
    static SerialQueue* queue = new SerialQueue(QStringLiteral("com.kestrova.vorlex.memory.io"));
    return *queue;
}

QDateTime MemoryStore::distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
}

void MemoryStore::load()
{
    std::optional<QByteArray> bytes;
    try {
        bytes = AtomicFile::read(m_path);
    } catch (const AppError& error) {
        // The facts may still be in there: never write over them.
        m_blockedCause = error.localizedDescription();
        logError(QStringLiteral("Bellek dosyası okunamadı, bu oturumda yazılmayacak: ") + m_blockedCause);
        return;
    }
    // No bytes and no error leaves the store empty but writable, because m_blockedCause stays
    // empty.
    if (!bytes)
        return;
    try {
        decodeMemory(*bytes, m_items, m_summary, m_pendingTurns);
    } catch (const AppError& error) {
        logError(QStringLiteral("Bellek dosyası okunamadı: ") + error.localizedDescription());
        // Moving the file away frees the path for the next save. Only when that fails is writing
        // blocked, so the undecodable content is kept either way.
        try {
            moveCorruptFileAside(m_path);
        } catch (const AppError& moveError) {
            m_blockedCause = moveError.localizedDescription();
            logError(QStringLiteral("Bozuk bellek dosyası kenara alınamadı, bu oturumda yazılmayacak: ")
                + m_blockedCause);
        }
    }
}

void MemoryStore::setSummary(std::optional<MemorySummary> summary)
{
    m_summary = std::move(summary);
    Q_EMIT summaryChanged();
}

QString MemoryStore::keyOf(const QString& text) const
{
    // Texts come and go with their entries: the cache never holds many more than the cap.
    if (m_keys.size() > 2 * maxItems)
        m_keys.clear();
    // With a cap of 300 entries the cache is emptied once it holds more than 600 texts. The key is
    // returned by value, so clearing the cache later does not affect a caller that still holds
    // one.
    auto found = m_keys.constFind(text);
    if (found == m_keys.constEnd())
        found = m_keys.insert(text, MemoryItem::normalizedKey(text));
    return *found;
}

std::optional<MemoryItem> MemoryStore::add(const QString& text, MemorySource source)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QString newKey = MemoryItem::normalizedKey(trimmed);
    const QDateTime now = Clock::sharedNow();
    for (MemoryItem& item : m_items) {
        const QString key = keyOf(item.text);
        // Containment counts in one direction only: the stored key must lie inside the new one. A
        // stored key "likes short emails" (18 characters) is restated by "likes short emails and
        // calls", while "likes tea" (9) needs an equal key. The size in UTF-16 units is never
        // below the count of graphemes, so the cheap test comes first and the exact count runs
        // last.
        const bool restated = key == newKey
            || (key.size() > kContainedKeyMinimum && newKey.contains(key)
                && Graphemes::count(key) > kContainedKeyMinimum);
        if (!restated)
            continue;
        // The first match in stored order takes the new wording and date but keeps its id,
        // creation date and place.
        item.text = trimmed;
        item.updatedAt = now;
        ++item.reinforcedCount;
        // The source only ever rises to user. A restatement by the assistant does not turn a
        // user's entry into one that retention may drop.
        if (source == MemorySource::user)
            item.source = MemorySource::user;
        // Copied before the signal, since a directly connected slot may change m_items and leave
        // the reference item dangling.
        const MemoryItem stored = item;
        Q_EMIT itemsChanged();
        save();
        return stored;
    }
    const MemoryItem added { UuidSource::next(), trimmed, now, now, source, 1 };
    m_items.push_back(added);
    if (int(m_items.size()) > maxItems) {
        // Among assistant-made entries the oldest updatedAt goes, and of equal dates the one
        // stored first. When every entry is the user's, the first in stored order goes instead.
        auto evicted = m_items.end();
        for (auto it = m_items.begin(); it != m_items.end(); ++it)
            if (it->source == MemorySource::assistant
                && (evicted == m_items.end() || it->updatedAt < evicted->updatedAt))
                evicted = it;
        m_items.erase(evicted == m_items.end() ? m_items.begin() : evicted);
    }
    Q_EMIT itemsChanged();
    save();
    return added;
}

std::optional<MemoryItem> MemoryStore::find(const QString& text, bool exactOnly) const
{
    // Tries equality, then containment, then shared words, each over all entries before the next
    // begins, so a later entry with an equal key beats an earlier one that merely contains the
    // query. An empty key is refused at once because every string contains it.
    const QString query = MemoryItem::normalizedKey(text);
    if (query.isEmpty())
        return std::nullopt;
    QStringList keys;
    keys.reserve(qsizetype(m_items.size()));
    for (const MemoryItem& item : m_items) {
        keys.append(keyOf(item.text));
        if (keys.back() == query)
            return item;
    }
    for (size_t i = 0; i < m_items.size(); ++i) {
        const QString& key = keys[qsizetype(i)];
        // The check for an empty key matters because query.contains of an empty string is true,
        // which would make such an entry match everything.
        if (!key.isEmpty() && (key.contains(query) || query.contains(key)))
            return m_items[i];
    }
    if (exactOnly)
        return std::nullopt;
    const QSet<QStringView> queryWords = keyWords(query);
    // Starting at 1 means that two shared words are needed. For the query "works from ankara
    // office", the key "office moved to ankara" shares two and is taken, while "ankara weather"
    // shares one and is not. On a tie the entry stored first stays.
    qsizetype bestCount = 1;
    std::optional<size_t> best;
    for (size_t i = 0; i < m_items.size(); ++i) {
        qsizetype shared = 0;
        for (QStringView word : keyWords(keys[qsizetype(i)]))
            shared += queryWords.contains(word) ? 1 : 0;
        if (shared > bestCount) {
            bestCount = shared;
            best = i;
        }
    }
    return best ? std::optional<MemoryItem>(m_items[*best]) : std::nullopt;
}

void MemoryStore::remove(const QUuid& id)
{
    if (std::erase_if(m_items, [&](const MemoryItem& item) { return item.id == id; }) > 0)
        Q_EMIT itemsChanged();
    save();
}

std::optional<MemoryItem> MemoryStore::merge(const std::vector<MemoryItem>& group, const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || group.empty())
        return std::nullopt;
    // The merged entry takes the earliest creation date, the current time as its update and the
    // sum of the counts: 2 and 3 give 5. One user-made member is enough to make it the user's,
    // which exempts it from retention.
    QDateTime earliest = group.front().createdAt;
    int64_t count = 0;
    bool byUser = false;
    QSet<QUuid> ids;
    for (const MemoryItem& member : group) {
        earliest = std::min(earliest, member.createdAt);
        count += member.reinforcedCount;
        byUser = byUser || member.source == MemorySource::user;
        ids.insert(member.id);
    }
    // Entries are matched by id, so one whose text has changed since the group was collected is
    // still replaced, and one already gone is passed over.
    std::erase_if(m_items, [&](const MemoryItem& item) { return ids.contains(item.id); });
    const MemoryItem merged { UuidSource::next(), trimmed, earliest, Clock::sharedNow(),
        byUser ? MemorySource::user : MemorySource::assistant, std::max<int64_t>(count, 1) };
    m_items.push_back(merged);
    Q_EMIT itemsChanged();
    save();
    return merged;
}

std::vector<MemoryItem> MemoryStore::itemsByScore() const
{
    // One point in time serves all scores, so they stay comparable, and each is computed once
    // rather than at every comparison.
    const QDateTime now = Clock::sharedNow();
    std::vector<std::pair<double, size_t>> ranked;
    ranked.reserve(m_items.size());
    for (size_t i = 0; i < m_items.size(); ++i)
        ranked.emplace_back(m_items[i].score(now), i);
    std::stable_sort(
        ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<MemoryItem> sorted;
    sorted.reserve(ranked.size());
    for (const auto& [score, index] : ranked)
        sorted.push_back(m_items[index]);
    return sorted;
}

void MemoryStore::appendPendingTurn(const QString& turn)
{
    m_pendingTurns.append(turn);
    // The counter rises with every dropped turn, whether or not an extraction is running, so it
    // must be 0 when an extraction takes its turns.
    while (m_pendingTurns.size() > maxPendingTurns) {
        m_pendingTurns.removeFirst();
        ++evictedDuringExtraction;
    }
    Q_EMIT pendingTurnsChanged();
    save();
}

void MemoryStore::consumePendingTurns(int64_t count)
{
    // Turns the cap dropped meanwhile are already gone from the front. If an extraction took 12
    // and two new turns pushed out two, 12 - 2 = 10 are removed and the two new ones stay. The
    // counter is reset even when nothing is left to remove.
    const int64_t processed = count - evictedDuringExtraction;
    evictedDuringExtraction = 0;
    if (processed < 1 || m_pendingTurns.isEmpty())
        return;
    m_pendingTurns.remove(0, qsizetype(std::min<int64_t>(processed, m_pendingTurns.size())));
    Q_EMIT pendingTurnsChanged();
    save();
}

void MemoryStore::deleteAll()
{
    // The hook still sees the old content. All three parts are then cleared before the first
    // signal, so no slot meets a half-emptied store.
    if (onDeleteAll)
        onDeleteAll();
    m_items.clear();
    m_summary.reset();
    m_pendingTurns.clear();
    evictedDuringExtraction = 0;
    Q_EMIT itemsChanged();
    Q_EMIT summaryChanged();
    Q_EMIT pendingTurnsChanged();
    save();
}

void MemoryStore::applyRetention()
{
    const int64_t days = AppSettings::shared().defaults().integer(QStringLiteral("memoryRetentionDays"));
    if (days < 1)
        return;
    // Age is measured from the last update, so restating an entry renews it. With 30 days the
    // cutoff lies 2,592,000 seconds back, and an entry dated exactly then is kept.
    const QDateTime cutoff = Clock::sharedNow().addSecs(-days * 86400);
    const auto removed = std::erase_if(m_items, [&](const MemoryItem& item) {
        return item.source == MemorySource::assistant && item.updatedAt < cutoff;
    });
    if (removed == 0)
        return;
    logInfo(QStringLiteral("Bellekten %1 eski kayıt düştü (%2 gün).").arg(removed).arg(days));
    Q_EMIT itemsChanged();
    save();
}

bool MemoryStore::isSummaryStale() const
{
    if (!m_summary)
        return !m_items.empty();
    // The count catches a removal, which need not raise the newest date; the date catches a
    // restated entry, which leaves the count alone.
    return m_summary->itemCount != int64_t(m_items.size()) || m_summary->itemsChangedAt < latestItemChange();
}

QDateTime MemoryStore::latestItemChange() const
{
    QDateTime latest = distantPast();
    for (const MemoryItem& item : m_items)
        latest = std::max(latest, item.updatedAt);
    return latest;
}

void MemoryStore::save()
{
    if (!m_blockedCause.isEmpty()) {
        logError(QStringLiteral("Bellek kaydedilemedi: dosya okunamadığı için üzerine yazılmıyor: ")
            + m_blockedCause);
        return;
    }
    {
        // The copy and the queued flag change under one lock, which the write job also takes. A
        // change therefore either reaches the waiting job or finds the flag down and posts a new
        // one: three saves before the job starts post one write.
        const std::lock_guard<std::mutex> hold(m_pendingWrite->lock);
        m_pendingWrite->items = m_items;
        m_pendingWrite->summary = m_summary;
        m_pendingWrite->turns = m_pendingTurns;
        if (m_pendingWrite->queued)
            return;
        m_pendingWrite->queued = true;
    }
    ioQueue().post([path = m_path, pending = m_pendingWrite] {
        std::vector<MemoryItem> items;
        std::optional<MemorySummary> summary;
        QStringList turns;
        {
            // Only the swap happens under the lock, so a save on the main thread does not wait for
            // encoding or the disk. The flag falls before the writing, so a save made meanwhile
            // queues another job.
            const std::lock_guard<std::mutex> hold(pending->lock);
            items.swap(pending->items);
            summary.swap(pending->summary);
            turns.swap(pending->turns);
            pending->queued = false;
        }
        try {
            QDir().mkpath(QFileInfo(path).path());
            AtomicFile::write(path, encodeMemory(items, summary, turns));
        } catch (const AppError& error) {
            // A failed write is logged and not repeated; the next save carries the full state
            // again.
            logError(QStringLiteral("Bellek kaydedilemedi: ") + error.localizedDescription());
        }
    });
}

void MemoryStore::flush()
{
    // The marker job runs after all jobs queued before it. Calling this from a job on the same
    // queue would wait for itself forever.
    std::promise<void> done;
    ioQueue().post([&done] { done.set_value(); });
    done.get_future().wait();
}

} // namespace vorlex
