#pragma once

#include "foundation/CancelToken.h"
#include "foundation/JSONValue.h"
#include "records/ChatAttachment.h"

#include <QCoro/QCoroTask>
#include <QtCore/QString>

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace vorlex {

// Turns the files of a chat turn into what a model can read, in the Messages form every client
// shares: images become image blocks, PDFs document blocks, text files an inline passage, and
// every problem a bracketed note for the model. Pure functions of their arguments and the files;
// they read and decode on the caller's thread, so async callers use the ...Async forms, which
// run them on a worker thread.
namespace AttachmentEncoder {

struct Content {
    std::vector<JSONValue> blocks;
    std::optional<QString> note;  // blocks or a note, never both
};

// Why an image cannot be sent; description() is the reason quoted in the note.
class ImageError : public std::exception {
public:
    enum Case { unreadable, tooLarge };
    explicit ImageError(Case which) : m_case(which) {}
    Case which() const { return m_case; }
    QString description() const;
    const char* what() const noexcept override;

private:
    Case m_case;
};

struct EncodedImage {
    std::string base64;
    QString mediaType;
};

struct RenderedPage {
    std::string base64;  // a JPEG
    int pageCount = 0;
    int pageNumber = 0;  // the page rendered, from 1
};

// Limits of what is sent.
inline constexpr qint64 imageByteLimit = 5 * 1024 * 1024;
inline constexpr int thumbnailSide = 2000;
inline constexpr int jpegQuality = 80;
inline constexpr qint64 pdfByteLimit = 20 * 1024 * 1024;
inline constexpr qsizetype textFileLimit = 100'000;
inline constexpr qsizetype documentTextLimit = 12'000;

Content contentBlocks(const ChatAttachment& attachment);
// The same on a worker thread; throws CancelledError once token is cancelled.
QCoro::Task<Content> contentBlocksAsync(ChatAttachment attachment, CancelToken token);

// A PNG, JPEG or WebP of at most imageByteLimit bytes as it is; anything else that decodes as a
// JPEG at most thumbnailSide pixels on its longer side. Throws ImageError.
EncodedImage encodeImage(const QString& path);
JSONValue imageBlock(std::string base64, const QString& mediaType);
// The file as UTF-8 text, cut after textFileLimit characters; nothing when unreadable.
std::optional<QString> readTextFile(const QString& path);
// One page (from 1; clamped into the document) as a JPEG; nothing when it cannot be rendered.
std::optional<RenderedPage> renderPDFPage(const QString& path, int page);

// The text to send in place of a "document" block to providers that take PDFs as text, or
// nothing when the block is not a readable PDF document block (the caller drops it).
std::optional<QString> documentText(const JSONValue& block);

} // namespace AttachmentEncoder
} // namespace vorlex
