#include "llm/AttachmentTextExtractor.h"

namespace vorlex::AttachmentTextExtractor {

// Placeholder until PDF text and OCR are wired in: only text already extracted is known.
std::optional<QString> text(const ChatAttachment& attachment)
{
    if (attachment.extractedText && !attachment.extractedText->isEmpty())
        return attachment.extractedText;
    return std::nullopt;
}

} // namespace vorlex::AttachmentTextExtractor
