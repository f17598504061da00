/*
 * Finds an attachment's words in order of cost: the text stored on the attachment, then a
 * process-wide cache, then the file itself. The file step depends on the attachment's kind and
 * ends in a non-empty string or no value, so an unreadable file, one without words and an
 * unsupported kind look alike to the caller. A mutex guards the cache, because workers and direct
 * callers may reach it at once.
 */
#include "llm/AttachmentTextExtractor.h"

#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "llm/AttachmentFile.h"
#include "llm/BackgroundWork.h"
#include "platform/ocr/TextRecognizer.h"
#include "platform/pdf/PdfDocument.h"

#include <QtCore/QBuffer>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtGui/QImageReader>

#include <mutex>

namespace vorlex::AttachmentTextExtractor {
namespace {

// Path as stored → the last non-empty text extracted for it. Never evicted: the chat state
// extracts at attach time and every later reader of the same path gets the stored words.
class Cache {
public:
    // Never destroyed: a worker may still store into it while the process exits.
    static Cache& shared()
    {
        static Cache* cache = new Cache;
        return *cache;
    }

    std::optional<QString> find(const QString& path)
    {
        std::lock_guard hold(lock);
        const auto found = storage.constFind(path);
        if (found == storage.constEnd())
            return std::nullopt;
        // The copy is made while the lock is still held, so a later insert that rehashes the table
        // cannot disturb it.
        return *found;
    }

    void store(const QString& path, const QString& text)
    {
        std::lock_guard hold(lock);
        storage.insert(path, text);
    }

private:
    std::mutex lock;
    QHash<QString, QString> storage;
};

std::optional<QString> nonEmpty(QString text)
{
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

std::optional<QString> text(const ChatAttachment& attachment) { return text(attachment, CancelToken()); }

std::optional<QString> text(const ChatAttachment& attachment, const CancelToken& token)
{
    if (attachment.extractedText && !attachment.extractedText->isEmpty())
        return attachment.extractedText;
    // Asked before the file is located, so words extracted once are still returned after the file
    // is moved, deleted or rewritten.
    if (std::optional<QString> known = Cache::shared().find(attachment.path))
        return known;
    const std::optional<QString> path = AttachmentFile::locate(attachment);
    if (!path)
        return std::nullopt;
    std::optional<QString> found;
    switch (attachment.kind()) {
    case ChatAttachment::Kind::image:
        found = ocrText(*path, TextRecognizer::languagesFor(Localization::shared().current()), token);
        break;
    case ChatAttachment::Kind::pdf:
        found = pdfText(*path, token);
        break;
    case ChatAttachment::Kind::text:
        found = AttachmentFile::readText(*path);
        break;
    case ChatAttachment::Kind::other:
        break;
    }
    // An empty result is not cached, so the next call tries the file again. No lock is held during
    // extraction: two callers that both miss both do the work, and the later store wins.
    if (!found || found->isEmpty())
        return std::nullopt;
    Cache::shared().store(attachment.path, *found);
    return found;
}

QCoro::Task<std::optional<QString>> textAsync(ChatAttachment attachment, CancelToken token)
{
    return BackgroundWork::run(
        [attachment = std::move(attachment)](const CancelToken& token) { return text(attachment, token); },
        std::move(token));
}

std::optional<QString> pdfText(const QString& path, const CancelToken& token)
{
    const std::optional<QByteArray> bytes = AttachmentFile::read(path);
    if (!bytes)
        return std::nullopt;
    const std::optional<PdfDocument> document = PdfDocument::fromData(*bytes);
    if (!document)
        return std::nullopt;
    return nonEmpty(document->labelledText(token));
}

std::optional<QString> ocrText(const QString& path, const QString& languages, const CancelToken& token)
{
    std::optional<QByteArray> bytes = AttachmentFile::read(path);
    if (!bytes)
        return std::nullopt;
    // The buffer reads from bytes without owning it, so bytes must outlive both buffer and reader.
    QBuffer buffer(&*bytes);
    QImageReader reader(&buffer);
    // Applies the orientation stored in the image's metadata, so a photo taken sideways reaches
    // recognition upright.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    try {
        // Trimming comes before the emptiness test, so a page that yields only blank lines counts
        // as no text.
        return nonEmpty(TextRecognizer::lines(image, languages, token).join(QLatin1Char('\n')).trimmed());
    } catch (const TextRecognizer::Failure& failure) {
        logError(QStringLiteral("OCR başarısız (") + QFileInfo(path).fileName() + QStringLiteral("): ")
                 + QString::fromStdString(failure.what()));
        return std::nullopt;
    }
}

} // namespace vorlex::AttachmentTextExtractor
