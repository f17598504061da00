/*
 * Reads PDF documents through a separately loaded module, so the PDF library is brought in only
 * when a first non-empty document is opened. fromData gets the module's entry function from
 * openPages, lets it build a PdfPages and wraps that in a PdfDocument, which owns it and forwards
 * each page call to it. labelledText builds on those calls to join the text of all pages.
 */
#include "platform/pdf/PdfDocument.h"

#include "foundation/Log.h"
#include "foundation/DynamicLibrary.h"
#include "platform/pdf/PdfPages.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>

namespace vorlex {
namespace {

// The installed module where an installed program keeps it, else the one of the build tree.
QByteArray modulePath()
{
    const QString installed =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/" VORLEX_PDF_MODULE_FROM_BINARY));
    if (QFileInfo::exists(installed))
        return QFile::encodeName(installed);
    return QByteArrayLiteral(VORLEX_PDF_MODULE_IN_BUILD);
}

// Null when the module or its entry is missing (logged once).
OpenPdfPages* openPages()
{
    // Tried once per process, and a failure is kept as well: a module installed later is found
    // only after a restart.
    static OpenPdfPages* const open = [] {
        static const QByteArray path = modulePath();
        // Static so that the library object lives as long as the entry pointer handed out from it.
        static DynamicLibrary module(path.constData());
        OpenPdfPages* entry = module.function<OpenPdfPages>(pdfPagesEntry);
        if (!entry)
            logError(QStringLiteral("PDF okuyucu açılamadı (Debian paketi libpoppler-qt6-3): ") + module.error());
        return entry;
    }();
    return open;
}

} // namespace

// pages must not be null, as the page methods use it unchecked; fromData makes sure of that. A
// moved-from document has lost its pages and must not be asked for any.
PdfDocument::PdfDocument(std::unique_ptr<PdfPages> pages) : m_pages(std::move(pages)) {}
// Defaulted here, where PdfPages.h is included, because destroying the unique_ptr's object needs
// the complete type.
PdfDocument::PdfDocument(PdfDocument&&) noexcept = default;
PdfDocument& PdfDocument::operator=(PdfDocument&&) noexcept = default;
PdfDocument::~PdfDocument() = default;

// Empty bytes, a missing module and data the module gives no pages for all end in nullopt, so a
// caller cannot tell them apart.
std::optional<PdfDocument> PdfDocument::fromData(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    OpenPdfPages* open = openPages();
    if (!open)
        return std::nullopt;
    std::unique_ptr<PdfPages> pages(open(bytes));
    if (!pages)
        return std::nullopt;
    return PdfDocument(std::move(pages));
}

int PdfDocument::pageCount() const { return m_pages->pageCount(); }
QString PdfDocument::pageText(int index) const { return m_pages->pageText(index); }
QSizeF PdfDocument::pageSize(int index) const { return m_pages->pageSize(index); }
QImage PdfDocument::renderPage(int index, double scale) const { return m_pages->renderPage(index, scale); }

// Labels count from 1 and keep the real page number when blank pages are left out: pages "A",
// blank and "B" give "[page 1]\nA\n\n[page 3]\nB". A document without text gives an empty string.
QString PdfDocument::labelledText(const CancelToken& token) const
{
    QString joined;
    const int pages = pageCount();
    for (int index = 0; index < pages; ++index) {
        // Checked before each page, so cancelling takes effect between pages and the text joined
        // so far is dropped.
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
