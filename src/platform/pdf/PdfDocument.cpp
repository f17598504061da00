#include "platform/pdf/PdfDocument.h"

#include <poppler-qt6.h>

#include <mutex>

namespace vorlex {
namespace {

// Poppler reports every syntax problem of a damaged file on stderr; a damaged attachment is
// an expected input here and gets its answer from the result, not from that chatter.
void quietPoppler()
{
    static std::once_flag once;
    std::call_once(once, [] { Poppler::setDebugErrorFunction([](const QString&, const QVariant&) {}, QVariant()); });
}

} // namespace

PdfDocument::PdfDocument(std::unique_ptr<Poppler::Document> document) : m_document(std::move(document)) {}
PdfDocument::PdfDocument(PdfDocument&&) noexcept = default;
PdfDocument& PdfDocument::operator=(PdfDocument&&) noexcept = default;
PdfDocument::~PdfDocument() = default;

std::optional<PdfDocument> PdfDocument::fromData(const QByteArray& bytes)
{
    quietPoppler();
    if (bytes.isEmpty())
        return std::nullopt;
    std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(bytes);
    if (!document || document->isLocked())
        return std::nullopt;
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    return PdfDocument(std::move(document));
}

int PdfDocument::pageCount() const { return m_document->numPages(); }

QString PdfDocument::pageText(int index) const
{
    const std::unique_ptr<Poppler::Page> page = m_document->page(index);
    return page ? page->text(QRectF()) : QString();
}

QSizeF PdfDocument::pageSize(int index) const
{
    const std::unique_ptr<Poppler::Page> page = m_document->page(index);
    return page ? page->pageSizeF() : QSizeF();
}

QImage PdfDocument::renderPage(int index, double scale) const
{
    const std::unique_ptr<Poppler::Page> page = m_document->page(index);
    if (!page)
        return {};
    return page->renderToImage(72.0 * scale, 72.0 * scale);
}

QString PdfDocument::labelledText(const CancelToken& token) const
{
    QString joined;
    const int pages = pageCount();
    for (int index = 0; index < pages; ++index) {
        token.throwIfCancelled();
        const QString text = pageText(index).trimmed();
        if (text.isEmpty())
            continue;
        if (!joined.isEmpty())
            joined += QStringLiteral("\n\n");
        joined += QStringLiteral("[page %1]\n").arg(index + 1);
        joined += text;
    }
    return joined;
}

} // namespace vorlex
