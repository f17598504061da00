#pragma once

#include "foundation/CancelToken.h"
#include "foundation/JSONValue.h"
#include "llm/AssistantTurn.h"
#include "llm/ToolDefinition.h"

#include <QCoro/QCoroTask>
#include <QtCore/QString>

#include <functional>
#include <vector>

namespace vorlex {

// The one interface of every model client. messages is the conversation in the Anthropic
// Messages form (role and content blocks) whatever the provider.
class LLMClient {
public:
    // Called each time the visible reply grows, with the whole visible text so far.
    using TextCallback = std::function<void(const QString& textSoFar)>;

    virtual ~LLMClient() = default;

    // allowTools false: the model must answer in text (the tools are still described). Without
    // onText the client may use a one-shot exchange. Throws AppError with a user text for
    // provider and key problems, the transport's error once its retries are spent, and
    // CancelledError when token is cancelled. The client must outlive the call.
    virtual QCoro::Task<AssistantTurn> send(QString model, QString effort, QString system, JSONValue::Array messages,
                                            std::vector<ToolDefinition> tools, bool allowTools, TextCallback onText,
                                            CancelToken token) = 0;
};

// The text of content blocks: every "text" block's non-empty text, joined with a line feed.
QString contentText(const JSONValue::Array& blocks);

} // namespace vorlex
