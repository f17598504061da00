#pragma once

#include "foundation/JSONValue.h"
#include "state/records/ChatAttachment.h"

#include <QtCore/QString>

#include <optional>
#include <vector>

namespace vorlex {

// Turns the files of a chat turn into what a model can read, in the Messages form every client
// shares: images become image blocks, PDFs document blocks, text files an inline passage, and
// every problem a bracketed note for the model. Pure functions of their arguments and the files.
namespace AttachmentEncoder {

struct Content {
    std::vector<JSONValue> blocks;
    std::optional<QString> note;  // blocks or a note, never both
};

Content contentBlocks(const ChatAttachment& attachment);

// The text to send in place of a "document" block to providers that take PDFs as text, or
// nothing when the block is not a readable PDF document block (the caller drops it).
std::optional<QString> documentText(const JSONValue& block);

} // namespace AttachmentEncoder
} // namespace vorlex
