#pragma once

#include "foundation/AIProvider.h"
#include "foundation/JSONValue.h"
#include "records/ChatMessage.h"

#include <QCoro/QCoroTask>
#include <QtCore/QHash>
#include <QtCore/QRectF>
#include <QtCore/QSize>
#include <QtCore/QString>

#include <vector>

namespace vorlex {

// The texts a run sends besides the tools: the system prompt, the current-time section of the
// new user turn, the earlier chat as model messages with the attachments' texts inlined, and
// the note that tells the model how to turn screenshot pixels into screen points.
namespace AgentPrompt {

// The opening text, before the per-run sections: who the assistant is and how it works. The
// voice chat opens its instructions with it.
QString baseText();

// The main text, the language section, the personalization block, the memory section, the
// activity-memory section (unless the activity log is off), the look-up section and, for the
// local model, the offline-mode section. Reads the settings at call time.
QString agentSystemPrompt(AIProvider provider);

// "# Current local time" for the shared clock's moment, to the minute, in the device's time
// zone, with the weekday in the interface language.
QString currentTimeSection();

// One attachment per path: in first-seen order of the paths, the last one given for each.
std::vector<ChatAttachment> uniqueAttachmentsByPath(const std::vector<ChatAttachment>& attachments);

// The readable text of every attachment of the whole history, by path, read off the main thread.
QCoro::Task<QHash<QString, QString>> historyAttachmentTexts(std::vector<ChatMessage> history);

// The last 12 messages as alternating model messages, errors left out, the attachments'
// texts inlined; never starts with the assistant nor ends with the user.
std::vector<JSONValue> historyMessages(const std::vector<ChatMessage>& history, const QHash<QString, QString>& texts);

constexpr int historyLimit = 12;
constexpr int attachmentTextLimit = 12000;

// For a capture of pixelSize pixels that shows screenRect (in screen points).
QString screenshotCoordinateNote(QSizeF pixelSize, const QRectF& screenRect);
QString screenshotNote(QSizeF pixelSize, const QRectF& screenRect);

} // namespace AgentPrompt
} // namespace vorlex
