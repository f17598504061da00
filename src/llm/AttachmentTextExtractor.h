#pragma once

#include "foundation/CancelToken.h"
#include "records/ChatAttachment.h"

#include <QCoro/QCoroTask>
#include <QtCore/QString>

#include <optional>

namespace vorlex {

// The readable words of an attachment (a PDF's text layer, an image's recognised text, a text
// file), uncut, cached per stored path for the life of the process. Runs on the caller's thread
// and may take seconds, so callers run it off the main thread, or use textAsync.
namespace AttachmentTextExtractor {

std::optional<QString> text(const ChatAttachment& attachment);
// The same, stopping with CancelledError once token is cancelled (nothing is cached then).
std::optional<QString> text(const ChatAttachment& attachment, const CancelToken& token);
// text on a worker thread; the caller resumes on its own thread.
QCoro::Task<std::optional<QString>> textAsync(ChatAttachment attachment, CancelToken token);

// The uncached steps: a PDF's labelled page texts, and the lines recognised in an image with
// the given tesseract languages ("eng", "tur+eng"). A failed recognition is logged.
std::optional<QString> pdfText(const QString& path, const CancelToken& token = {});
std::optional<QString> ocrText(const QString& path, const QString& languages, const CancelToken& token = {});

} // namespace AttachmentTextExtractor
} // namespace vorlex
