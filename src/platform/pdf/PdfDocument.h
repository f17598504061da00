#pragma once

#include "foundation/CancelToken.h"

#include <QtCore/QByteArray>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtGui/QImage>

#include <memory>
#include <optional>

namespace vorlex {

class PdfPages;

// A PDF opened from its bytes, for its text layer and for page images. One document is used
// by one thread at a time; separate documents may be used on separate threads.
class PdfDocument {
public:
    // Nothing when the bytes are no PDF poppler can read, or when the file needs a password;
    // nothing either, logged once, when the PDF module cannot be opened.
    static std::optional<PdfDocument> fromData(const QByteArray& bytes);

    PdfDocument(PdfDocument&&) noexcept;
    PdfDocument& operator=(PdfDocument&&) noexcept;
    ~PdfDocument();

    int pageCount() const;
    // The page's text in reading order; index from 0.
    QString pageText(int index) const;
    // The page's size in points (its crop box, which is what renders); empty for a bad index.
    QSizeF pageSize(int index) const;
    // The page at scale × 72 pixels per inch on white; a null image on failure.
    QImage renderPage(int index, double scale) const;

    // Every page's text with white space trimmed at both ends, each page that has any as
    // "[page N]\n" and the text, joined by a blank line; pages without text keep their number.
    // Empty when no page has text. Throws CancelledError between pages.
    QString labelledText(const CancelToken& token = {}) const;

private:
    explicit PdfDocument(std::unique_ptr<PdfPages> pages);
    std::unique_ptr<PdfPages> m_pages;
};

} // namespace vorlex
