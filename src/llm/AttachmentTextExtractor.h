#pragma once

#include "state/records/ChatAttachment.h"

#include <QtCore/QString>

#include <optional>

namespace vorlex {

// The readable words of an attachment (a PDF's text layer, an image's recognised text, a text
// file), uncut, cached per stored path for the life of the process. Runs on the caller's thread
// and may take seconds, so callers run it off the main thread.
namespace AttachmentTextExtractor {

std::optional<QString> text(const ChatAttachment& attachment);

} // namespace AttachmentTextExtractor
} // namespace vorlex
