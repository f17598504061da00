#pragma once

#include "foundation/JSONValue.h"
#include "llm/AssistantTurn.h"

#include <QtCore/QByteArrayView>
#include <QtCore/QString>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vorlex {

// One streamed Messages reply while it arrives: applies the server-sent events line by line
// and assembles the turn at the end. Blocks are finished in start order when the stream ends;
// block-end and message-end events carry nothing we need.
class ClaudeStreamState {
public:
    // Applies one line of the stream. Only "data: " lines holding a JSON object with a string
    // "type" count; everything else is skipped. True when the line was a text delta, after
    // which the text callback is due. An "error" event throws AppError, and so does a reply
    // past the StreamLimits.
    bool applyLine(QByteArrayView line);
    // The visible text so far: the non-empty texts of the text blocks in start order, joined
    // with a line feed. Kept up to date as deltas arrive, not rebuilt from every delta.
    const QString& streamedText();
    std::optional<QString> containerID() const { return m_containerID; }
    // A message began but its end never came: the connection was cut. A body that runs to the
    // connection's close cannot tell a cut from its end, so the client checks this itself.
    bool wasCutShort() const { return m_messageStarted && !m_messageStopped; }
    // The turn; throws AppError when the model refused.
    AssistantTurn finish() const;

private:
    struct StreamingBlock {
        JSONValue start;
        std::string text;
        std::string partialJSON;
        std::string thinking;
        std::string signature;
        JSONValue::Array citations;
    };

    void apply(const JSONValue& event);
    void applyDelta(const JSONValue& event);
    void appendText(int64_t index, const std::string& piece);
    // Counts bytes the reply keeps against StreamLimits::kReplyText.
    void keep(qsizetype bytes);
    bool contributes(int64_t index) const;
    bool isLastVisible(int64_t index) const;
    static JSONValue finalBlock(const StreamingBlock& block);

    std::unordered_map<int64_t, StreamingBlock> m_blocks;
    std::vector<int64_t> m_order; // an index that starts twice is listed twice
    QString m_stopReason = QStringLiteral("end_turn");
    int64_t m_inputTokens = 0;
    int64_t m_outputTokens = 0;
    int64_t m_cacheWriteTokens = 0;
    int64_t m_cacheReadTokens = 0;
    std::optional<QString> m_containerID;
    bool m_messageStarted = false;
    bool m_messageStopped = false;
    QString m_visible;
    bool m_visibleStale = false;
    qsizetype m_kept = 0;
};

// Logs how many prompt tokens were written to the five-minute and the one-hour cache, when
// the usage value says.
void logCacheCreation(const JSONValue* usage);

} // namespace vorlex
