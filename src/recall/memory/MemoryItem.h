#pragma once

#include "foundation/JSONValue.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <cstdint>
#include <optional>
#include <vector>

namespace vorlex {

class JSONWriter;

// Who made a remembered fact; stored as "assistant" or "user".
enum class MemorySource { assistant, user };

// One remembered fact about the user, one statement each.
struct MemoryItem {
    QUuid id;
    QString text;
    QDateTime createdAt;
    // Last stored, restated or merged: drives ranking, retention and staleness.
    QDateTime updatedAt;
    MemorySource source = MemorySource::assistant;
    // How often the fact was stated: 1 when new, the sum of the parts after a merge.
    int64_t reinforcedCount = 1;

    bool operator==(const MemoryItem&) const = default;

    // The ranking weight at now: halves every 90 days since the last update, grows with the
    // logarithm of the restatements, and counts the user's own entries 1.6 times.
    double score(const QDateTime& now) const;
    QString normalizedKey() const { return normalizedKey(text); }
    // The text lower-cased (root locale), cut at everything that is not a letter, mark or
    // number, joined with single spaces and composed (NFC), so that two spellings of one fact
    // compare equal.
    static QString normalizedKey(const QString& text);

    // An object with the keys in ascending order.
    void write(JSONWriter& writer) const;
    // Throws AppError naming the key that is missing or wrong.
    static MemoryItem read(const JSONValue& value);
};

// The memory overview: Markdown written by the model, with what it covered.
struct MemorySummary {
    // One heading-led part of the overview, for display.
    struct Section {
        int64_t id = 0;
        std::optional<QString> title;
        QString body;
        bool operator==(const Section&) const = default;
    };

    QString text;
    QDateTime updatedAt;
    int64_t itemCount = 0;
    // The newest updatedAt among the entries when the overview was written.
    QDateTime itemsChangedAt;

    bool operator==(const MemorySummary&) const = default;

    std::vector<Section> sections() const;

    void write(JSONWriter& writer) const;
    static MemorySummary read(const JSONValue& value);
};

// The stored name of a source.
QString memorySourceText(MemorySource source);

} // namespace vorlex
