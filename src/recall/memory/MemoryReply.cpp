#include "recall/memory/MemoryReply.h"

#include "foundation/Graphemes.h"

namespace vorlex {
namespace {

// The text from the first "{" through the last "}", when the last comes after the first.
std::optional<JSONValue> bracedObject(const QString& reply)
{
    const qsizetype first = reply.indexOf(QLatin1Char('{'));
    const std::optional<qsizetype> last = lastCharacterIndex(QStringLiteral("}"), reply);
    if (first < 0 || !last || *last <= first)
        return std::nullopt;
    return JSONValue::parse(reply.mid(first, *last - first + 1));
}

} // namespace

std::optional<qsizetype> lastCharacterIndex(const QString& character, const QString& text)
{
    for (qsizetype at = text.lastIndexOf(character); at >= 0; at = text.lastIndexOf(character, at - 1)) {
        // A match counts only as a whole character: not followed by marks that join it.
        const qsizetype after = at + character.size();
        if (after >= text.size()
            || Graphemes::prefix(text.mid(at, after - at + 2), 1).size() == character.size())
            return at;
        if (at == 0)
            break;
    }
    return std::nullopt;
}

std::optional<JSONValue> replyObject(const QString& reply)
{
    std::optional<JSONValue> object = bracedObject(reply);
    if (!object || object->isNull())
        return std::nullopt;
    return object;
}

QStringList jsonStringList(const JSONValue& value, std::string_view key)
{
    QStringList list;
    const JSONValue* member = value.member(key);
    if (!member || !member->isArray())
        return list;
    for (const JSONValue& element : *member->arrayValue()) {
        if (!element.isString())
            continue;
        const QString trimmed = element.toQString().trimmed();
        if (!trimmed.isEmpty())
            list.append(trimmed);
    }
    return list;
}

QString logExcerpt(const QString& text, qsizetype limit)
{
    QString line = text;
    line.replace(QLatin1Char('\n'), QStringLiteral(" \u23CE "));
    line.replace(QLatin1Char('\t'), QLatin1Char(' '));
    if (Graphemes::count(line) > limit)
        return Graphemes::prefix(line, limit) + QStringLiteral("\u2026");
    return line;
}

ConsolidationReply parseConsolidationReply(const QString& reply)
{
    ConsolidationReply parsed;
    const std::optional<JSONValue> object = bracedObject(reply);
    if (!object || !object->isObject())
        return parsed;
    if (const JSONValue* merges = object->member("merge"); merges && merges->isArray()) {
        for (const JSONValue& group : *merges->arrayValue()) {
            if (!group.isObject() || group.objectValue()->empty())
                continue;
            const JSONValue* text = group.member("text");
            const QString merged = text && text->isString() ? text->toQString().trimmed() : QString();
            const QStringList replaces = jsonStringList(group, "replaces");
            if (!merged.isEmpty() && replaces.size() >= 2)
                parsed.merges.push_back({ merged, replaces });
        }
    }
    parsed.drops = jsonStringList(*object, "drop");
    return parsed;
}

AskReply parseAskReply(const QString& reply)
{
    AskReply parsed;
    const qsizetype first = reply.indexOf(QLatin1Char('{'));
    const std::optional<qsizetype> last = lastCharacterIndex(QStringLiteral("}"), reply);
    if (first < 0 || !last || *last <= first) {
        parsed.reply = reply.trimmed();
        return parsed;
    }
    const std::optional<JSONValue> object = bracedObject(reply);
    if (!object || !object->isObject())
        return parsed;
    if (const JSONValue* answer = object->member("reply"); answer && answer->isString())
        parsed.reply = answer->toQString().trimmed();
    parsed.add = jsonStringList(*object, "add");
    parsed.remove = jsonStringList(*object, "remove");
    return parsed;
}

void memoryItemsSortInPlace(std::vector<MemoryItem>& items)
{
    std::stable_sort(items.begin(), items.end(),
        [](const MemoryItem& a, const MemoryItem& b) { return a.updatedAt > b.updatedAt; });
}

} // namespace vorlex
