// The PDF module: poppler's Qt binding behind PdfPages, loaded by PdfDocument at the first PDF.
#include "platform/pdf/PdfPages.h"

#include <poppler-qt6.h>

#include <memory>
#include <mutex>
#include <type_traits>

namespace vorlex {
namespace {

// Poppler reports every syntax problem of a damaged file on stderr; a damaged attachment is
// an expected input here and gets its answer from the result, not from that chatter.
void quietPoppler()
{
    static std::once_flag once;
    std::call_once(once, [] { Poppler::setDebugErrorFunction([](const QString&, const QVariant&) {}, QVariant()); });
}

class PopplerPages final : public PdfPages {
public:
    explicit PopplerPages(std::unique_ptr<Poppler::Document> document) : m_document(std::move(document)) {}

    int pageCount() const override { return m_document->numPages(); }

    QString pageText(int index) const override
    {
        const std::unique_ptr<Poppler::Page> page = m_document->page(index);
        return page ? page->text(QRectF()) : QString();
    }

    QSizeF pageSize(int index) const override
    {
        const std::unique_ptr<Poppler::Page> page = m_document->page(index);
        return page ? page->pageSizeF() : QSizeF();
    }

    QImage renderPage(int index, double scale) const override
    {
        const std::unique_ptr<Poppler::Page> page = m_document->page(index);
        if (!page)
            return {};
        return page->renderToImage(72.0 * scale, 72.0 * scale);
    }

private:
    std::unique_ptr<Poppler::Document> m_document;
};

} // namespace
} // namespace vorlex

extern "C" Q_DECL_EXPORT vorlex::PdfPages* vorlexOpenPdfPages(const QByteArray& bytes)
{
    static_assert(std::is_same_v<decltype(vorlexOpenPdfPages), vorlex::OpenPdfPages>);
    vorlex::quietPoppler();
    std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(bytes);
    if (!document || document->isLocked())
        return nullptr;
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    return new vorlex::PopplerPages(std::move(document));
}
