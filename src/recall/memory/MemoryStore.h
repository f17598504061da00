#pragma once

#include "recall/memory/MemoryItem.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vorlex {

class SerialQueue;

// The long-term memory while the program runs: the remembered facts, the overview and the
// finished turns still waiting for extraction, kept in memory.json. Every change is made on the
// main thread and ends in a write of the whole document on the memory's own queue. A document
// that does not decode is moved aside; one that is there but cannot be read, or cannot be
// moved aside, is never written over: the store then runs empty and says so at every save.
class MemoryStore : public QObject {
    Q_OBJECT

public:
    static constexpr int maxItems = 300;
    static constexpr int maxPendingTurns = 12;

    // Loads path and drops expired entries.
    explicit MemoryStore(QString path, QObject* parent = nullptr);
    ~MemoryStore() override;

    // The program's store over $XDG_DATA_HOME/Vorlex/memory.json, made on first use.
    static MemoryStore& shared();
    static QString defaultPath();
    // "com.kestrova.vorlex.memory.io", made on first use; it only writes files.
    static SerialQueue& ioQueue();
    // The date that stands for "no entry changed yet": 0001-01-01T00:00:00Z.
    static QDateTime distantPast();

    const QString& path() const { return m_path; }
    // In stored order: a new entry goes last, a reinforced one keeps its place.
    const std::vector<MemoryItem>& items() const { return m_items; }
    const std::optional<MemorySummary>& summary() const { return m_summary; }
    // A direct write: the caller saves afterwards.
    void setSummary(std::optional<MemorySummary> summary);
    // Oldest first; each one turn as the memory center writes it.
    const QStringList& pendingTurns() const { return m_pendingTurns; }

    // Runs at the start of deleteAll, before anything changes.
    std::function<void()> onDeleteAll;
    // Waiting turns the cap dropped since the running extraction began.
    int64_t evictedDuringExtraction = 0;

    // Stores the trimmed text, or restates the entry that says the same (an equal key, or a key
    // longer than 12 characters inside the new one); past 300 entries the stalest assistant-made
    // one goes. Nothing for a blank text.
    std::optional<MemoryItem> add(const QString& text, MemorySource source);
    // The entry with an equal key, else one whose key holds the text's or is held in it, else
    // (unless exactOnly) the one sharing the most key words, two at least.
    std::optional<MemoryItem> find(const QString& text, bool exactOnly) const;
    void remove(const QUuid& id);
    // Replaces the group by one entry of the trimmed text; nothing for a blank text or no group.
    std::optional<MemoryItem> merge(const std::vector<MemoryItem>& group, const QString& text);
    // Highest score first; equal scores keep their stored order.
    std::vector<MemoryItem> itemsByScore() const;
    // Keeps the newest 12.
    void appendPendingTurn(const QString& turn);
    // Removes the turns an extraction that took count of them has processed.
    void consumePendingTurns(int64_t count);
    void deleteAll();
    // Drops assistant-made entries older than "memoryRetentionDays" (0: keep forever).
    void applyRetention();
    bool isSummaryStale() const;
    // The newest updatedAt, or distantPast() without entries.
    QDateTime latestItemChange() const;

    // Queues a write of the whole current state. While a queued write has not started, further
    // saves only give it the newer state: a burst of changes costs one encoding, not one each.
    void save();
    // Blocks until every write queued so far has finished.
    void flush();

Q_SIGNALS:
    void itemsChanged();
    void summaryChanged();
    void pendingTurnsChanged();

private:
    // The state the next queued write takes, shared with that write.
    struct PendingWrite {
        std::mutex lock;
        bool queued = false;
        std::vector<MemoryItem> items;
        std::optional<MemorySummary> summary;
        QStringList turns;
    };

    void load();
    // The entry text's normalized key, worked out once per text: each addition compares the
    // new text with every entry.
    QString keyOf(const QString& text) const;

    QString m_path;
    std::vector<MemoryItem> m_items;
    std::optional<MemorySummary> m_summary;
    QStringList m_pendingTurns;
    // Why the file is never written in this run; empty while it may be.
    QString m_blockedCause;
    mutable QHash<QString, QString> m_keys;
    std::shared_ptr<PendingWrite> m_pendingWrite = std::make_shared<PendingWrite>();
};

// The bytes of memory.json: indented, keys in ascending order, "summary" only when there is one.
QByteArray encodeMemory(const std::vector<MemoryItem>& items, const std::optional<MemorySummary>& summary,
    const QStringList& pendingTurns);

} // namespace vorlex
