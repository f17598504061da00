#pragma once

#include "foundation/JSONValue.h"
#include "foundation/SerialQueue.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <atomic>
#include <map>
#include <optional>
#include <mutex>
#include <utility>
#include <vector>

namespace vorlex {

// The user's preferences: one JSON object in a file, read once into memory. Reads and writes
// may come from any thread. Each write lands in memory at once and reaches the file on the
// store's queue, atomically, several quick writes together. Registered defaults stay in memory
// only; a stored value always wins over them. A file that cannot be decoded is moved aside
// with ".corrupt" added and the store starts from the defaults (resetAside names it); a file that cannot be read at
// all (or not moved aside) stays as it is, and the store then runs on the defaults and never
// writes over it. A write that failed is tried again with the next change and at flush().
class SettingsStore : public QObject {
    Q_OBJECT

public:
    explicit SettingsStore(const QString& filePath, QObject* parent = nullptr);
    // Writes what is still pending.
    ~SettingsStore() override;

    // $XDG_CONFIG_HOME/Vorlex/settings.json. Like every store it needs the application object;
    // what is pending is written when that object goes away.
    static SettingsStore& shared();

    const QString& filePath() const { return m_filePath; }

    // Adds defaults for these keys (a later registration of a key replaces the earlier one).
    void registerDefaults(const std::vector<std::pair<QString, JSONValue>>& defaults);

    // The stored value, else the registered default, else nothing.
    std::optional<JSONValue> object(const QString& key) const;
    // The typed getters take the stored value when it has their type, else the registered
    // default when that has it, else the type's zero. A value of the wrong type is left as
    // it is in the file.
    std::optional<QString> string(const QString& key) const;
    bool boolean(const QString& key) const;
    int64_t integer(const QString& key) const;
    double real(const QString& key) const;
    // An array of strings; nothing when the value is not one.
    std::optional<QStringList> stringList(const QString& key) const;
    // Whether the file holds the key (defaults do not count).
    bool hasStoredValue(const QString& key) const;

    // A null value removes the key.
    void set(const QString& key, const JSONValue& value);
    void remove(const QString& key);

    // Blocks until every write made so far has reached the file, trying a failed write once
    // more (tests, shut-down). Never call it from the store's own queue.
    void flush();

    // Why changes cannot be saved: the cause of the last failed write, or of a file that is
    // left alone; empty while saving works.
    QString saveProblem() const;
    // Where the file was moved when it could not be decoded at start, so the user can be told
    // that the settings were reset and where the old ones are; empty when that did not happen.
    const QString& resetAside() const { return m_resetAside; }

Q_SIGNALS:
    // Emitted on the writing thread after the stored value of key changed.
    void valueChanged(const QString& key);
    // Emitted once in the store's life, in the store's thread, the first time it finds that
    // changes cannot be saved (a file found so at start is reported in the next turn of the
    // event loop, once the program had the chance to connect), so the user is told once.
    void cannotSave(const QString& cause);

private:
    std::optional<JSONValue> typed(const QString& key, JSONValue::Kind kind) const;
    void load();
    void scheduleWrite();
    void writeFile();
    QByteArray encode() const;
    void noteSaveProblem(const QString& cause);

    QString m_filePath;
    // A plain mutex, not a shared one: the reader-preferring shared lock of glibc lets a crowd
    // of readers starve a writer, while these critical sections are one map look-up long.
    mutable std::mutex m_mutex;
    std::map<QString, JSONValue> m_values;
    QHash<QString, JSONValue> m_defaults;
    std::atomic<bool> m_writeScheduled{false};
    // The last write failed: flush() tries again.
    std::atomic<bool> m_writeFailed{false};
    // Set when the file could not be read, or could not be moved aside: writing would destroy it.
    bool m_readOnly = false;
    QString m_resetAside;
    QString m_saveProblem; // under m_mutex
    std::atomic<bool> m_toldCannotSave{false};
    // Last, so it is destroyed first and runs the pending write while the rest still exists.
    SerialQueue m_queue;
};

} // namespace vorlex
