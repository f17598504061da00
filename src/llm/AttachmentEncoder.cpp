#include "llm/AttachmentEncoder.h"

namespace vorlex::AttachmentEncoder {

// Placeholder until images, PDFs and text files are encoded: nothing can be sent yet.
Content contentBlocks(const ChatAttachment& attachment)
{
    return {{}, QStringLiteral("[Attachment '%1' is of an unsupported type; its content could not be sent.]")
                    .arg(attachment.fileName)};
}

std::optional<QString> documentText(const JSONValue&)
{
    return std::nullopt;
}

} // namespace vorlex::AttachmentEncoder
