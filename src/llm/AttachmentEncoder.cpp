#include "llm/AttachmentEncoder.h"

#include "foundation/Graphemes.h"
#include "llm/AttachmentFile.h"
#include "llm/Base64.h"
#include "llm/BackgroundWork.h"
#include "platform/pdf/PdfDocument.h"

#include <QtCore/QBuffer>
#include <QtGui/QImageReader>
#include <QtGui/QImageWriter>
#include <QtGui/QPainter>

#include <algorithm>

namespace vorlex::AttachmentEncoder {
namespace {

std::string base64Of(const QByteArray& bytes) { return Base64::encode(bytes.constData(), size_t(bytes.size())); }

QString noteNotFound(const QString& fileName)
{
    return QStringLiteral("[Attachment '%1' not found — the file may have been moved or deleted.]").arg(fileName);
}

QString noteUnreadable(const QString& fileName)
{
    return QStringLiteral("[Attachment '%1' could not be read.]").arg(fileName);
}

// The media type declared for a decoded format; only these three keep their own bytes.
std::optional<QString> mediaType(const QByteArray& format)
{
    if (format == "png")
        return QStringLiteral("image/png");
    if (format == "jpeg" || format == "jpg")
        return QStringLiteral("image/jpeg");
    if (format == "webp")
        return QStringLiteral("image/webp");
    return std::nullopt;
}

// JPEG keeps no alpha; transparent pixels would come out as whatever colour they hide,
// mostly black, so the image is laid on white first.
QImage withoutAlpha(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return image;
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    painter.end();
    return flat;
}

std::optional<QByteArray> jpegBytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(jpegQuality);
    if (!writer.write(withoutAlpha(image)))
        return std::nullopt;
    return bytes;
}

// The image with its orientation applied, at most maxSide pixels on its longer side (never
// enlarged), as a JPEG.
std::optional<QByteArray> jpegThumbnail(QImageReader& reader, int maxSide)
{
    // Formats that decode at a reduced size (JPEG) then never hold the full image in memory.
    const QSize stored = reader.size();
    if (stored.isValid() && std::max(stored.width(), stored.height()) > maxSide)
        reader.setScaledSize(stored.scaled(maxSide, maxSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    if (std::max(image.width(), image.height()) > maxSide)
        image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return jpegBytes(image);
}

Content imageContent(const QString& path, const QString& fileName)
{
    try {
        EncodedImage image = encodeImage(path);
        return {{imageBlock(std::move(image.base64), image.mediaType)}, std::nullopt};
    } catch (const ImageError& error) {
        return {{}, QStringLiteral("[Attachment '%1' could not be sent: %2]").arg(fileName, error.description())};
    }
}

Content pdfContent(const QString& path, const QString& fileName)
{
    std::optional<AttachmentFile> file = AttachmentFile::open(path);
    if (!file)
        return {{}, noteUnreadable(fileName)};
    const auto tooLarge = [&](qint64 size) {
        return Content{{},
                       QStringLiteral("[Attachment '%1' is %2 MB — the PDF limit is 20 MB; it could not be sent.]")
                           .arg(fileName, QString::number(size / (1024 * 1024)))};
    };
    // Checked before reading, so a huge file is never loaded only to be refused.
    if (file->size() > pdfByteLimit)
        return tooLarge(file->size());
    const std::optional<QByteArray> bytes = file->readAll();
    if (!bytes)
        return {{}, noteUnreadable(fileName)};
    if (bytes->size() > pdfByteLimit)
        return tooLarge(bytes->size());
    // A block the provider cannot open fails the whole request, and every later one of the
    // conversation that still carries it; an empty, damaged beyond repair or password-locked
    // file becomes a note instead.
    const std::optional<PdfDocument> document = PdfDocument::fromData(*bytes);
    if (!document || document->pageCount() < 1)
        return {{}, noteUnreadable(fileName)};
    JSONValue::Object source;
    source.insert_or_assign("type", JSONValue("base64"));
    source.insert_or_assign("media_type", JSONValue("application/pdf"));
    source.insert_or_assign("data", JSONValue(base64Of(*bytes)));
    JSONValue::Object block;
    block.insert_or_assign("type", JSONValue("document"));
    block.insert_or_assign("source", JSONValue(std::move(source)));
    block.insert_or_assign("title", JSONValue(fileName));
    return {{JSONValue(std::move(block))}, std::nullopt};
}

Content textContent(const QString& path, const QString& fileName)
{
    const std::optional<QString> text = readTextFile(path);
    if (!text)
        return {{}, QStringLiteral("[Attachment '%1' could not be read as text.]").arg(fileName)};
    return {{},
            QStringLiteral("--- Attached file: ") + fileName + QStringLiteral(" ---\n") + *text
                + QStringLiteral("\n--- end of file: ") + fileName + QStringLiteral(" ---")};
}

QString cut(const QString& text, qsizetype limit, QStringView marker)
{
    // A text of no more code units than the limit has no more characters either.
    if (text.size() <= limit)
        return text;
    QString kept = Graphemes::prefix(text, limit);
    if (kept.size() < text.size())
        kept += marker;
    return kept;
}

} // namespace

QString ImageError::description() const
{
    return m_case == unreadable ? QStringLiteral("could not be read as an image")
                                : QStringLiteral("still exceeds the 5 MB limit even after being scaled down");
}

const char* ImageError::what() const noexcept
{
    return m_case == unreadable ? "could not be read as an image"
                                : "still exceeds the 5 MB limit even after being scaled down";
}

Content contentBlocks(const ChatAttachment& attachment)
{
    const std::optional<QString> path = AttachmentFile::locate(attachment);
    if (!path)
        return {{}, noteNotFound(attachment.fileName)};
    switch (attachment.kind()) {
    case ChatAttachment::Kind::image:
        return imageContent(*path, attachment.fileName);
    case ChatAttachment::Kind::pdf:
        return pdfContent(*path, attachment.fileName);
    case ChatAttachment::Kind::text:
        return textContent(*path, attachment.fileName);
    case ChatAttachment::Kind::other:
        break;
    }
    return {{},
            QStringLiteral("[Attachment '%1' is of an unsupported type; its content could not be sent.]")
                .arg(attachment.fileName)};
}

QCoro::Task<Content> contentBlocksAsync(ChatAttachment attachment, CancelToken token)
{
    return BackgroundWork::run([attachment = std::move(attachment)](const CancelToken&) { return contentBlocks(attachment); },
                               std::move(token));
}

EncodedImage encodeImage(const QString& path)
{
    std::optional<QByteArray> bytes = AttachmentFile::read(path);
    if (!bytes)
        throw ImageError(ImageError::unreadable);
    QBuffer buffer(&*bytes);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    if (bytes->size() <= imageByteLimit) {
        if (const std::optional<QString> type = mediaType(reader.format())) {
            // Sent byte for byte, but only once it decodes: a provider refuses the whole
            // request for an image it cannot read (a truncated download, say).
            if (reader.read().isNull())
                throw ImageError(ImageError::unreadable);
            return {base64Of(*bytes), *type};
        }
    }
    const std::optional<QByteArray> thumbnail = jpegThumbnail(reader, thumbnailSide);
    if (!thumbnail)
        throw ImageError(ImageError::unreadable);
    if (thumbnail->size() > imageByteLimit)
        throw ImageError(ImageError::tooLarge);
    return {base64Of(*thumbnail), QStringLiteral("image/jpeg")};
}

JSONValue imageBlock(std::string base64, const QString& mediaType)
{
    JSONValue::Object source;
    source.insert_or_assign("type", JSONValue("base64"));
    source.insert_or_assign("media_type", JSONValue(mediaType));
    source.insert_or_assign("data", JSONValue(std::move(base64)));
    JSONValue::Object block;
    block.insert_or_assign("type", JSONValue("image"));
    block.insert_or_assign("source", JSONValue(std::move(source)));
    return JSONValue(std::move(block));
}

std::optional<QString> readTextFile(const QString& path)
{
    const std::optional<QString> text = AttachmentFile::readText(path);
    if (!text)
        return std::nullopt;
    return cut(*text, textFileLimit, u"\n… (the file is very long and was truncated)");
}

std::optional<RenderedPage> renderPDFPage(const QString& path, int page)
{
    const std::optional<QByteArray> bytes = AttachmentFile::read(path);
    if (!bytes)
        return std::nullopt;
    const std::optional<PdfDocument> document = PdfDocument::fromData(*bytes);
    if (!document || document->pageCount() < 1)
        return std::nullopt;
    const int pages = document->pageCount();
    const int index = std::clamp(page - 1, 0, pages - 1);
    const QSizeF size = document->pageSize(index);
    if (!(size.width() > 0 && size.height() > 0))
        return std::nullopt;
    const double scale = std::min(2000.0 / std::max(size.width(), size.height()), 3.0);
    const QImage image = document->renderPage(index, scale);
    if (image.isNull())
        return std::nullopt;
    const std::optional<QByteArray> jpeg = jpegBytes(image);
    if (!jpeg)
        return std::nullopt;
    return RenderedPage{base64Of(*jpeg), pages, index + 1};
}

std::optional<QString> documentText(const JSONValue& block)
{
    const JSONValue* type = block.member("type");
    const JSONValue* source = block.member("source");
    if (!type || !type->stringValue() || *type->stringValue() != "document" || !source)
        return std::nullopt;
    const JSONValue* mediaType = source->member("media_type");
    const JSONValue* data = source->member("data");
    if (!mediaType || !mediaType->stringValue() || *mediaType->stringValue() != "application/pdf" || !data
        || !data->stringValue())
        return std::nullopt;
    const std::string& text = *data->stringValue();
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromRawData(text.data(), qsizetype(text.size())),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const JSONValue* titleValue = block.member("title");
    const QString title = titleValue && titleValue->isString() ? titleValue->toQString() : QStringLiteral("document.pdf");

    QString pages;
    if (const std::optional<PdfDocument> document = PdfDocument::fromData(*decoded))
        pages = document->labelledText();
    if (pages.isEmpty())
        return QStringLiteral("[Attached PDF '%1' has no extractable text layer (it may be scanned). Use "
                              "read_attachment to view a page as an image.]")
            .arg(title);
    return QStringLiteral("--- Attached PDF: ") + title + QStringLiteral(" ---\n")
           + cut(pages, documentTextLimit, u"\n… (text truncated — use read_attachment for the rest)")
           + QStringLiteral("\n--- end of PDF: ") + title + QStringLiteral(" ---");
}

} // namespace vorlex::AttachmentEncoder
