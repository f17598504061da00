/*
 * Turns the server-sent lines of one streamed reply into an AssistantTurn. Each line passes
 * through applyLine to apply, which opens a block for a start event, lets applyDelta grow it, and
 * takes token counts, stop reason and container id from the message events. Blocks live in a map
 * by index, while m_order keeps the order in which they started. The visible text is extended in
 * place as long as it grows at its end, and is otherwise marked stale and rebuilt by streamedText.
 * finish then merges what was gathered into the start blocks and leaves the state unchanged.
 */
#include "llm/ClaudeStreamState.h"

#include "foundation/AppError.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "llm/JSONRead.h"
#include "llm/StreamLimits.h"

#include <QtCore/QStringList>

#include <algorithm>

namespace vorlex {
namespace {

using namespace jsonread;

// The space is part of the prefix, so "event: " lines and the blank lines between events never
// reach the parser.
constexpr QByteArrayView kDataPrefix = "data: ";

// Works on a copy, so the stored start block stays as it arrived. The value must hold an object,
// because objectValue() is dereferenced without a check; finalBlock tests that first.
JSONValue withMember(const JSONValue& object, std::string key, JSONValue value)
{
    JSONValue::Object copy = *object.objectValue();
    copy.insert_or_assign(std::move(key), std::move(value));
    return JSONValue(std::move(copy));
}

} // namespace

void logCacheCreation(const JSONValue* usage)
{
    const JSONValue* creation = at(usage, {"cache_creation"});
    if (!creation)
        return;
    // A count missing from "cache_creation" is logged as 0; only a missing "cache_creation"
    // suppresses the line.
    const int64_t fiveMinutes = integer(creation->member("ephemeral_5m_input_tokens")).value_or(0);
    const int64_t oneHour = integer(creation->member("ephemeral_1h_input_tokens")).value_or(0);
    logInfo(QStringLiteral("Önbellek yazma ömrü — 5dk: %1, 1sa: %2").arg(fiveMinutes).arg(oneHour));
}

// The event is applied before the result is worked out, so streamedText already includes the delta
// when this returns true. True depends on the event's shape alone: a text delta with an empty
// piece also returns true, though the visible text did not change.
bool ClaudeStreamState::applyLine(QByteArrayView line)
{
    if (!line.startsWith(kDataPrefix))
        return false;
    const QByteArrayView payload = line.sliced(kDataPrefix.size());
    const JSONValue event = JSONValue::parse(std::string_view(payload.data(), size_t(payload.size())));
    const std::string* type = string(event.member("type"));
    if (!event.isObject() || !type)
        return false;
    apply(event);
    if (*type != "content_block_delta")
        return false;
    const std::string* deltaType = string(at(&event, {"delta", "type"}));
    return integer(event.member("index")) && deltaType && *deltaType == "text_delta";
}

// Needs an event whose "type" is a string, which applyLine has checked, since it is dereferenced
// here at once. A type without a branch changes nothing.
void ClaudeStreamState::apply(const JSONValue& event)
{
    const std::string& type = *string(event.member("type"));
    if (type == "message_start") {
        m_messageStarted = true;
        const JSONValue* message = event.member("message");
        const JSONValue* usage = at(message, {"usage"});
        // Unless both the message and its usage are objects, the three prompt counts are set to 0.
        const bool counted = message && message->isObject() && usage && usage->isObject();
        m_inputTokens = counted ? integer(usage->member("input_tokens")).value_or(0) : 0;
        m_cacheWriteTokens = counted ? integer(usage->member("cache_creation_input_tokens")).value_or(0) : 0;
        m_cacheReadTokens = counted ? integer(usage->member("cache_read_input_tokens")).value_or(0) : 0;
        logCacheCreation(usage);
        if (auto id = qstring(at(message, {"container", "id"})))
            m_containerID = id;
    } else if (type == "content_block_start") {
        const std::optional<int64_t> index = integer(event.member("index"));
        const JSONValue* start = event.member("content_block");
        if (!index || !start)
            return;
        // Counted before the block is stored, so a reply past the limit throws without growing the
        // map.
        keep(start->jsonBytes().size());
        // The new start replaces the old block and its text, which may already be part of
        // m_visible, so the visible text has to be rebuilt.
        if (m_blocks.contains(*index))
            m_visibleStale = true;
        m_blocks.insert_or_assign(*index, StreamingBlock{*start, {}, {}, {}, {}, {}});
        m_order.push_back(*index);
    } else if (type == "content_block_delta") {
        applyDelta(event);
    } else if (type == "message_delta") {
        if (auto reason = qstring(at(&event, {"delta", "stop_reason"})))
            m_stopReason = *reason;
        // Assigned, not added: the event carries a running total. After 10 and then 25, the count
        // is 25.
        if (auto output = integer(at(&event, {"usage", "output_tokens"})))
            m_outputTokens = *output;
        // An id inside "delta" wins over one beside it. Without either, the id from
        // "message_start" stays.
        if (auto id = qstring(at(&event, {"delta", "container", "id"})))
            m_containerID = id;
        else if (auto outer = qstring(at(&event, {"container", "id"})))
            m_containerID = outer;
    } else if (type == "message_stop") {
        m_messageStopped = true;
    } else if (type == "error") {
        // The service's own message is preferred; the general text stands in when there is none.
        if (auto message = qstring(at(&event, {"error", "message"})))
            throw AppError(*message);
        throw AppError(Localization::shared().format(QStringLiteral("error.api.serverIssue"), {QStringLiteral("Claude")}));
    }
}

// Text takes its own path through appendText because it also feeds the visible text. The other
// kinds only grow their block, and a delta for an index that never started is dropped.
void ClaudeStreamState::applyDelta(const JSONValue& event)
{
    const std::optional<int64_t> index = integer(event.member("index"));
    const JSONValue* delta = event.member("delta");
    if (!index || !delta || !delta->isObject())
        return;
    const std::string* deltaType = string(delta->member("type"));
    if (!deltaType)
        return;
    if (*deltaType == "text_delta") {
        if (const std::string* text = string(delta->member("text")))
            appendText(*index, *text);
        return;
    }
    auto it = m_blocks.find(*index);
    if (it == m_blocks.end())
        return;
    StreamingBlock& block = it->second;
    if (*deltaType == "input_json_delta") {
        if (const std::string* partial = string(delta->member("partial_json"))) {
            // Each fragment counts towards the limit of the whole reply; the check after the
            // append limits the input of this one block.
            keep(qsizetype(partial->size()));
            block.partialJSON += *partial;
            StreamLimits::checkToolInput(qsizetype(block.partialJSON.size()));
        }
    } else if (*deltaType == "thinking_delta") {
        if (const std::string* thinking = string(delta->member("thinking"))) {
            keep(qsizetype(thinking->size()));
            block.thinking += *thinking;
        }
    } else if (*deltaType == "signature_delta") {
        const std::string* signature = string(delta->member("signature"));
        // Replaced, not appended: the last signature wins, and an event without a string one
        // clears it.
        block.signature = signature ? *signature : std::string();
    } else if (*deltaType == "citations_delta") {
        if (const JSONValue* citation = delta->member("citation")) {
            keep(citation->jsonBytes().size());
            block.citations.push_back(*citation);
        }
    }
}

// Stores the piece whatever the block's type, but only blocks of type "text" reach m_visible. Once
// the visible text is stale, pieces are just stored, and the next rebuild picks them up.
void ClaudeStreamState::appendText(int64_t index, const std::string& piece)
{
    auto it = m_blocks.find(index);
    if (it == m_blocks.end() || piece.empty())
        return;
    StreamingBlock& block = it->second;
    // Read before the append, which makes the text non-empty; it tells below whether this is the
    // block's first visible piece.
    const bool wasEmpty = block.text.empty();
    keep(qsizetype(piece.size()));
    block.text += piece;
    if (!hasType(block.start, "text") || m_visibleStale)
        return;
    // The common case: the text grows at its end. Anything else is rebuilt when next asked.
    if (!isLastVisible(index)) {
        // The piece belongs somewhere before the end, for example when block 0 grows after block 1
        // has shown text, so appending it would put it in the wrong place.
        m_visibleStale = true;
        return;
    }
    // The line feed separates blocks, not pieces: after "Hi" in block 0, pieces "A" and "B" of
    // block 1 give "Hi", a line feed and "AB".
    if (wasEmpty && !m_visible.isEmpty())
        m_visible += QLatin1Char('\n');
    m_visible += QString::fromStdString(piece);
}

// The total only grows; replacing a block does not give its bytes back.
void ClaudeStreamState::keep(qsizetype bytes)
{
    m_kept += bytes;
    StreamLimits::checkReplyText(m_kept);
}

// Empty text blocks do not count, so they leave no stray line feed in the joined text.
bool ClaudeStreamState::contributes(int64_t index) const
{
    auto it = m_blocks.find(index);
    return it != m_blocks.end() && hasType(it->second.start, "text") && !it->second.text.empty();
}

// True when index appears once in the start order and no block after it shows text.
bool ClaudeStreamState::isLastVisible(int64_t index) const
{
    auto position = std::find(m_order.begin(), m_order.end(), index);
    if (position == m_order.end() || std::find(position + 1, m_order.end(), index) != m_order.end())
        return false;
    // Later blocks without visible text do not matter: with the order 0, 1, 2, where 1 is a tool
    // call and 2 is still empty, block 0 may still grow in place.
    return std::none_of(position + 1, m_order.end(), [this](int64_t later) { return contributes(later); });
}

// The reference is to the member itself, so its content changes with later deltas; copy it to keep
// a snapshot.
const QString& ClaudeStreamState::streamedText()
{
    if (m_visibleStale) {
        QStringList texts;
        for (int64_t index : m_order)
            if (contributes(index))
                texts.append(QString::fromStdString(m_blocks.at(index).text));
        m_visible = texts.join(QLatin1Char('\n'));
        m_visibleStale = false;
    }
    return m_visible;
}

// Overlays the gathered deltas on the start block, so its other members, such as id and name,
// survive. A type without a branch is returned as it started.
JSONValue ClaudeStreamState::finalBlock(const StreamingBlock& block)
{
    const JSONValue& start = block.start;
    const std::string* type = string(start.member("type"));
    if (!start.isObject() || !type)
        return start;
    if (*type == "text") {
        JSONValue result = withMember(start, "text", JSONValue(block.text));
        if (!block.citations.empty())
            result = withMember(result, "citations", JSONValue(block.citations));
        return result;
    }
    if (*type == "tool_use" || *type == "server_tool_use" || *type == "mcp_tool_use") {
        // The fragments are parsed only once joined, since a single one, such as an opening brace
        // with half a key, is not JSON by itself.
        if (!block.partialJSON.empty())
            return withMember(start, "input", JSONValue::parse(std::string_view(block.partialJSON)));
        if (start.member("input"))
            return start;
        return withMember(start, "input", JSONValue(JSONValue::Object()));
    }
    if (*type == "thinking") {
        JSONValue result = withMember(start, "thinking", JSONValue(block.thinking));
        // Set only when one arrived, so a signature already in the start block is not overwritten
        // with an empty one.
        if (!block.signature.empty())
            result = withMember(result, "signature", JSONValue(block.signature));
        return result;
    }
    return start;
}

// A refusal throws before anything is assembled, so no partial content gets out. Text and tool
// uses are read from the finished blocks, which keeps them in step with rawContent.
AssistantTurn ClaudeStreamState::finish() const
{
    const Localization& texts = Localization::shared();
    if (m_stopReason == QLatin1String("refusal"))
        throw AppError(texts.format(QStringLiteral("error.api.refused"),
                                    {QStringLiteral("Claude"), texts.string(QStringLiteral("error.api.unspecified"))}));
    AssistantTurn turn;
    for (int64_t index : m_order)
        if (auto it = m_blocks.find(index); it != m_blocks.end())
            turn.rawContent.push_back(finalBlock(it->second));
    QStringList visible;
    for (const JSONValue& block : turn.rawContent) {
        if (hasType(block, "text")) {
            const std::string* text = string(block.member("text"));
            if (text && !text->empty())
                visible.append(QString::fromStdString(*text));
        } else if (hasType(block, "tool_use")) {
            // Only "tool_use" blocks become tool uses to run; the server and MCP kinds stay in
            // rawContent alone.
            if (auto toolUse = ToolUse::fromContentBlock(block))
                turn.toolUses.push_back(std::move(*toolUse));
        }
    }
    // Only this joined text is trimmed; the blocks in rawContent keep their white space.
    turn.text = visible.join(QLatin1Char('\n')).trimmed();
    turn.stopReason = m_stopReason;
    turn.inputTokens = m_inputTokens;
    turn.outputTokens = m_outputTokens;
    turn.cacheWriteTokens = m_cacheWriteTokens;
    turn.cacheReadTokens = m_cacheReadTokens;
    // The four counts are summed as separate amounts: 10 input, 20 output, 100 written and 1000
    // read make 1130.
    turn.totalTokens = m_inputTokens + m_outputTokens + m_cacheWriteTokens + m_cacheReadTokens;
    return turn;
}

} // namespace vorlex
