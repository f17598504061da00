#pragma once

#include "foundation/JSONValue.h"
#include "recall/memory/MemoryItem.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>
#include <vector>

namespace vorlex {

// Reading the memory jobs' model replies: the JSON object a reply carries between its first
// "{" and its last "}", whatever the model wrote around it.

// The position (in UTF-16 units) of the last user-perceived character equal to character, or
// nothing when there is none.
std::optional<qsizetype> lastCharacterIndex(const QString& character, const QString& text);
// The JSON value from the first "{" through the last "}", when that is valid JSON.
std::optional<JSONValue> replyObject(const QString& reply);
// The trimmed, non-empty strings of the array under key; empty for anything else.
QStringList jsonStringList(const JSONValue& value, std::string_view key);
// One line for the log: line feeds shown as " ⏎ ", tabs as spaces, cut at limit characters with "…".
QString logExcerpt(const QString& text, qsizetype limit);

// One group of a consolidation reply: the merged sentence and the entries it replaces.
struct MergeGroup {
    QString text;
    QStringList replaces;
    bool operator==(const MergeGroup&) const = default;
};

struct ConsolidationReply {
    std::vector<MergeGroup> merges;
    QStringList drops;
};
// Groups count only with a text and at least two entries to replace.
ConsolidationReply parseConsolidationReply(const QString& reply);

struct AskReply {
    QString reply;
    QStringList add;
    QStringList remove;
};
// A reply without an object is the answer itself.
AskReply parseAskReply(const QString& reply);

// Newest updatedAt first; equal dates keep their order.
void memoryItemsSortInPlace(std::vector<MemoryItem>& items);

} // namespace vorlex
