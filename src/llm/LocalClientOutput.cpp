// The visible text and the turn of an on-device reply.
#include "llm/LocalClient.h"

#include "foundation/Graphemes.h"
#include "foundation/Log.h"

namespace vorlex {
namespace {

// Removes every closed block open…close, searching the close from the first open on when
// closeAfterOpen, else from the start of the text; then cuts the text at an open one left.
void removeBlocks(QString& text, const QString& open, const QString& close, bool closeAfterOpen)
{
    // Each pass removes one block, so the loop ends. For "<think>a</think>b<think>c" the first
    // pass leaves "b<think>c", the second finds no close, and the cut below leaves "b".
    for (;;) {
        const qsizetype start = text.indexOf(open);
        if (start < 0)
            break;
        const qsizetype end = text.indexOf(close, closeAfterOpen ? start + open.size() : 0);
        // A search from the start of the text can find a close that lies before the open. There
        // would then be nothing to remove, or a negative count, so the loop stops and the cut
        // below decides.
        if (end < 0 || end + close.size() <= start)
            break;
        text.remove(start, end + close.size() - start);
    }
    const qsizetype open_ = text.indexOf(open);
    if (open_ >= 0)
        text.truncate(open_);
}

// Prepares raw output for a single log line. Breaks are replaced before counting, so each takes
// three of the 200 places, and the cut falls between whole visible characters.
QString oneLine(const QString& raw)
{
    QString shown = raw;
    shown.replace(QLatin1Char('\n'), QStringLiteral(" \u23CE "));
    shown.replace(QLatin1Char('\t'), QLatin1Char(' '));
    if (Graphemes::count(shown) > 200)
        shown = Graphemes::prefix(shown, 200) + QStringLiteral("…");
    return shown;
}

} // namespace

QString LocalClient::cleanOutput(const QString& raw)
{
    QString text = raw;
    removeBlocks(text, QStringLiteral("<think>"), QStringLiteral("</think>"), false);
    removeBlocks(text, QStringLiteral("<|channel>"), QStringLiteral("<channel|>"), true);

    const QString finalMarker = QStringLiteral("<|channel|>final<|message|>");
    // The last final marker wins:
    // "<|channel|>analysis<|message|>x<|end|><|channel|>final<|message|>Hi" gives "Hi".
    const qsizetype final_ = text.lastIndexOf(finalMarker);
    if (final_ >= 0) {
        text = text.mid(final_ + finalMarker.size());
    } else if (text.contains(QStringLiteral("<|channel|>"))) {
        // No final channel so far: what follows the last message marker is shown, or nothing while
        // only a channel header has arrived.
        const QString message = QStringLiteral("<|message|>");
        const qsizetype at = text.lastIndexOf(message);
        text = at >= 0 ? text.mid(at + message.size()) : QString();
    }
    // Trimming comes after these removals, so blanks in front of an end token go as well: "Hi", a
    // line feed and "<|im_end|>" give "Hi".
    for (const char* token : {"<|end|>", "<|return|>", "<|im_end|>", "<turn|>"})
        text.remove(QLatin1String(token));
    return text.trimmed();
}

AssistantTurn LocalClient::assembleTurn(const QString& raw, const std::vector<runtime::ToolCall>& calls,
                                        int64_t promptTokens, int64_t generatedTokens)
{
    AssistantTurn turn;
    turn.text = cleanOutput(raw);
    for (const runtime::ToolCall& call : calls) {
        std::optional<JSONValue> input = call.arguments.toJSON();
        // Arguments that have no JSON form become an empty object, which keeps the call in the
        // turn.
        if (!input)
            input = JSONValue(JSONValue::Object{});
        turn.toolUses.push_back(ToolUse{QString::fromStdString(call.id.value_or(std::string())),
                                        QString::fromStdString(call.name), std::move(*input)});
    }
    if (turn.text.isEmpty() && turn.toolUses.empty())
        logError(QStringLiteral("Yerel model boş yanıt üretti — ham %1 karakter: %2").arg(Graphemes::count(raw)).arg(oneLine(raw)));
    // rawContent is built in the block form that chatMessages() reads back, text first and then
    // the calls. An empty text gets no block. run() fingerprints exactly this content, so a change
    // of its form also changes what the next request must match.
    if (!turn.text.isEmpty())
        turn.rawContent.push_back(JSONValue::object({{"type", JSONValue("text")}, {"text", JSONValue(turn.text)}}));
    for (const ToolUse& use : turn.toolUses)
        turn.rawContent.push_back(JSONValue::object({{"type", JSONValue("tool_use")},
                                                     {"id", JSONValue(use.id)},
                                                     {"name", JSONValue(use.name)},
                                                     {"input", use.input}}));
    // Derived from the calls alone: a single tool use makes it "tool_use", even when there is text
    // beside it.
    turn.stopReason = turn.toolUses.empty() ? QStringLiteral("end_turn") : QStringLiteral("tool_use");
    turn.inputTokens = promptTokens;
    turn.outputTokens = generatedTokens;
    turn.totalTokens = promptTokens + generatedTokens;
    return turn;
}

} // namespace vorlex
